/*
 * Tests the update check: version ordering and parsing in KavrelVersion, and
 * KavrelUpdateController with its KavrelUpdater reading a JSON feed served by a FakeBackend route.
 * Each check test builds the updater through updaterOver and points a route at feedPath. It then
 * drives either a background check (checkForUpdateInformation, ending in didFinishUpdateCycle) or
 * a user check (checkForUpdates, answered by userCheckFinished). The controller publishes the
 * display version of a newer release and clears it after an older or failed cycle. User answers
 * are rendered in Russian with a throwaway settings file, so a leftover Latin word exposes an
 * untranslated part.
 */
#include "localization/KavrelLocalizationStore.h"
#include "platform/UserDefaults.h"
#include "services/KavrelUpdateController.h"
#include "services/KavrelVersion.h"
#include "support/CompressedBody.h"
#include "support/FakeBackend.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class tst_KavrelUpdateController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionOrder_data();
    void versionOrder();
    void versionReadability_data();
    void versionReadability();
    void withoutFeedTheUserLearnsUpdatesComeFromThePackage();
    void startupChecksOnceNowAndOnceLater_data();
    void startupChecksOnceNowAndOnceLater();
    void publishedVersionFollowsTheFeed();
    void userCheckReportsEachOutcome_data();
    void userCheckReportsEachOutcome();
    void userRequestsJoinTheCheckThatRuns_data();
    void userRequestsJoinTheCheckThatRuns();
};

namespace {

// The single path every feed route is served on; updaterOver resolves it against the backend's
// base URL so the updater and the routes agree.
const QString feedPath = QStringLiteral("/feed.json");

// Returns a factory the controller calls with its parent object; each call makes a KavrelUpdater
// for the backend's feed that believes it runs the given version, 1.4.0 unless told otherwise,
// which is the baseline the outcome rows are measured against.
KavrelUpdateController::UpdaterFactory updaterOver(const FakeBackend &backend, QString version = QStringLiteral("1.4.0"))
{
    const QUrl feed = backend.baseUrl().resolved(QUrl(feedPath));
    // The URL and version are captured by value, so the factory does not refer back to the backend
    // object.
    return [feed, version](QObject *parent) { return new KavrelUpdater(feed, version, parent); };
}

// A successful JSON answer; the tests vary only the body.
FakeResponse feedWith(const QByteArray &json)
{
    return FakeResponse::json(200, json);
}

// The message of the box that answers the user, in Russian.
QString shownInRussian(const KavrelUserUpdateCheck &result)
{
    // A fresh temporary directory keeps the chosen language out of any real preferences, and it is
    // removed when the function returns.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("preferences.ini")));
    KavrelLocalizationStore store(defaults);
    store.setLanguage(KavrelAppLanguage::russian);
    // The argument is itself passed through localizedMessage before it is substituted, so an
    // English failure reason carried as the argument is looked up as a message too.
    return store.localizedFormat(result.messageKey(), QStringList{store.localizedMessage(result.messageArgument())});
}

// A Latin word: what an English word left in a Russian text looks like.
QRegularExpression latinWord()
{
    // Two or more ASCII letters in a row count as a word; a single letter is let through.
    return QRegularExpression(QStringLiteral("[A-Za-z]{2,}"));
}

} // namespace

// Each row gives two versions and the expected result of compare(a, b): -1, 0 or 1. For example
// 1.10 against 1.9 compares 10 with 9 as numbers, giving 1, where a text comparison would give -1.
void tst_KavrelUpdateController::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal") << "1.4.0" << "1.4.0" << 0;
    QTest::newRow("missing parts are zero") << "1.4" << "1.4.0" << 0;
    QTest::newRow("numbers, not text") << "1.10" << "1.9" << 1;
    QTest::newRow("older minor") << "1.3.9" << "1.4" << -1;
    QTest::newRow("pre-release is older") << "2.0.0-beta.1" << "2.0.0" << -1;
    QTest::newRow("pre-releases by text") << "2.0.0-rc.1" << "2.0.0-beta.2" << 1;
    QTest::newRow("leading v") << "v2.1" << "2.0.9" << 1;
    QTest::newRow("build metadata ignored") << "1.0.0+42" << "1.0.0" << 0;
    // Eighteen-digit parts still compare as numbers, so the first part decides before the 0 and 9
    // that follow.
    QTest::newRow("eighteen digits") << "999999999999999999.0" << "999999999999999998.9" << 1;
}

void tst_KavrelUpdateController::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(KavrelVersion::compare(a, b), order);
    // Swapping the arguments must flip the sign, which also checks that equal versions stay equal
    // both ways.
    QCOMPARE(KavrelVersion::compare(b, a), -order);
}

// Accepted: dot-separated digit parts with an optional leading v, a pre-release after a hyphen and
// build data after a plus. Refused: empty parts, signs, blanks, words and parts too large to hold.
void tst_KavrelUpdateController::versionReadability_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::newRow("numbers") << "1.4.2" << true;
    QTest::newRow("one number") << "7" << true;
    QTest::newRow("leading v") << "v2.0" << true;
    QTest::newRow("pre-release and build") << "2.0.0-rc.1+build-7" << true;
    QTest::newRow("leading zeros") << "01.004" << true;
    QTest::newRow("too large to hold") << "99999999999999999999999.0" << false;
    QTest::newRow("not a number") << "1.x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("empty part") << "1..2" << false;
    QTest::newRow("trailing dot") << "1.2." << false;
    QTest::newRow("sign") << "+1.0" << false;
    QTest::newRow("words") << "latest" << false;
    QTest::newRow("blank inside") << "1. 2" << false;
    QTest::newRow("empty pre-release") << "1.0-" << false;
    QTest::newRow("pre-release with a space") << "1.0-beta 2" << false;
    // Digits outside ASCII are refused even though Unicode counts them as digits.
    QTest::newRow("other digits") << QString::fromUtf8("\u0661.\u0662") << false;
}

void tst_KavrelUpdateController::versionReadability()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QCOMPARE(KavrelVersion::isReadable(text), readable);
}

// Both an absent feed URL and a local file URL leave the updater without a feed; a user check is
// then answered synchronously with the package-manager outcome and no update cycle starts.
void tst_KavrelUpdateController::withoutFeedTheUserLearnsUpdatesComeFromThePackage()
{
    for (const std::optional<QUrl> &feed : {std::optional<QUrl>(), std::optional<QUrl>(QUrl(QStringLiteral("file:///tmp/feed.json")))}) {
        KavrelUpdateController controller([feed](QObject *parent) { return new KavrelUpdater(feed, QStringLiteral("1.0"), parent); });
        // A short start-up delay so the 20 ms wait below would catch a deferred check if activate
        // scheduled one.
        controller.setStartupRefreshDelay(1ms);
        controller.activate();
        KavrelUpdater &updater = controller.updaterController();
        QVERIFY(!updater.hasFeed());
        QVERIFY(!updater.canCheckForUpdates());

        QSignalSpy cycles(&updater, &KavrelUpdater::didFinishUpdateCycle);
        QSignalSpy answers(&updater, &KavrelUpdater::userCheckFinished);
        updater.checkForUpdates();
        QCOMPARE(answers.count(), 1);
        const auto result = answers.at(0).at(0).value<KavrelUserUpdateCheck>();
        QCOMPARE(result.outcome, KavrelUserUpdateCheck::Outcome::updatesComeFromPackage);
        QVERIFY(result.messageKey().contains(QStringLiteral("package manager")));
        // Gives any start-up or deferred work time to run before asserting that no cycle finished.
        QTest::qWait(20);
        QCOMPARE(cycles.count(), 0);
        QVERIFY(!controller.availableUpdateDisplayVersion());
    }
}

// The later check is made even when the first one is still running by then (a slow feed).
void tst_KavrelUpdateController::startupChecksOnceNowAndOnceLater_data()
{
    // How long the backend holds its answer; 300 ms outlasts the 50 ms start-up delay, so the
    // later check becomes due while the first is still waiting.
    QTest::addColumn<int>("answerMilliseconds");
    QTest::newRow("answered at once") << 0;
    QTest::newRow("answered after the later check was due") << 300;
}

void tst_KavrelUpdateController::startupChecksOnceNowAndOnceLater()
{
    QFETCH(int, answerMilliseconds);
    FakeBackend backend;
    QVERIFY(backend.start());
    backend.route("GET", feedPath, feedWith(R"({"version":"1.4.0"})").withDelay(answerMilliseconds));
    KavrelUpdateController controller(updaterOver(backend));
    controller.setStartupRefreshDelay(50ms);
    controller.activate();
    controller.activate(); // a check already runs, and the later one is scheduled only once
    // Two requests in total, the immediate one and the delayed one; the 200 ms wait then shows no
    // third, so the second activate added none.
    QVERIFY(FakeBackend::waitUntil([&] { return backend.requestCount(feedPath) == 2; }));
    QTest::qWait(200);
    QCOMPARE(backend.requestCount(feedPath), 2);
}

void tst_KavrelUpdateController::publishedVersionFollowsTheFeed()
{
    FakeBackend backend;
    QVERIFY(backend.start());
    KavrelUpdateController controller(updaterOver(backend));
    KavrelUpdater &updater = controller.updaterController();
    QSignalSpy changes(&controller, &KavrelUpdateController::availableUpdateDisplayVersionChanged);
    // Runs one background cycle and waits for it; canCheckForUpdates turns false as soon as the
    // check starts, which proves the request is in flight before the wait.
    auto checkOnce = [&] {
        QSignalSpy cycles(&updater, &KavrelUpdater::didFinishUpdateCycle);
        QVERIFY(updater.canCheckForUpdates());
        updater.checkForUpdateInformation();
        QVERIFY(!updater.canCheckForUpdates());
        QVERIFY(cycles.wait(BusyMachine::stepLimitMs));
    };

    // Newer than 1.4.0 and carrying a displayVersion, so the display text 2.1 is offered rather
    // than 2.1.0.
    backend.route("GET", feedPath, feedWith(R"({"version":"2.1.0","displayVersion":"2.1"})"));
    checkOnce();
    QCOMPARE(controller.availableUpdateDisplayVersion(), std::optional<QString>(QStringLiteral("2.1")));
    QCOMPARE(changes.count(), 1);

    // 1.4 equals the running 1.4.0 because missing parts count as zero, so nothing is offered.
    backend.route("GET", feedPath, feedWith(R"({"version":"1.4"})"));
    checkOnce();
    QVERIFY(!controller.availableUpdateDisplayVersion());

    // Without displayVersion the version itself is what is shown.
    backend.route("GET", feedPath, feedWith(R"({"version":"2.1.0"})"));
    checkOnce();
    QCOMPARE(controller.availableUpdateDisplayVersion(), std::optional<QString>(QStringLiteral("2.1.0")));
    // A failed cycle clears what was offered.
    backend.route("GET", feedPath, FakeResponse::text(500, "broken"));
    checkOnce();
    QVERIFY(!controller.availableUpdateDisplayVersion());
    // Four changes: set to 2.1, cleared, set to 2.1.0, cleared.
    QCOMPARE(changes.count(), 4);
}

void tst_KavrelUpdateController::userCheckReportsEachOutcome_data()
{
    // Each row gives the HTTP status, body, optional Content-Encoding, expected outcome and the
    // argument the answer carries: the feed's display text for updateAvailable, the running 1.4.0
    // for upToDate, an English reason for failed.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("feed");
    QTest::addColumn<QByteArray>("coding"); // Content-Encoding, when the feed is sent compressed
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("argument");
    using Outcome = KavrelUserUpdateCheck::Outcome;
    // What the feed names stands in the answer as it is (here in Cyrillic, so that any Latin
    // word left in a shown text is ours).
    QTest::newRow("newer") << 200 << QByteArray(R"j({"version":"1.5","displayVersion":"1.5 (весна)"})j") << QByteArray()
                           << int(Outcome::updateAvailable) << QStringLiteral("1.5 (весна)");
    QTest::newRow("same") << 200 << QByteArray(R"({"version":"1.4.0"})") << QByteArray() << int(Outcome::upToDate) << "1.4.0";
    QTest::newRow("older") << 200 << QByteArray(R"({"version":"1.3"})") << QByteArray() << int(Outcome::upToDate) << "1.4.0";
    // The same kind of feed gzip-compressed and labelled so must be read as if it were sent plain.
    QTest::newRow("newer, compressed") << 200 << CompressedBody::gzip(R"({"version":"2.0"})") << QByteArray("gzip")
                                       << int(Outcome::updateAvailable) << "2.0";
    // A version that cannot be read is not older than this one.
    QTest::newRow("version too large to hold")
        << 200 << QByteArray(R"({"version":"99999999999999999999999.0"})") << QByteArray() << int(Outcome::failed)
        << "The update feed names a version that cannot be read.";
    // A version that is present but unreadable gets its own reason, while a blank, missing or
    // non-string version or a body that is not complete JSON is reported as an unreadable feed.
    QTest::newRow("version not a number") << 200 << QByteArray(R"({"version":"1.x"})") << QByteArray()
                                          << int(Outcome::failed) << "The update feed names a version that cannot be read.";
    // A version of blanks only counts as no version at all, not as an unreadable one.
    QTest::newRow("version empty") << 200 << QByteArray(R"({"version":"  "})") << QByteArray() << int(Outcome::failed)
                                   << "The update feed could not be read.";
    QTest::newRow("version missing") << 200 << QByteArray(R"({"displayVersion":"9"})") << QByteArray()
                                     << int(Outcome::failed) << "The update feed could not be read.";
    QTest::newRow("version not text") << 200 << QByteArray(R"({"version":2})") << QByteArray() << int(Outcome::failed)
                                      << "The update feed could not be read.";
    QTest::newRow("not json") << 200 << QByteArray("<rss/>") << QByteArray() << int(Outcome::failed)
                              << "The update feed could not be read.";
    QTest::newRow("json cut short") << 200 << QByteArray(R"({"version":"1.5)") << QByteArray() << int(Outcome::failed)
                                    << "The update feed could not be read.";
    // A non-200 status is reported with its number in the reason.
    QTest::newRow("refused") << 503 << QByteArray("busy") << QByteArray() << int(Outcome::failed)
                             << "The update feed answered with status 503.";
    // A gzip-labelled body that does not decompress surfaces as a network error, not as an
    // unreadable feed.
    QTest::newRow("compressed body that does not decompress")
        << 200 << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03not-deflate-data", 24) << QByteArray("gzip")
        << int(Outcome::failed) << "A network error occurred.";
}

void tst_KavrelUpdateController::userCheckReportsEachOutcome()
{
    QFETCH(int, status);
    QFETCH(QByteArray, feed);
    QFETCH(QByteArray, coding);
    QFETCH(int, outcome);
    QFETCH(QString, argument);
    FakeBackend backend;
    QVERIFY(backend.start());
    // text() with an explicit JSON content type, so each row's status and raw bytes are served
    // unchanged, including non-JSON and compressed bodies.
    FakeResponse response = FakeResponse::text(status, feed, "application/json");
    if (!coding.isEmpty())
        response.withHeader("Content-Encoding", coding);
    backend.route("GET", feedPath, response);
    KavrelUpdateController controller(updaterOver(backend));
    KavrelUpdater &updater = controller.updaterController();
    QSignalSpy answers(&updater, &KavrelUpdater::userCheckFinished);
    updater.checkForUpdates();
    // Here the answer arrives asynchronously, unlike the no-feed case.
    QVERIFY(answers.wait(BusyMachine::stepLimitMs));
    const auto result = answers.at(0).at(0).value<KavrelUserUpdateCheck>();
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(result.messageArgument(), argument);
    const QString shown = shownInRussian(result);
    // The shown message must hold no untranslated English word; on failure the message itself is
    // printed.
    QVERIFY2(!shown.contains(latinWord()), qPrintable(shown));
}

// A feed that answers late, or never, while the start-up check waits for it: the user's
// requests, three in a row, each show at once that a check is under way, and all of them
// get the one answer of that check, when it comes; nothing else is asked of the feed.
void tst_KavrelUpdateController::userRequestsJoinTheCheckThatRuns_data()
{
    // hangs picks a route that never answers, so the one-second timeout set below ends the check
    // as failed; otherwise the answer is held until the test releases it.
    QTest::addColumn<bool>("hangs");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("shown");
    QTest::newRow("slow feed") << false << int(KavrelUserUpdateCheck::Outcome::updateAvailable)
                               << QStringLiteral("Доступна версия КАВРЕЛ 1.5. Обновите её через менеджер пакетов системы.");
    QTest::newRow("feed that never answers") << true << int(KavrelUserUpdateCheck::Outcome::failed)
                                             << QStringLiteral("Не удалось проверить обновления: Время ожидания запроса истекло.");
}

void tst_KavrelUpdateController::userRequestsJoinTheCheckThatRuns()
{
    QFETCH(bool, hangs);
    QFETCH(int, outcome);
    QFETCH(QString, shown);
    FakeBackend backend;
    QVERIFY(backend.start());
    const FakeResponse answer = FakeResponse::json(200, QByteArray(R"({"version":"1.5"})"));
    // The background check's answer waits until the user has asked three times.
    FakeResponseHold backgroundAnswer;
    backend.route("GET", feedPath, hangs ? FakeResponse::hang() : FakeResponse(answer).heldBy(&backgroundAnswer));
    KavrelUpdateController controller(updaterOver(backend));
    KavrelUpdater &updater = controller.updaterController();
    // Bounds the hanging row: its request fails after one second, and that failure becomes the
    // joined answer.
    updater.setTimeout(1000ms);
    QSignalSpy started(&updater, &KavrelUpdater::userCheckStarted);
    QSignalSpy answers(&updater, &KavrelUpdater::userCheckFinished);
    QSignalSpy cycles(&updater, &KavrelUpdater::didFinishUpdateCycle);
    // A background check runs, as the one at start-up does.
    updater.checkForUpdateInformation();
    // Waits until the background request has reached the backend, so the user requests below
    // arrive while it is in flight.
    QVERIFY(FakeBackend::waitUntil([&] { return backend.requestCount(feedPath) == 1; }));
    for (int request = 1; request <= 3; ++request) {
        updater.checkForUpdates();
        // userCheckStarted fires synchronously for each request, although all three join the same
        // running check.
        QCOMPARE(started.count(), request);
        QTest::qWait(20);
    }
    QCOMPARE(answers.count(), 0);
    // In the hanging row nothing is attached to the hold, so the timeout produces the answer
    // instead.
    backgroundAnswer.release();
    QVERIFY(answers.wait(BusyMachine::stepLimitMs));
    // Longer than another check would take.
    QTest::qWait(600);
    // One answer for three requests, one cycle and one feed request: the requests joined the
    // background check instead of starting their own.
    QCOMPARE(answers.count(), 1);
    QCOMPARE(cycles.count(), 1);
    QCOMPARE(backend.requestCount(feedPath), 1);
    const auto result = answers.at(0).at(0).value<KavrelUserUpdateCheck>();
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(shownInRussian(result), shown);

    // Once answered, the next request is a check of its own.
    backend.route("GET", feedPath, answer);
    updater.checkForUpdates();
    QCOMPARE(started.count(), 4);
    QVERIFY(answers.wait(BusyMachine::stepLimitMs));
    QCOMPARE(answers.count(), 2);
    QCOMPARE(backend.requestCount(feedPath), 2);
}

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(tst_KavrelUpdateController)
#include "tst_KavrelUpdateController.moc"
