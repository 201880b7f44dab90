// The meeting prompts as the desktop's notifications, against a notification server of the
// test's own on the test services' session bus: what the prompt asks the server to show, the
// user's answers reaching the detection store as the panels' buttons do, the prompt withdrawn
// when the store closes it, and the panels standing in where no server answers.

#include "MeetingDetectionHarness.h"

#include "detection/widgets/KavrelMeetingPromptNotifications.h"
#include "localization/KavrelLocalizationStore.h"
#include "platform/ApplicationInfo.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QSignalSpy>
#include <QTest>

using namespace MeetingDetectionTest;

namespace {

const QString serverConnection = QStringLiteral("fake-notification-server");
const QString notificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationInterface = QStringLiteral("org.freedesktop.Notifications");

struct NotifyCall
{
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
};

// The server, on a connection of its own as another process's would be.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    enum class Refuses { nothing, capabilities, notify };

    Refuses refuses = Refuses::nothing;
    bool readsMarkup = true;
    bool showsButtons = true;
    // Notify is answered only when the test says so (answerHeld()).
    bool holdsAnswers = false;
    QList<NotifyCall> notifies;
    QList<uint> closes;

    explicit FakeNotificationServer(QDBusConnection bus) : m_bus(std::move(bus)) {}

    void answerHeld()
    {
        for (const QDBusMessage &held : std::exchange(m_held, {}))
            m_bus.send(held.createReply(uint(notifies.size())));
    }
    void emitSignal(const QString &name, uint id, const QVariant &argument)
    {
        QDBusMessage signal = QDBusMessage::createSignal(notificationPath, notificationInterface, name);
        signal << id << argument;
        QVERIFY(m_bus.send(signal));
    }

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        if (refuses == Refuses::capabilities)
            sendErrorReply(QDBusError::Failed, QStringLiteral("no"));
        QStringList offers{u"body"_qs};
        if (readsMarkup)
            offers << u"body-markup"_qs;
        if (showsButtons)
            offers << u"actions"_qs;
        return offers;
    }
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        notifies.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        if (refuses == Refuses::notify) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no"));
            return 0;
        }
        if (holdsAnswers) {
            setDelayedReply(true);
            m_held.append(message());
            return 0;
        }
        return uint(notifies.size()); // ids from 1
    }
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = u"test"_qs;
        version = u"1"_qs;
        specVersion = u"1.2"_qs;
        return u"fake"_qs;
    }
    void CloseNotification(uint id)
    {
        closes.append(id);
        emitSignal(QStringLiteral("NotificationClosed"), id, uint(3));
    }

private:
    QDBusConnection m_bus;
    QList<QDBusMessage> m_held;
};

// The server on the bus for as long as it lives.
struct ServerOnTheBus
{
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, serverConnection);
    FakeNotificationServer server{bus};

    ServerOnTheBus()
    {
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(notificationPath, &server, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    ~ServerOnTheBus()
    {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(notificationPath);
        QDBusConnection::disconnectFromBus(serverConnection);
    }
};

// Waits for one call of the program's connection to the server to come back: what the server
// sent before its answer (a signal, an earlier answer) has reached the program by then.
void roundTrip()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"), notificationPath,
                                                       notificationInterface, QStringLiteral("GetServerInformation"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(call));
    QSignalSpy answered(&watcher, &QDBusPendingCallWatcher::finished);
    QVERIFY(answered.wait(10000));
}

// A notification asked for is with the server (its two calls have gone there and back).
void settle()
{
    roundTrip();
    roundTrip();
}

Harness::Presenter asNotifications()
{
    return [](std::unique_ptr<MeetingPromptPresenter> panels) {
        return std::make_unique<KavrelMeetingPromptNotifications>(std::make_unique<KavrelDesktopNotifications>(), std::move(panels));
    };
}

DetectedMeeting named(const QString &name, bool audio)
{
    return DetectedMeeting{MeetingApp::zoom, name, 812, QStringLiteral("Zoom Meeting"), audio,
                           MeetingDetectionSource::windowSignal};
}

// A poll that brings the end prompt for `meeting`: its session listens, the meeting is gone a minute.
void bringEndPrompt(Harness &harness, const DetectedMeeting &meeting)
{
    harness.session->listen();
    harness.poll(meeting);
    harness.advance(61);
    harness.poll(std::nullopt);
}

} // namespace

class tst_MeetingPromptNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void notificationCarriesThePromptsTextsAndButtons_data();
    void notificationCarriesThePromptsTextsAndButtons();
    void answersReachTheStoreAsThePanelsButtonsDo_data();
    void answersReachTheStoreAsThePanelsButtonsDo();
    void closingThePromptWithdrawsItsNotification();
    void panelStandsInWhereNoServerAnswers_data();
    void panelStandsInWhereNoServerAnswers();
};

void tst_MeetingPromptNotifications::initTestCase()
{
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus: run under scripts/test, which starts one");
}

void tst_MeetingPromptNotifications::init()
{
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
}

void tst_MeetingPromptNotifications::notificationCarriesThePromptsTextsAndButtons_data()
{
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("readsMarkup");
    QTest::addColumn<KavrelAppLanguage>("language");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("actions");

    const auto english = KavrelAppLanguage::english;
    const QStringList start{u"start-listening"_qs, u"Start Listening"_qs};
    QTest::newRow("detected, audio active") << false << u"zoom"_qs << true << true << english << u"Meeting detected"_qs
                                            << u"zoom\nMeeting audio is active"_qs << start;
    QTest::newRow("detected, silent") << false << u"zoom"_qs << false << true << english << u"Meeting detected"_qs
                                      << u"zoom"_qs << start;
    QTest::newRow("blank name: the app's name") << false << u"  "_qs << false << true << english
                                                << u"Meeting detected"_qs << u"Zoom"_qs << start;
    // A window's title is text, never markup, where the server reads markup.
    QTest::newRow("markup in the name, server reads markup")
        << false << u"<b>Q&A</b>"_qs << false << true << english << u"Meeting detected"_qs
        << u"&lt;b&gt;Q&amp;A&lt;/b&gt;"_qs << start;
    QTest::newRow("markup in the name, plain server")
        << false << u"<b>Q&A</b>"_qs << false << false << english << u"Meeting detected"_qs << u"<b>Q&A</b>"_qs << start;
    QTest::newRow("ended") << true << u"zoom"_qs << true << true << english << u"Meeting ended?"_qs
                           << u"zoom\nКАВРЕЛ is still listening."_qs
                           << QStringList{u"keep-listening"_qs, u"Keep Listening"_qs, u"stop-listening"_qs, u"Stop Listening"_qs};
    KavrelLocalizationStore &texts = KavrelLocalizationStore::shared();
    texts.setLanguage(KavrelAppLanguage::russian);
    const auto ru = [&texts](const char *key) { return texts.localized(QString::fromUtf8(key)); };
    QTest::newRow("ended, Russian") << true << u"zoom"_qs << false << true << KavrelAppLanguage::russian
                                    << ru("Meeting ended?") << u"zoom\n"_qs + ru("КАВРЕЛ is still listening.")
                                    << QStringList{u"keep-listening"_qs, ru("Keep Listening"), u"stop-listening"_qs,
                                                   ru("Stop Listening")};
    texts.setLanguage(english);
}

void tst_MeetingPromptNotifications::notificationCarriesThePromptsTextsAndButtons()
{
    QFETCH(bool, ended);
    QFETCH(QString, name);
    QFETCH(bool, audio);
    QFETCH(bool, readsMarkup);
    QFETCH(KavrelAppLanguage, language);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QStringList, actions);

    KavrelLocalizationStore::shared().setLanguage(language);
    ServerOnTheBus server;
    server.server.readsMarkup = readsMarkup;
    Harness harness({}, asNotifications());
    if (ended)
        bringEndPrompt(harness, named(name, audio));
    else
        harness.poll(named(name, audio));
    QTRY_COMPARE(server.server.notifies.size(), 1);
    const NotifyCall &call = server.server.notifies.constFirst();
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    QCOMPARE(call.actions, actions);
    QCOMPARE(call.appName, ApplicationInfo::displayName());
    QCOMPARE(call.icon, ApplicationInfo::iconName());
    QCOMPARE(call.replacesId, 0u);
    // It waits for the user as the panel does: the highest urgency, never expiring.
    QCOMPARE(call.hints.value(u"urgency"_qs), QVariant::fromValue(uchar(2)));
    QCOMPARE(call.timeout, 0);
    QCOMPARE(call.hints.value(u"desktop-entry"_qs).toString(), ApplicationInfo::bundleIdentifier());
    // In the panels' place: none is on screen.
    QCOMPARE(harness.shown(), Shown::nothing);
}

void tst_MeetingPromptNotifications::answersReachTheStoreAsThePanelsButtonsDo_data()
{
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("stops");
    // Seconds after the answer before the same meeting's prompt comes again; -1 never.
    QTest::addColumn<int>("comesBackAfter");

    const QString action = u"ActionInvoked"_qs;
    const QString closed = u"NotificationClosed"_qs;
    QTest::newRow("Start Listening") << false << action << QVariant(u"start-listening"_qs) << 1 << 0 << 120;
    QTest::newRow("closed by the user: the close button's cooldown")
        << false << closed << QVariant(uint(2)) << 0 << 0 << 600;
    QTest::newRow("expired: shown, not closed by the user") << false << closed << QVariant(uint(1)) << 0 << 0 << 120;
    QTest::newRow("a button it does not have") << false << action << QVariant(u"default"_qs) << 0 << 0 << 120;
    QTest::newRow("Stop Listening") << true << action << QVariant(u"stop-listening"_qs) << 0 << 1 << -1;
    QTest::newRow("Keep Listening") << true << action << QVariant(u"keep-listening"_qs) << 0 << 0 << 600;
    QTest::newRow("ended, closed by the user: as Keep Listening") << true << closed << QVariant(uint(2)) << 0 << 0 << 600;
}

void tst_MeetingPromptNotifications::answersReachTheStoreAsThePanelsButtonsDo()
{
    QFETCH(bool, ended);
    QFETCH(QString, signal);
    QFETCH(QVariant, argument);
    QFETCH(int, starts);
    QFETCH(int, stops);
    QFETCH(int, comesBackAfter);

    ServerOnTheBus server;
    Harness harness({}, asNotifications());
    const DetectedMeeting meeting = named(u"zoom"_qs, false);
    // The next poll sees the meeting where a start prompt is about it, and no meeting during the
    // session the end prompt is about.
    const std::optional<DetectedMeeting> seen = ended ? std::nullopt : std::optional(meeting);
    if (ended)
        bringEndPrompt(harness, meeting);
    else
        harness.poll(meeting);
    settle();
    QCOMPARE(server.server.notifies.size(), 1);
    harness.poll(seen);
    settle();
    QCOMPARE(server.server.notifies.size(), 1); // not again while it waits for an answer

    // The same answer for another notification changes nothing.
    server.server.emitSignal(signal, 7, argument);
    roundTrip();
    QCOMPARE(harness.session->starts + harness.session->stops, 0);
    QVERIFY(server.server.closes.isEmpty());
    server.server.emitSignal(signal, 1, argument);
    roundTrip();
    QCOMPARE(harness.session->starts, starts);
    QCOMPARE(harness.session->stops, stops);
    // An answered notification is withdrawn; one the server took away is not asked to go again.
    settle();
    QCOMPARE(server.server.closes, signal == u"ActionInvoked"_qs ? QList<uint>{1} : QList<uint>());

    harness.advance(comesBackAfter < 0 ? 3600 : comesBackAfter - 1);
    harness.poll(seen);
    settle();
    QCOMPARE(server.server.notifies.size(), 1);
    if (comesBackAfter < 0)
        return;
    harness.advance(2);
    harness.poll(seen);
    settle();
    QCOMPARE(server.server.notifies.size(), 2);
}

void tst_MeetingPromptNotifications::closingThePromptWithdrawsItsNotification()
{
    ServerOnTheBus server;
    Harness harness({}, asNotifications());
    const DetectedMeeting meeting = named(u"zoom"_qs, false);
    harness.poll(meeting);
    QTRY_COMPARE(server.server.notifies.size(), 1);
    // A session starting closes the start prompt.
    harness.session->listen();
    harness.poll(meeting);
    QTRY_COMPARE(server.server.closes, QList<uint>{1});

    // Closed before the server has answered: withdrawn once it has, and nothing stands in for it.
    server.server.holdsAnswers = true;
    bringEndPrompt(harness, meeting);
    QTRY_COMPARE(server.server.notifies.size(), 2);
    harness.session->active = false;
    harness.poll(std::nullopt);
    server.server.answerHeld();
    QTRY_COMPARE(server.server.closes, (QList<uint>{1, 2}));
    QCOMPARE(harness.shown(), Shown::nothing);

    // The store going withdraws its prompt.
    server.server.holdsAnswers = false;
    harness.advance(3600);
    harness.poll(meeting);
    settle();
    QCOMPARE(server.server.notifies.size(), 3);
    harness.store.reset();
    QTRY_COMPARE(server.server.closes, (QList<uint>{1, 2, 3}));
}

void tst_MeetingPromptNotifications::panelStandsInWhereNoServerAnswers_data()
{
    QTest::addColumn<bool>("serverOnTheBus");
    QTest::addColumn<int>("refuses");
    QTest::addColumn<bool>("showsButtons");

    QTest::newRow("no server") << false << int(FakeNotificationServer::Refuses::nothing) << true;
    QTest::newRow("capabilities refused") << true << int(FakeNotificationServer::Refuses::capabilities) << true;
    QTest::newRow("notification refused") << true << int(FakeNotificationServer::Refuses::notify) << true;
    QTest::newRow("a server without buttons") << true << int(FakeNotificationServer::Refuses::nothing) << false;
}

void tst_MeetingPromptNotifications::panelStandsInWhereNoServerAnswers()
{
    QFETCH(bool, serverOnTheBus);
    QFETCH(int, refuses);
    QFETCH(bool, showsButtons);

    std::optional<ServerOnTheBus> server;
    if (serverOnTheBus) {
        server.emplace();
        server->server.refuses = FakeNotificationServer::Refuses(refuses);
        server->server.showsButtons = showsButtons;
    }
    Harness harness({}, asNotifications());
    const DetectedMeeting meeting = named(u"zoom"_qs, false);
    harness.poll(meeting);
    QTRY_COMPARE(harness.shown(), Shown::detected);
    if (server && !showsButtons)
        QVERIFY(server->server.notifies.isEmpty());
    // The panel's buttons act as ever, and it closes as ever.
    harness.click("startListeningButton");
    QCOMPARE(harness.session->starts, 1);
    QTRY_COMPARE(harness.shown(), Shown::nothing);

    bringEndPrompt(harness, meeting);
    QTRY_COMPARE(harness.shown(), Shown::ended);
    harness.click("closeButton");
    QTRY_COMPARE(harness.shown(), Shown::nothing);
    harness.advance(599);
    harness.poll(std::nullopt);
    QCOMPARE(harness.shown(), Shown::nothing);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tst_MeetingPromptNotifications test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MeetingPromptNotifications.moc"
