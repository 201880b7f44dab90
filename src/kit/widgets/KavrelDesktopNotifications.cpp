/*
 * Shows desktop notifications over the session bus, each in two asynchronous steps:
 * GetCapabilities, then Notify, both sent through call(), whose watcher passes the reply on to the
 * next member or to fail(). m_shown maps this object's handles to Shown records, whose id and
 * owner are filled in by takeId. The service's ActionInvoked and NotificationClosed signals are
 * mapped back to handles through handleOf. A close() before the id arrives only marks the record
 * as withdrawn, and notify or takeId finish the withdrawal.
 */
#include "kit/widgets/KavrelDesktopNotifications.h"

#include "base/KavrelDiagnostics.h"
#include "platform/ApplicationInfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString notificationService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationInterface = QStringLiteral("org.freedesktop.Notifications");
// Stored as uchar so that the QVariant goes onto the bus as a byte, the type the urgency hint
// carries.
constexpr uchar criticalUrgency = 2;

QDBusMessage notificationCall(const QString &method)
{
    return QDBusMessage::createMethodCall(notificationService, notificationPath, notificationInterface, method);
}

} // namespace

KavrelDesktopNotifications::KavrelDesktopNotifications(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // From any sender: naming the service would look its owner up with a call that blocks. Each
    // signal is taken only from the connection that gave the notification its id.
    bus.connect(QString(), notificationPath, notificationInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(serviceInvokedAction(QDBusMessage)));
    bus.connect(QString(), notificationPath, notificationInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(serviceClosed(QDBusMessage)));
}

KavrelDesktopNotifications::~KavrelDesktopNotifications()
{
    // A notification outliving the program would offer buttons nobody hears.
    for (const quint64 handle : m_shown.keys())
        close(handle);
}

quint64 KavrelDesktopNotifications::show(const Notification &notification)
{
    // Pre-increment makes the first handle 1, which leaves 0 free to mean "none" in handleOf and
    // its callers.
    const quint64 handle = ++m_lastHandle;
    m_shown.insert(handle, Shown{notification});
    // Capabilities are asked afresh for each notification, so each one's markup and button
    // handling follows the service's current answer.
    call(handle, notificationCall(QStringLiteral("GetCapabilities")), &KavrelDesktopNotifications::notify);
    return handle;
}

void KavrelDesktopNotifications::close(quint64 handle)
{
    const auto shown = m_shown.find(handle);
    if (shown == m_shown.end())
        return;
    // An id of 0 means Notify has not been answered yet, so there is nothing on the service to
    // close.
    if (shown->id == 0) {
        // On its way: withdrawn once the service has given it an id.
        shown->withdrawn = true;
        return;
    }
    // Addressed to the connection that gave the id, so a different owner of the service name is
    // not asked to close an id it never gave.
    QDBusMessage message = QDBusMessage::createMethodCall(shown->owner, notificationPath, notificationInterface,
                                                          QStringLiteral("CloseNotification"));
    message << shown->id;
    QDBusConnection::sessionBus().send(message);
    // Erased right after sending, so a later NotificationClosed finds no handle and closed() is
    // not emitted after close().
    m_shown.erase(shown);
}

void KavrelDesktopNotifications::call(quint64 handle, const QDBusMessage &message,
                                void (KavrelDesktopNotifications::*answered)(quint64, const QDBusMessage &))
{
    // The watcher is parented to this object, and the lambda below uses this object as its
    // context, so no answer is handled after destruction.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, int(answerLimit.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, handle, answered](QDBusPendingCallWatcher *call) {
        // deleteLater, because the watcher is still emitting finished while this runs.
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // Error replies, timeouts after answerLimit included, arrive as a type other than
        // ReplyMessage.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qCInfo(KavrelDiagnostics::app()).noquote() << "desktop notification service did not answer:" << reply.errorName();
            fail(handle);
            return;
        }
        (this->*answered)(handle, reply);
    });
}

void KavrelDesktopNotifications::notify(quint64 handle, const QDBusMessage &capabilities)
{
    const auto shown = m_shown.constFind(handle);
    if (shown == m_shown.cend())
        return;
    // Withdrawn while the capabilities were on their way: dropped without a Notify and without
    // failed().
    if (shown->withdrawn) {
        m_shown.remove(handle);
        return;
    }
    const Notification &notification = shown->notification;
    const QStringList offers =
        capabilities.arguments().isEmpty() ? QStringList() : capabilities.arguments().constFirst().toStringList();
    // A service that shows no buttons would show a question nobody can answer.
    if (!notification.actions.isEmpty() && !offers.contains(QStringLiteral("actions"))) {
        qCInfo(KavrelDiagnostics::app()) << "desktop notification service shows no buttons";
        fail(handle);
        return;
    }
    // When the service reads markup, plain text is escaped so it shows as written, e.g. "a<b" is
    // sent as "a&lt;b".
    const bool readsMarkup = offers.contains(QStringLiteral("body-markup"));
    QStringList actions;
    // The actions argument is a flat list alternating key and label, e.g. {ok, OK} gives ["ok",
    // "OK"].
    for (const Action &action : notification.actions)
        actions << action.key << action.label;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), ApplicationInfo::bundleIdentifier());
    if (notification.staysUntilAnswered)
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(criticalUrgency));
    QDBusMessage message = notificationCall(QStringLiteral("Notify"));
    // Argument order of Notify: app name, replaced id (0 for a new one), icon, summary, body,
    // actions, hints, timeout; a timeout of 0 never expires and -1 leaves it to the service.
    message << ApplicationInfo::displayName() << quint32(0) << ApplicationInfo::iconName() << notification.summary
            << (readsMarkup ? notification.body.toHtmlEscaped() : notification.body) << actions << hints
            << qint32(notification.staysUntilAnswered ? 0 : -1);
    call(handle, message, &KavrelDesktopNotifications::takeId);
}

void KavrelDesktopNotifications::takeId(quint64 handle, const QDBusMessage &reply)
{
    const auto shown = m_shown.find(handle);
    if (shown == m_shown.end())
        return;
    // A missing or zero id is treated as a refusal.
    const quint32 id = reply.arguments().isEmpty() ? 0 : reply.arguments().constFirst().toUInt();
    if (id == 0) {
        fail(handle);
        return;
    }
    shown->id = id;
    // reply.service() is the unique name of the connection that answered; handleOf matches
    // incoming signals against it.
    shown->owner = reply.service();
    // close() came while Notify was pending; now that the id is known, CloseNotification goes out.
    if (shown->withdrawn)
        close(handle);
}

void KavrelDesktopNotifications::fail(quint64 handle)
{
    const auto shown = m_shown.constFind(handle);
    if (shown == m_shown.cend())
        return;
    // Read before remove, which invalidates the iterator.
    const bool withdrawn = shown->withdrawn;
    m_shown.remove(handle);
    if (!withdrawn)
        Q_EMIT failed(handle);
}

quint64 KavrelDesktopNotifications::handleOf(const QString &owner, quint32 id) const
{
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        // id != 0 skips notifications still waiting for their id; withdrawn ones get no more
        // signals.
        if (it->id == id && id != 0 && it->owner == owner && !it->withdrawn)
            return it.key();
    }
    return 0;
}

void KavrelDesktopNotifications::serviceInvokedAction(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // Both signals carry the id and one further value; messages of any other shape are ignored.
    if (arguments.size() != 2)
        return;
    if (const quint64 handle = handleOf(message.service(), arguments.at(0).toUInt()))
        Q_EMIT actionInvoked(handle, arguments.at(1).toString());
}

void KavrelDesktopNotifications::serviceClosed(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 2)
        return;
    const quint64 handle = handleOf(message.service(), arguments.at(0).toUInt());
    if (handle == 0)
        return;
    // Removed before emitting, so a handler calling close(handle) finds nothing left to close.
    m_shown.remove(handle);
    const quint32 reason = arguments.at(1).toUInt();
    // Reasons outside 1..4 become undefined, e.g. a reason of 7 gives ClosedReason::undefined.
    Q_EMIT closed(handle, reason >= 1 && reason <= 4 ? ClosedReason(reason) : ClosedReason::undefined);
}
