#include "kit/widgets/KavrelUnaimedWindowKeys.h"

#include "platform/X11WindowHints.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

constexpr char instanceName[] = "KavrelUnaimedWindowKeys";

} // namespace

KavrelUnaimedWindowKeys::KavrelUnaimedWindowKeys(QObject *parent) : QObject(parent)
{
    setObjectName(QString::fromLatin1(instanceName));
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KavrelUnaimedWindowKeys::arrive);
    qApp->installEventFilter(this);
}

KavrelUnaimedWindowKeys *KavrelUnaimedWindowKeys::instance(bool create)
{
    if (!qApp)
        return nullptr;
    auto *found = qApp->findChild<KavrelUnaimedWindowKeys *>(QString::fromLatin1(instanceName), Qt::FindDirectChildrenOnly);
    if (!found && create)
        found = new KavrelUnaimedWindowKeys(qApp);
    return found;
}

void KavrelUnaimedWindowKeys::holdUntilAimed(QWidget *window)
{
    // An X11 window manager leaves the keyboard where it is for a window mapped so (its user
    // time is 0); a click or a switch to it is the user's.
    if (!window || X11WindowHints::isX11())
        return;
    KavrelUnaimedWindowKeys *keys = instance(true);
    if (!keys)
        return;
    window->winId(); // the window of the windowing system the keys come to
    QWindow *handle = window->windowHandle();
    keys->aim(handle);
    Unaimed entry;
    entry.window = handle;
    if (handle->isExposed())
        entry.onScreen.start();
    keys->m_unaimed.append(entry);
}

void KavrelUnaimedWindowKeys::take(QWidget *window)
{
    if (KavrelUnaimedWindowKeys *keys = instance(false); keys && window)
        keys->aim(window->windowHandle());
}

bool KavrelUnaimedWindowKeys::isHeldBack(const QWidget *window)
{
    KavrelUnaimedWindowKeys *keys = instance(false);
    return keys && window && keys->find(window->windowHandle());
}

KavrelUnaimedWindowKeys::Unaimed *KavrelUnaimedWindowKeys::find(const QWindow *window)
{
    if (!window)
        return nullptr;
    for (Unaimed &entry : m_unaimed) {
        if (entry.window == window)
            return &entry;
    }
    return nullptr;
}

void KavrelUnaimedWindowKeys::aim(const QWindow *window)
{
    m_unaimed.removeIf([window](const Unaimed &entry) { return !entry.window || entry.window == window; });
}

void KavrelUnaimedWindowKeys::arrive(QWindow *window)
{
    Unaimed *entry = find(window);
    if (!entry)
        return;
    // The keyboard a compositor hands a window as it maps it; any later coming of the keyboard is
    // the user's (a switch of windows, or a click, which counts by itself).
    const bool asMapped = !entry->onScreen.isValid() || entry->onScreen.elapsed() < handedWithin.count();
    if (asMapped && !entry->handedKeyboard)
        entry->handedKeyboard = true;
    else
        aim(window);
}

void KavrelUnaimedWindowKeys::followPointer(QWindow *window, QPoint global)
{
    Unaimed *entry = find(window);
    if (!entry)
        return;
    if (!entry->firstPointer) {
        entry->firstPointer = global;
        return;
    }
    if ((global - *entry->firstPointer).manhattanLength() >= pointerMoveDistance)
        aim(window);
}

bool KavrelUnaimedWindowKeys::holdsKey(QEvent *event)
{
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyRelease && m_heldBack.contains(key->key())) {
        if (!key->isAutoRepeat())
            m_heldBack.remove(key->key());
        return true;
    }
    if (!find(QGuiApplication::focusWindow()))
        return false;
    if (event->type() == QEvent::KeyPress)
        m_heldBack.insert(key->key());
    // Taken as the focused control's own: no shortcut of the window runs on it.
    event->accept();
    return true;
}

bool KavrelUnaimedWindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return holdsKey(event);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Once for each key of the windowing system, at the window, before a widget sees it.
        return watched->isWindowType() && event->spontaneous() && holdsKey(event);
    case QEvent::Expose:
        if (watched->isWindowType() && static_cast<QWindow *>(watched)->isExposed()) {
            if (Unaimed *entry = find(static_cast<QWindow *>(watched)); entry && !entry->onScreen.isValid())
                entry->onScreen.start();
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::Wheel:
        if (watched->isWindowType() && event->spontaneous())
            aim(static_cast<QWindow *>(watched));
        return false;
    case QEvent::MouseMove:
        // Measured from the first move it hears: where the pointer entered is no move of the
        // user's, and the windowing system may name that place loosely.
        if (watched->isWindowType() && event->spontaneous())
            followPointer(static_cast<QWindow *>(watched), static_cast<QSinglePointEvent *>(event)->globalPosition().toPoint());
        return false;
    default:
        return false;
    }
}
