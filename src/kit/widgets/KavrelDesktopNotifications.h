#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The desktop's notification service (org.freedesktop.Notifications on the session bus). Its
// notifications stand beside whatever the user works in and never take the keyboard from it;
// buttons on them (actions) come back as actionInvoked, and the notification's end as closed.
//
// Each notification goes through two calls, each answered in its own time: the service's
// capabilities (whether it reads markup in the body, where the body's text is then escaped), then
// the notification itself. A notification withdrawn before the service has answered is withdrawn
// once it has. Nothing is emitted from within a call of this class. Main thread only.
class KavrelDesktopNotifications final : public QObject
{
    Q_OBJECT

public:
    // How long the service may take to answer a call before it counts as absent.
    static constexpr std::chrono::milliseconds answerLimit{5000};

    struct Action
    {
        QString key;
        QString label;
    };

    struct Notification
    {
        QString summary;
        // Plain text, lines separated by '\n'.
        QString body;
        QList<Action> actions;
        // Stays on the screen until the user answers it, over a full-screen window too (the
        // service's highest urgency, and no expiry).
        bool staysUntilAnswered = false;
    };

    // Why the service took a notification away; the values are the service's own.
    enum class ClosedReason : quint32 { expired = 1, dismissed = 2, closedByProgram = 3, undefined = 4 };

    // On the session bus.
    explicit KavrelDesktopNotifications(QObject *parent = nullptr);
    ~KavrelDesktopNotifications() override;

    // Asks the service to show `notification`. The handle names it in this object's signals;
    // failed(handle) follows when no service answers, it refuses, or it cannot show the
    // notification's buttons.
    quint64 show(const Notification &notification);
    // Withdraws the notification, shown or still on its way. Its signals end here.
    void close(quint64 handle);

Q_SIGNALS:
    void failed(quint64 handle);
    void actionInvoked(quint64 handle, const QString &key);
    // The service took it away (the user closed it, or it expired); not after close().
    void closed(quint64 handle, KavrelDesktopNotifications::ClosedReason reason);

private Q_SLOTS:
    void serviceInvokedAction(const QDBusMessage &message);
    void serviceClosed(const QDBusMessage &message);

private:
    struct Shown
    {
        Notification notification;
        // The service's id of it and the bus connection that gave it: 0 and empty until it answers.
        quint32 id = 0;
        QString owner;
        bool withdrawn = false;
    };

    void call(quint64 handle, const QDBusMessage &message, void (KavrelDesktopNotifications::*answered)(quint64, const QDBusMessage &));
    void notify(quint64 handle, const QDBusMessage &capabilities);
    void takeId(quint64 handle, const QDBusMessage &reply);
    void fail(quint64 handle);
    // The handle the service's id `id` from `owner` stands for; 0 when none.
    quint64 handleOf(const QString &owner, quint32 id) const;

    QHash<quint64, Shown> m_shown;
    quint64 m_lastHandle = 0;
};
