/*
 * Keeps a scroll area's focused descendant in view: on each application focus change into its
 * page, it scrolls with a 16 px margin.
 */
#include "screens/widgets/KavrelScrollFocus.h"

#include "kit/widgets/KavrelApplicationSignal.h"

#include <QApplication>
#include <QScrollArea>

namespace KavrelScrollFocus {

void follow(QScrollArea *area)
{
    KavrelApplicationSignal::connect(qApp, &QApplication::focusChanged, area, [area](QWidget *, QWidget *now) {
        if (now && area->widget() && area->widget()->isAncestorOf(now))
            area->ensureWidgetVisible(now, 16, 16);
    });
}

} // namespace KavrelScrollFocus
