/*
 * Starts an AT-SPI bus for one test and watches what Qt's accessibility sends over it. Listener
 * starts the launcher, waits until Qt's bridge is active, and can put record() in front of Qt's
 * update handler so each event lands in one list shared through events() and passedOnTo. Heard
 * connects to that bus as a second client, registers for event kinds with the registry and
 * collects the object signals that reach it. ask() calls one accessible object of this program
 * over the bus and waits for the reply. Heard and ask() need a running Listener, since they use
 * the bus it starts.
 */
#include "AccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QTest>

#include <utility>

namespace AccessibilityBus {

namespace {

// A function-local static, so record(), which has no object to reach, and every Listener share one
// list that is created on first use.
QList<Event> &events()
{
    static QList<Event> list;
    return list;
}

// The handler record() hands each event to after recording it; set only by a Listener built with
// passOn, and null otherwise.
QAccessible::UpdateHandler passedOnTo = nullptr;

// Both the launcher's name on the session bus and the interface busAddress() calls GetAddress on.
const QString busLauncherName = QStringLiteral("org.a11y.Bus");

// Whether the launcher of an earlier test still holds the bus's name on the session bus: a new
// launcher started meanwhile gives up, and Qt's bridge asks the going one for its address.
bool busLauncherGone()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // With no session bus interface there is nothing that could hold the name, so the launcher
    // counts as gone.
    return !bus || !bus->isServiceRegistered(busLauncherName).value();
}

// Copies what an event is about while its accessible still exists. An event without a valid
// interface is not recorded but is still passed on.
void record(QAccessibleEvent *event)
{
    QAccessibleInterface *accessible = event->accessibleInterface();
    if (accessible && accessible->isValid()) {
        QAccessibleInterface *parent = accessible->parent();
        // An accessible with no parent gets an empty parentName.
        events().append({event->type(), QAccessible::uniqueId(accessible), accessible->role(),
                         accessible->text(QAccessible::Name), parent ? parent->text(QAccessible::Name) : QString()});
    }
    if (passedOnTo)
        passedOnTo(event);
}

} // namespace

Listener::Listener(bool hear, bool passOn)
    : m_hears(hear)
{
    // Qt's bridge joins the bus when it appears, and speaks on it whether or not a reader says
    // it listens.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // The bus starts the registry daemon, which may outlive it: none of them may hold the test's
    // output open, or the test runner waits for it.
    m_launcher.setStandardInputFile(QProcess::nullDevice());
    m_launcher.setStandardOutputFile(QProcess::nullDevice());
    m_launcher.setStandardErrorFile(QProcess::nullDevice());
    // The earlier test's launcher must be off the session bus first, or the new one gives up.
    QTRY_VERIFY(busLauncherGone());
    m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    QVERIFY2(m_launcher.waitForStarted(), "at-spi-bus-launcher did not start (scripts/install-deps installs at-spi2-core)");
    // waitForStarted() only means the process runs; this waits until Qt's bridge has actually
    // joined the bus.
    QTRY_VERIFY(QAccessible::isActive());
    // Events sent while the bridge came up belong to no test.
    events().clear();
    if (hear)
        m_previous = QAccessible::installUpdateHandler(record);
    // Without hear, m_previous stays null, so nothing is passed on either.
    passedOnTo = passOn ? m_previous : nullptr;
}

Listener::~Listener()
{
    // Restores the handler that record() replaced before the shared list is cleared, so no event
    // lands in it afterwards.
    if (m_hears)
        QAccessible::installUpdateHandler(m_previous);
    passedOnTo = nullptr;
    events().clear();
    m_launcher.terminate();
    // The launcher gets the step limit to end after terminate(), then is killed.
    if (!m_launcher.waitForFinished(BusyMachine::stepLimitMs))
        m_launcher.kill();
    // The next Listener's launcher would give up while this one's name is still registered.
    QTRY_VERIFY(busLauncherGone());
}

QList<Event> Listener::take()
{
    // Moves the list out and leaves an empty one, so each event is returned once.
    return std::exchange(events(), {});
}

QDBusMessage ask(QAccessibleInterface *part, const QString &interface, const QString &member, const QList<QVariant> &arguments)
{
    QDBusConnection a11y(QStringLiteral("a11y"));
    // The bridge's object path for an accessible is built from its Qt unique id.
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(part));
    // baseService() is the unique name of this program's own connection, so the call is addressed
    // to the bridge in this same process.
    QDBusMessage call = QDBusMessage::createMethodCall(a11y.baseService(), path, interface, member);
    call.setArguments(arguments);
    // The call is addressed to this same process, so it is made asynchronously and waited for with
    // qWaitFor, which keeps the event loop turning so the bridge can answer it.
    QDBusPendingCallWatcher answer(a11y.asyncCall(call, 20000));
    if (!QTest::qWaitFor([&answer] { return answer.isFinished(); }, BusyMachine::stepLimitMs))
        return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.Timeout"), QStringLiteral("no answer"));
    return answer.reply();
}

namespace {

QString busAddress()
{
    // Asks the launcher on the session bus for the accessibility bus's address.
    const QDBusMessage call = QDBusMessage::createMethodCall(busLauncherName, QStringLiteral("/org/a11y/bus"), busLauncherName,
                                                             QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    // An empty address when the launcher does not answer within 10 s; connectToBus() then fails
    // and the Heard constructor reports it.
    return address.isValid() ? address.value() : QString();
}

} // namespace

Heard::Heard(const QStringList &kinds)
    : m_connection(QDBusConnection::connectToBus(busAddress(), QStringLiteral("kavrel-test-listener")))
{
    QVERIFY2(m_connection.isConnected(), "no connection to the accessibility bus");
    const QString events = QStringLiteral("org.a11y.atspi.Event.Object");
    // Empty service, path and member match every signal of the Object event interface, from any
    // sender.
    m_connection.connect(QString(), QString(), events, QString(), this, SLOT(heard(QDBusMessage)));
    for (const QString &kind : kinds) {
        QDBusMessage registration =
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                           QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration << kind;
        // A blocking call is possible here because the registry answers from another process.
        const QDBusMessage answer = m_connection.call(registration, QDBus::Block, 10000);
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(answer.errorMessage()));
    }
}

Heard::~Heard()
{
    // The name must be the one given to connectToBus() in the constructor.
    m_connection.disconnectFromBus(QStringLiteral("kavrel-test-listener"));
}

QList<Heard::Signal> Heard::take()
{
    return std::exchange(m_signals, {});
}

void Heard::heard(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // Missing arguments come back as invalid QVariants, so a signal without them gives an empty
    // detail and a detail1 of 0.
    m_signals.append({message.member(), message.path(), arguments.value(0).toString(), arguments.value(1).toInt()});
}

} // namespace AccessibilityBus
