// A start of the program beside a first copy in a process of its own (FirstCopyProcess). A start
// while that copy quits waits for it to end and then runs; a start while it is still starting
// (its start held here until the test lets it go) waits for it and hands over, never calling it
// hung; a copy that took the request and answers nothing after its start (its process stopped)
// is called hung, and is known to have the request should it answer after all.

#include "FirstCopyProcess.h"

#include "app/KavrelCopyState.h"
#include "support/LogCapture.h"
#include "support/TestChildProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <future>
#include <vector>

#include <unistd.h>

using namespace FirstCopyProcess;

class tst_KavrelSingleInstanceStarts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void startWhileTheFirstCopyQuits_data();
    void startWhileTheFirstCopyQuits();
    void startBesideAStoppedCopy_data();
    void startBesideAStoppedCopy();
    void startsWaitForACopyStillStarting();

private:
    QString socketPath() const { return m_dir->filePath(QStringLiteral("instance")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_KavrelSingleInstanceStarts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_KavrelSingleInstanceStarts::startWhileTheFirstCopyQuits_data()
{
    QTest::addColumn<int>("firstStopsFor");  // milliseconds; -1: it does not quit
    QTest::addColumn<bool>("sameRuntimeFolder");
    QTest::addColumn<int>("waitLimit");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first runs: request handed over") << -1 << true << 5000 << "handed over";
    QTest::newRow("first runs, another runtime folder: the notice") << -1 << false << 5000 << "notice";
    QTest::newRow("first quits: waits, then runs") << 1200 << true << 10000 << "runs";
    QTest::newRow("first quits, another runtime folder: waits, then runs") << 1200 << false << 10000 << "runs";
    QTest::newRow("first quits past the limit") << 4000 << true << 400 << "notice";
    QTest::newRow("first quits past the limit, another runtime folder") << 4000 << false << 400 << "notice";
}

// A start never runs beside the first copy on one settings file: it runs only once that copy
// has let the file go, and never stands waiting for a copy that keeps running.
void tst_KavrelSingleInstanceStarts::startWhileTheFirstCopyQuits()
{
    QFETCH(int, firstStopsFor);
    QFETCH(bool, sameRuntimeFolder);
    QFETCH(int, waitLimit);
    QFETCH(QString, expected);

    const QString settings = m_dir->filePath(QStringLiteral("config/preferences.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    std::unique_ptr<QProcess> first =
        TestChildProcess::start(firstCopyRole, {socketPath(), settings, QString::number(firstStopsFor)});
    QVERIFY(first);
    // A copy that stays is timed once it has started: one still starting is waited for.
    if (firstStopsFor < 0)
        QTRY_VERIFY_WITH_TIMEOUT(!KavrelCopyState::read(socketPath()).starting, 30000);

    QString socket = socketPath();
    if (!sameRuntimeFolder) {
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("other"))));
        socket = m_dir->filePath(QStringLiteral("other/instance"));
    }
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(startAsTheProgramDoes(socket, settings, std::chrono::milliseconds(waitLimit)), expected);
    const qint64 took = elapsed.elapsed();

    if (firstStopsFor < 0) {
        // No waiting for a copy that stays.
        QVERIFY2(took < 1500, qPrintable(QString::number(took)));
        if (expected == QLatin1String("handed over"))
            QVERIFY(TestChildProcess::readLineStartingWith(*first, "reopen"));
        QCOMPARE(first->state(), QProcess::Running);
        first->kill();
    } else if (expected == QLatin1String("runs")) {
        QVERIFY2(took >= firstStopsFor / 2, qPrintable(QString::number(took)));
    } else {
        QVERIFY2(took < firstStopsFor, qPrintable(QString::number(took)));
    }
    QVERIFY(first->waitForFinished(10000));
    if (firstStopsFor >= 0)
        QCOMPARE(first->exitCode(), 0);
}

void tst_KavrelSingleInstanceStarts::startBesideAStoppedCopy_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("stopped: says it does not answer") << "stays stopped";
    QTest::newRow("stopped, then killed: runs") << "killed";
    QTest::newRow("stopped, then going on: the notice goes once it answers") << "goes on";
    // Its start goes on with nothing until it is continued: not waited for.
    QTest::newRow("stopped while starting: says it does not answer") << "stopped while starting";
}

// A copy whose process is stopped (as a hung one is) still takes connections, but never answers:
// the start must not count that as handed over, and must name the process to end. Once that
// process is gone, the start runs as usual; should it answer after all, the start knows it has
// the request, and the notice that it does not answer goes.
void tst_KavrelSingleInstanceStarts::startBesideAStoppedCopy()
{
    QFETCH(QString, then);
    const QString settings = m_dir->filePath(QStringLiteral("config/preferences.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    const bool whileStarting = then == QLatin1String("stopped while starting");
    std::unique_ptr<QProcess> first = TestChildProcess::start(
        firstCopyRole, {socketPath(), settings, QStringLiteral("-1"), whileStarting ? QStringLiteral("held") : QString()});
    QVERIFY(first);
    const qint64 pid = first->processId();
    // Stopped once it has started, as a copy that hangs has: one still starting is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(KavrelCopyState::read(socketPath()).starting == whileStarting, 30000);
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    if (then == QLatin1String("killed")) {
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(startAsTheProgramDoes(socketPath(), settings, std::chrono::milliseconds(5000)), QStringLiteral("runs"));
        return;
    }
    KavrelSingleInstance start(socketPath());
    QSignalSpy takenLate(&start, &KavrelSingleInstance::requestTakenLate);
    QCOMPARE(start.start({}, std::chrono::milliseconds(5000), std::chrono::milliseconds(500)),
             KavrelSingleInstance::StartResult::unanswered);
    QCOMPARE(start.unansweredProcessId(), pid);
    if (then == QLatin1String("goes on")) {
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(takenLate.count(), 1, 20000);
        QVERIFY(TestChildProcess::readLineStartingWith(*first, "reopen"));
    } else {
        QCOMPARE(takenLate.count(), 0);
    }
    ::kill(pid_t(pid), SIGKILL);
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(takenLate.count(), then == QLatin1String("goes on") ? 1 : 0);
}

// A copy whose start takes long (on a busy machine; here held until the test lets it go) answers
// nobody until its event loop runs. The starts meanwhile, a burst of links, each wait for it past
// their answer limit without calling it hung, and every link reaches it once it runs.
void tst_KavrelSingleInstanceStarts::startsWaitForACopyStillStarting()
{
    const QString settings = m_dir->filePath(QStringLiteral("config/preferences.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    std::unique_ptr<QProcess> first =
        TestChildProcess::start(firstCopyRole, {socketPath(), settings, QStringLiteral("-1"), QStringLiteral("held")});
    QVERIFY(first);
    QVERIFY(KavrelCopyState::read(socketPath()).starting);

    LogCapture log;
    constexpr int starts = 12;
    const QString path = socketPath();
    std::vector<std::future<KavrelSingleInstance::StartResult>> results;
    QSet<QByteArray> links;
    for (int start = 0; start < starts; ++start) {
        const QUrl link(QStringLiteral("kavrel://auth/callback?code=code-%1").arg(start));
        links.insert(link.toEncoded());
        results.push_back(std::async(std::launch::async, [path, link] {
            KavrelSingleInstance instance(path);
            return instance.start({link}, std::chrono::seconds(5), std::chrono::milliseconds(50));
        }));
    }
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("the running copy is still starting; waiting for it")), starts, 30000);
    for (auto &result : results)
        QVERIFY(!isReady(result));

    first->write("started\n");
    for (auto &result : results) {
        QTRY_VERIFY_WITH_TIMEOUT(isReady(result), 30000);
        QCOMPARE(result.get(), KavrelSingleInstance::StartResult::handedOver);
    }
    QSet<QByteArray> received;
    while (received.size() < starts) {
        const std::optional<QByteArray> line = TestChildProcess::readLineStartingWith(*first, "url ");
        QVERIFY(line);
        received.insert(line->mid(4).trimmed());
    }
    QCOMPARE(received, links);
    QCOMPARE(log.count(QStringLiteral("did not answer")), 0);
    first->kill();
    QVERIFY(first->waitForFinished(10000));
}

int main(int argc, char **argv)
{
    if (const std::optional<QStringList> role = TestChildProcess::childRole(argc, argv);
        role && role->constFirst() == firstCopyRole) {
        QCoreApplication application(argc, argv);
        return runFirstCopy(*role);
    }
    QCoreApplication application(argc, argv);
    tst_KavrelSingleInstanceStarts test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_KavrelSingleInstanceStarts.moc"
