#include "kit/widgets/KavrelKeptFocusAnnouncer.h"

#include "kit/widgets/KavrelBoundedText.h"
#include "kit/widgets/KavrelSpokenNotice.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace {

QAccessible::UpdateHandler passedOnTo = nullptr;

// Controls that changed while they kept the keyboard, to be announced once the change is done.
QList<QPointer<QWidget>> &changed()
{
    static QList<QPointer<QWidget>> controls;
    return controls;
}

// How the control with the keyboard was last told to a screen reader. A view refreshed with what
// it shows already (the same name set again, a hold set twice) has nothing new to tell.
struct Told
{
    QPointer<QWidget> control;
    QString name;
    bool available = true;
    // Where the last focus told was: that control, or the one holding the part told (a list's row).
    QPointer<QObject> holder;
};

Told &told()
{
    static Told last;
    return last;
}

Told asItReads(QWidget *control)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
    if (!accessible)
        return {control, QString(), true};
    return {control, accessible->text(QAccessible::Name), !accessible->state().disabled};
}

bool toldAlready(QWidget *control)
{
    const Told &last = told();
    if (last.control != control)
        return false;
    const Told now = asItReads(control);
    return now.name == last.name && now.available == last.available;
}

void hear(QAccessibleEvent *event);
void settle();

// Controls the keyboard came back to as a popup (a menu, a list of choices) closed. Qt hands the
// keyboard back to the control that had it before without a word to the bus: it never left the
// control in Qt's eyes. A screen reader, which followed the keyboard into the popup, is left there
// and hears only the key that closed it.
QList<QPointer<QWidget>> &returned()
{
    static QList<QPointer<QWidget>> controls;
    return controls;
}

// What a control that takes the keyboard tells of its text before its focus is told: a field
// selects its text or moves its caret as the keyboard comes (Tab selects all of a line edit's
// text). A screen reader takes the caret for the keyboard, moves there without a word, and then
// takes the focus event that follows for no news: the field is never spoken. Held here, and told
// right after the focus.
struct Held
{
    QPointer<QWidget> control;
    std::unique_ptr<QAccessibleEvent> event;
};

std::vector<Held> &held()
{
    static std::vector<Held> events;
    return events;
}

// Qt's own way, with no handler installed, reaches the bridge (whoever listens in front of this
// one stays in front); it also tells a table of a model change first, which was done already, and
// the bridge ignores that event.
void passOn(QAccessibleEvent *event)
{
    if (passedOnTo) {
        passedOnTo(event);
        return;
    }
    if (event->type() == QAccessible::TableModelChanged)
        return;
    const QAccessible::UpdateHandler listening = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(listening);
}

bool changesWhatIsSpoken(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::NameChanged)
        return true;
    return event->type() == QAccessible::StateChanged
           && static_cast<QAccessibleStateChangeEvent *>(event)->changedStates().disabled;
}

void announce()
{
    const QList<QPointer<QWidget>> controls = std::exchange(changed(), {});
    for (const QPointer<QWidget> &control : controls) {
        if (!control || !control->hasFocus() || !QAccessible::isActive() || toldAlready(control.data()))
            continue;
        // A new identity: the interface known so far goes, and the focus event hands out a new one.
        if (QAccessibleInterface *known = QAccessible::queryAccessibleInterface(control.data()))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
        QAccessibleEvent focus(control.data(), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// A caret that moves in a field without the keyboard (a field being filled as a form is built) is
// not told: a screen reader takes a caret for where the keyboard is, and takes the field for the
// one it is on already, silently, so that the focus coming to it a moment later is no news.
bool caretAwayFromTheKeyboard(QAccessibleEvent *event)
{
    if (event->type() != QAccessible::TextCaretMoved)
        return false;
    const auto *widget = qobject_cast<QWidget *>(event->object());
    return widget && !widget->hasFocus();
}

// A copy of a caret's or a selection's move, to be told later; none for any other event.
std::unique_ptr<QAccessibleEvent> copyOfMove(QAccessibleEvent *event)
{
    if (event->type() == QAccessible::TextCaretMoved) {
        const auto *caret = static_cast<QAccessibleTextCursorEvent *>(event);
        return std::make_unique<QAccessibleTextCursorEvent>(event->object(), caret->cursorPosition());
    }
    if (event->type() == QAccessible::TextSelectionChanged) {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        auto copy = std::make_unique<QAccessibleTextSelectionEvent>(event->object(), selection->selectionStart(),
                                                                    selection->selectionEnd());
        copy->setCursorPosition(selection->cursorPosition());
        return copy;
    }
    return nullptr;
}

// Whether `event` is a move of the caret or the selection of a control that has the keyboard,
// before its focus was told; it is then held.
bool holdsBefore(QAccessibleEvent *event)
{
    auto *control = qobject_cast<QWidget *>(event->object());
    if (!control || event->child() >= 0 || !control->hasFocus() || told().holder == control)
        return false;
    std::unique_ptr<QAccessibleEvent> copy = copyOfMove(event);
    if (!copy)
        return false;
    if (held().empty() && returned().isEmpty() && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &settle, Qt::QueuedConnection);
    held().push_back({control, std::move(copy)});
    return true;
}

void tell(QAccessibleEvent *event)
{
    // A secret field's change goes on as its mask tells it, never with what was typed.
    const std::unique_ptr<QAccessibleEvent> masked = KavrelBoundedText::masked(event);
    passOn(masked ? masked.get() : event);
}

// Tells what `control` held back (all that is held, for none), in the order it came.
void tellHeld(const QWidget *control)
{
    std::vector<Held> due;
    std::vector<Held> &events = held();
    for (auto it = events.begin(); it != events.end();) {
        if (!control || it->control == control) {
            due.push_back(std::move(*it));
            it = events.erase(it);
        } else {
            ++it;
        }
    }
    for (const Held &move : due) {
        if (move.control && move.control->hasFocus())
            tell(move.event.get());
    }
}

void hear(QAccessibleEvent *event)
{
    if (caretAwayFromTheKeyboard(event) || KavrelSpokenNotice::heldBack(event) || holdsBefore(event))
        return;
    tell(event);
    if (event->type() == QAccessible::Focus) {
        auto *focused = qobject_cast<QWidget *>(event->object());
        told() = focused && event->child() < 0 ? asItReads(focused) : Told{};
        told().holder = event->object();
        if (focused)
            tellHeld(focused);
        return;
    }
    if (!changesWhatIsSpoken(event) || event->child() >= 0)
        return;
    auto *control = qobject_cast<QWidget *>(event->object());
    if (!control || !control->hasFocus() || changed().contains(control) || !QCoreApplication::instance())
        return;
    if (changed().isEmpty())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &announce, Qt::QueuedConnection);
    changed().append(control);
}

// Once Qt is done with the keyboard's move: the control a popup handed the keyboard back to is
// told as the keyboard coming to it, unless its focus was told meanwhile (or the keyboard moved
// on); what was held and no focus followed goes on as it came.
void settle()
{
    const QList<QPointer<QWidget>> controls = std::exchange(returned(), {});
    for (const QPointer<QWidget> &control : controls) {
        if (control && control->hasFocus() && QAccessible::isActive() && told().holder != control) {
            QAccessibleEvent focus(control.data(), QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
    tellHeld(nullptr);
}

// Hears the keyboard coming back to a control from a popup.
class PopupReturn final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn || static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            return false;
        auto *control = qobject_cast<QWidget *>(watched);
        if (!control || !control->hasFocus() || returned().contains(control) || !QAccessible::isActive())
            return false;
        if (held().empty() && returned().isEmpty())
            QMetaObject::invokeMethod(QCoreApplication::instance(), &settle, Qt::QueuedConnection);
        returned().append(control);
        return false;
    }
};

} // namespace

namespace KavrelKeptFocusAnnouncer {

void install()
{
    static const bool installed = [] {
        passedOnTo = QAccessible::installUpdateHandler(hear);
        return true;
    }();
    Q_UNUSED(installed);
    // One for the application's life, which installs it.
    static QPointer<PopupReturn> popupReturn;
    if (!popupReturn && QCoreApplication::instance()) {
        popupReturn = new PopupReturn(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(popupReturn);
    }
}

} // namespace KavrelKeptFocusAnnouncer
