/*
 * Filters every event in the application and hands each top-level QDialog to
 * KavrelScreenFit::keepOnScreen as it is shown.
 */
#include "kit/widgets/KavrelDialogsOnScreen.h"

#include "kit/widgets/KavrelScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

KavrelDialogsOnScreen::KavrelDialogsOnScreen(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("KavrelDialogsOnScreen"));
    qApp->installEventFilter(this);
}

void KavrelDialogsOnScreen::install()
{
    // Looking up the named direct child of qApp makes repeated installs create nothing more.
    if (qApp && !qApp->findChild<KavrelDialogsOnScreen *>(QStringLiteral("KavrelDialogsOnScreen"), Qt::FindDirectChildrenOnly))
        new KavrelDialogsOnScreen(qApp);
}

bool KavrelDialogsOnScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
            KavrelScreenFit::keepOnScreen(dialog);
    }
    // Never consumes the event, so the dialog still receives its Show.
    return QObject::eventFilter(watched, event);
}
