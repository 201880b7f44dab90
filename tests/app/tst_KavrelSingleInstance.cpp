#include "FirstCopyProcess.h"

#include "app/KavrelSingleInstance.h"
#include "platform/DesktopActivation.h"
#include "app/widgets/KavrelAlreadyRunningNotice.h"
#include "localization/KavrelLocalizationStore.h"
#include "platform/UserDefaults.h"
#include "platform/ApplicationInfo.h"
#include "support/LogCapture.h"
#include "support/OtherUserListener.h"
#include "support/OtherUserShell.h"
#include "support/Screenshots.h"
#include "support/Umask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A second start of the program hands its request to the first over the user's local socket.
// The second start runs on a thread of its own here, as it would in its own process: it waits
// for the socket while the first one's event loop answers. A second start that finds no one on
// the socket but the settings file held says so in a window before it ends (starts beside a
// first copy in a process of its own: tst_KavrelSingleInstanceStarts). Someone else on the
// machine (a process of another uid) who listens first where a copy might look gets nothing, and
// keeps nothing from starting; what they put in the socket's folder while it was open to them
// goes, or the folder is not used.
class tst_KavrelSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void secondStartForwardsItsRequest_data();
    void secondStartForwardsItsRequest();
    void onlyOneInstanceListensAndItsSocketIsPrivate();
    void socketLeftByACrashedInstanceIsReplaced();
    void anotherUsersListenerIsNoRunningCopy();
    void startsAndLinksReachOnlyTheUsersOwnCopy_data();
    void startsAndLinksReachOnlyTheUsersOwnCopy();
    void whatOthersPutInTheSocketFolderGoes_data();
    void whatOthersPutInTheSocketFolderGoes();
    void malformedAndOverlongRequestsAreDropped();
    void argumentsGiveTheURLs();
    void secondCopyOverHeldSettingsSaysSo_data();
    void secondCopyOverHeldSettingsSaysSo();
    void alreadyRunningNoticeScreenshots();

private:
    QString socketPath() const { return m_dir->filePath(QStringLiteral("instance")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Writes raw bytes to the socket from another thread and reports whether the peer hung up.
std::future<bool> sendRaw(const QString &path, QByteArray bytes)
{
    return std::async(std::launch::async, [path, bytes] {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000))
            return false;
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        return socket.state() != QLocalSocket::ConnectedState || socket.waitForDisconnected(5000);
    });
}

using FirstCopyProcess::isReady;
using Outcome = KavrelSingleInstance::Handover::Outcome;

// An environment variable set (or, given nothing, unset) while this lives.
class EnvironmentVariable final
{
public:
    EnvironmentVariable(const char *name, const std::optional<QString> &value)
        : m_name(name)
        , m_old(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, QFile::encodeName(*value));
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// A fresh folder anyone may make names in, as the machine's temp folder is (sticky, 01777).
std::unique_ptr<QTemporaryDir> sharedFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/shared-XXXXXX"));
    if (!folder->isValid() || ::chmod(QFile::encodeName(folder->path()).constData(), 01777) != 0)
        return nullptr;
    return folder;
}

// A folder that belongs to the other user, with the given mode.
bool makeFolderOfAnotherUser(const QString &path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), mode) == 0 && ::chmod(name.constData(), mode) == 0
           && ::chown(name.constData(), OtherUserListener::uid, OtherUserListener::uid) == 0;
}

} // namespace

void tst_KavrelSingleInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_KavrelSingleInstance::secondStartForwardsItsRequest_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("quitting");
    // The desktop's activation token the start was given, and the one the running copy gets.
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("tokenReceived");
    QTest::newRow("reopen") << QStringList{} << false << QString() << QString();
    QTest::newRow("one callback") << QStringList{"kavrel://auth/callback?code=a%20b&state=x"} << false << QString()
                                  << QString();
    QTest::newRow("two urls keep their order")
        << QStringList{"https://example.com/page?q=1", "kavrel://auth/microsoft/complete"} << false << QString() << QString();
    // A launcher's token travels with the request; so does an X11 startup id, whatever it holds.
    QTest::newRow("reopen with a launcher's token") << QStringList{} << false << "kwin-12" << "kwin-12";
    QTest::newRow("callback with a startup id")
        << QStringList{"kavrel://auth/callback?code=1"} << false << "host%=x+y_TIME123" << "host%=x+y_TIME123";
    // A word with a space or a control character is no token: the request goes without it.
    QTest::newRow("reopen with a broken token") << QStringList{} << false << "a b" << QString();
    QTest::newRow("callback with an overlong token")
        << QStringList{"kavrel://auth/callback?code=1"} << false << QString(DesktopActivation::maximumTokenLength + 1, 'x')
        << QString();
    // A program on its way out shows no window again and takes no link; it says so.
    QTest::newRow("reopen, the first quitting") << QStringList{} << true << "kwin-3" << QString();
    QTest::newRow("callback, the first quitting") << QStringList{"kavrel://auth/callback?code=1"} << true << QString()
                                                  << QString();
}

void tst_KavrelSingleInstance::secondStartForwardsItsRequest()
{
    QFETCH(QStringList, urls);
    QFETCH(bool, quitting);
    QFETCH(QString, token);
    QFETCH(QString, tokenReceived);
    KavrelSingleInstance first(socketPath());
    QCOMPARE(first.listen(), KavrelSingleInstance::ListenResult::listening);
    QSignalSpy received(&first, &KavrelSingleInstance::urlsReceived);
    QSignalSpy reopened(&first, &KavrelSingleInstance::reopenRequested);
    // The token must be in place before the request acts on it.
    QStringList heard;
    connect(&first, &KavrelSingleInstance::activationTokenReceived, this, [&heard](const QString &t) { heard << "token " + t; });
    connect(&first, &KavrelSingleInstance::reopenRequested, this, [&heard] { heard << "request"; });
    connect(&first, &KavrelSingleInstance::urlsReceived, this, [&heard] { heard << "request"; });
    if (quitting)
        first.setQuitting();

    QList<QUrl> list;
    for (const QString &url : urls)
        list.append(QUrl(url));
    const QString path = socketPath();
    auto delivered = std::async(std::launch::async, [path, list, token] {
        return KavrelSingleInstance::forward(path, list, std::chrono::milliseconds(2000), token);
    });
    QTRY_VERIFY(isReady(delivered));
    const KavrelSingleInstance::Handover handover = delivered.get();
    QCOMPARE(handover.outcome, quitting ? Outcome::declined : Outcome::delivered);
    // The process to wait for.
    QCOMPARE(handover.processId, QCoreApplication::applicationPid());

    if (quitting) {
        QTest::qWait(50);
        QCOMPARE(received.count() + reopened.count(), 0);
    } else if (urls.isEmpty()) {
        QTRY_COMPARE(reopened.count(), 1);
        QCOMPARE(received.count(), 0);
    } else {
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(reopened.count(), 0);
        QCOMPARE(received.first().first().value<QList<QUrl>>(), list);
    }
    if (!quitting) {
        QStringList expected{QStringLiteral("request")};
        if (!tokenReceived.isEmpty())
            expected.prepend(QStringLiteral("token ") + tokenReceived);
        QCOMPARE(heard, expected);
    }
}

void tst_KavrelSingleInstance::onlyOneInstanceListensAndItsSocketIsPrivate()
{
    KavrelSingleInstance first(socketPath());
    QCOMPARE(first.listen(), KavrelSingleInstance::ListenResult::listening);
    KavrelSingleInstance second(socketPath());
    QCOMPARE(second.listen(), KavrelSingleInstance::ListenResult::anotherInstanceRuns);
    QVERIFY(!second.isListening());

    const QFileInfo socket(socketPath());
    QVERIFY(socket.exists());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(socket.permissions() & others, QFile::Permissions());

    QCOMPARE(KavrelSingleInstance(m_dir->filePath(QStringLiteral("missing/instance"))).listen(),
             KavrelSingleInstance::ListenResult::unavailable);
}

void tst_KavrelSingleInstance::socketLeftByACrashedInstanceIsReplaced()
{
    // A bound socket file that nobody listens on any more.
    const QByteArray path = QFile::encodeName(socketPath());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(descriptor >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    QCOMPARE(::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(descriptor);
    QVERIFY(QFileInfo::exists(socketPath()));

    KavrelSingleInstance first(socketPath());
    QCOMPARE(first.listen(), KavrelSingleInstance::ListenResult::listening);
    QSignalSpy reopened(&first, &KavrelSingleInstance::reopenRequested);
    const QString stalePath = socketPath();
    auto delivered = std::async(std::launch::async, [stalePath] { return KavrelSingleInstance::forward(stalePath, {}); });
    QTRY_VERIFY(isReady(delivered));
    QCOMPARE(delivered.get().outcome, Outcome::delivered);
    QTRY_COMPARE(reopened.count(), 1);
}

// A listener of another user at the very socket path (a path in a folder others write in) takes
// nothing: not a request handed to it directly, not a start's link; the start runs, and says why.
void tst_KavrelSingleInstance::anotherUsersListenerIsNoRunningCopy()
{
    if (!OtherUserListener::canTakeAnotherUser())
        QSKIP("LOUD SKIP: taking another uid needs root (CI runs as root)");
    const std::unique_ptr<QTemporaryDir> shared = sharedFolder();
    QVERIFY(shared);
    const QString path = shared->filePath(QStringLiteral("instance"));
    OtherUserListener listener;
    QVERIFY(listener.start(path));
    const QUrl callback(QStringLiteral("kavrel://auth/callback?code=secret"));

    const KavrelSingleInstance::Handover handover = KavrelSingleInstance::forward(path, {callback});
    QCOMPARE(handover.outcome, Outcome::otherUser);

    LogCapture log;
    KavrelSingleInstance start(path);
    QSignalSpy received(&start, &KavrelSingleInstance::urlsReceived);
    QCOMPARE(start.start({callback}, std::chrono::milliseconds(1000)), KavrelSingleInstance::StartResult::run);
    QVERIFY2(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("is held by user %1").arg(OtherUserListener::uid)),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    // The link stays with this copy, which opens it itself (main() does), and root may take the
    // name over: a later start reaches this copy then.
    if (start.isListening()) {
        auto later = std::async(std::launch::async, [path, callback] { return KavrelSingleInstance::forward(path, {callback}); });
        QTRY_VERIFY(isReady(later));
        QCOMPARE(later.get().outcome, Outcome::delivered);
        QTRY_COMPARE(received.count(), 1);
    }
    QCOMPARE(listener.received(), QByteArray());
}

void tst_KavrelSingleInstance::startsAndLinksReachOnlyTheUsersOwnCopy_data()
{
    // The session's runtime folder: "unset" or "another user's" (as after su); and whether
    // Qt's stand-in for it in the temp folder was made first by another user ("squatted"),
    // maybe "open" to all.
    QTest::addColumn<QString>("runtimeFolder");
    QTest::addColumn<bool>("inTheCacheFolder");
    QTest::newRow("no runtime folder") << "unset" << false;
    QTest::newRow("its stand-in in the temp folder made first by another user") << "unset, squatted" << true;
    QTest::newRow("its stand-in made first by another user, open to all") << "unset, squatted open" << true;
    QTest::newRow("the runtime folder of another user (after su)") << "another user's" << false;
    QTest::newRow("the runtime folder of another user, its stand-in taken too") << "another user's, squatted" << true;
}

// Without a runtime folder of its own, the program never looks for its running copy where
// another user can listen first (the shared temp folder): someone else listening there gets
// nothing, and every start and link reaches the user's own copy.
void tst_KavrelSingleInstance::startsAndLinksReachOnlyTheUsersOwnCopy()
{
    QFETCH(QString, runtimeFolder);
    QFETCH(bool, inTheCacheFolder);
    if (!OtherUserListener::canTakeAnotherUser())
        QSKIP("LOUD SKIP: taking another uid needs root (CI runs as root)");
    const std::unique_ptr<QTemporaryDir> temp = sharedFolder();
    QVERIFY(temp);
    const EnvironmentVariable tempFolder("TMPDIR", temp->path());
    const QString cache = m_dir->filePath(QStringLiteral("cache"));
    const EnvironmentVariable cacheFolder("XDG_CACHE_HOME", cache);
    const QString standIn = temp->filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    std::optional<QString> runtime;
    if (runtimeFolder.contains(QLatin1String("squatted")))
        QVERIFY(makeFolderOfAnotherUser(standIn, runtimeFolder.endsWith(QLatin1String("open")) ? 0777 : 0700));
    if (runtimeFolder.startsWith(QLatin1String("another user's"))) {
        runtime = temp->filePath(QStringLiteral("run-user-65534"));
        QVERIFY(makeFolderOfAnotherUser(*runtime, 0700));
    }
    const EnvironmentVariable runtimeVariable("XDG_RUNTIME_DIR", runtime);
    // Where the program looked before: the shared temp folder itself.
    OtherUserListener listener;
    QVERIFY(listener.start(temp->filePath(ApplicationInfo::bundleIdentifier() + QStringLiteral(".instance"))));

    LogCapture log;
    const QString path = KavrelSingleInstance::defaultSocketPath();
    QVERIFY(!path.isEmpty());
    const QString folder = QFileInfo(path).path();
    QCOMPARE(folder, inTheCacheFolder ? QDir(cache).filePath(ApplicationInfo::bundleIdentifier()) : standIn);
    struct stat status = {};
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &status), 0);
    QVERIFY(S_ISDIR(status.st_mode));
    QCOMPARE(status.st_uid, ::geteuid());
    QCOMPARE(QString::number(status.st_mode & 07777, 8), QStringLiteral("700"));
    if (inTheCacheFolder)
        QVERIFY2(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("the single-instance socket goes to ") + folder),
                 qPrintable(log.lines().join(QLatin1Char('\n'))));

    // The first start shows the program; five more hand their links over to it.
    KavrelSingleInstance first(path);
    QCOMPARE(first.start({}, std::chrono::milliseconds(1000)), KavrelSingleInstance::StartResult::run);
    QVERIFY(first.isListening());
    QSignalSpy received(&first, &KavrelSingleInstance::urlsReceived);
    for (int start = 1; start <= 5; ++start) {
        const QUrl link(QStringLiteral("kavrel://auth/callback?code=code-%1").arg(start));
        auto handedOver = std::async(std::launch::async, [link] {
            // Each start finds its socket as the program does.
            KavrelSingleInstance instance(KavrelSingleInstance::defaultSocketPath());
            return instance.start({link}, std::chrono::milliseconds(1000));
        });
        QTRY_VERIFY(isReady(handedOver));
        QCOMPARE(handedOver.get(), KavrelSingleInstance::StartResult::handedOver);
        QTRY_COMPARE(received.count(), start);
        QCOMPARE(received.last().first().value<QList<QUrl>>(), QList<QUrl>{link});
    }
    QCOMPARE(listener.connections(), 0);
    QCOMPARE(listener.received(), QByteArray());
}

void tst_KavrelSingleInstance::whatOthersPutInTheSocketFolderGoes_data()
{
    // Put there by another user under the name of the lock every start takes, while the folder
    // was open to all; and the folder then: still open, or closed since by an older version.
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("used");
    QTest::newRow("a link, the folder open to all") << "link" << 0777 << true;
    QTest::newRow("a link, the folder closed since") << "link" << 0700 << true;
    QTest::newRow("a file, the folder open to all") << "file" << 0777 << true;
    QTest::newRow("a folder holding a file, which cannot go") << "folder" << 0777 << false;
}

// Left there, the lock's name taken by someone else would hold up every start by the lock's wait.
void tst_KavrelSingleInstance::whatOthersPutInTheSocketFolderGoes()
{
    QFETCH(QString, planted);
    QFETCH(int, folderMode);
    QFETCH(bool, used);
    if (!OtherUserListener::canTakeAnotherUser())
        QSKIP("LOUD SKIP: taking another uid needs root (CI runs as root)");
    const QString bundle = ApplicationInfo::bundleIdentifier();
    const QString cache = m_dir->filePath(QStringLiteral("cache"));
    const QString folder = QDir(cache).filePath(bundle);
    QVERIFY(QDir().mkpath(folder));
    // The other user reaches it, as a folder in a home folder that others may enter.
    for (const auto &[path, mode] : {std::pair{m_dir->path(), 0755}, std::pair{cache, 0755}, std::pair{folder, 0777}})
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const QString lock = QDir(folder).filePath(bundle + QStringLiteral(".instance.lock"));
    const QString script = planted == QLatin1String("link")   ? QStringLiteral("ln -s /nowhere/at/all \"$1\"")
                           : planted == QLatin1String("file") ? QStringLiteral("echo theirs > \"$1\"")
                                                              : QStringLiteral("mkdir \"$1\" && echo theirs > \"$1/inside\"");
    QVERIFY(OtherUserShell::run(script, {lock}));
    struct stat status = {};
    QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &status), 0);
    QCOMPARE(status.st_uid, OtherUserListener::uid);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QString own = QDir(folder).filePath(QStringLiteral("the user's own"));
    QFile ownFile(own);
    QVERIFY(ownFile.open(QIODevice::WriteOnly));
    ownFile.close();
    // No runtime folder, and its stand-in in the temp folder taken: the socket goes to the cache.
    const std::unique_ptr<QTemporaryDir> temp = sharedFolder();
    QVERIFY(temp);
    const EnvironmentVariable tempFolder("TMPDIR", temp->path());
    QVERIFY(makeFolderOfAnotherUser(temp->filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name)),
                                    0700));
    const EnvironmentVariable runtimeVariable("XDG_RUNTIME_DIR", std::nullopt);
    const EnvironmentVariable cacheFolder("XDG_CACHE_HOME", cache);

    LogCapture log;
    const QString path = KavrelSingleInstance::defaultSocketPath();
    const QString logged = log.lines().join(QLatin1Char('\n'));
    if (!used) {
        QVERIFY(path.isEmpty());
        QVERIFY2(logged.contains(folder + QStringLiteral(" holds what another user put there")), qPrintable(logged));
        return;
    }
    QCOMPARE(path, QDir(folder).filePath(bundle + QStringLiteral(".instance")));
    QVERIFY2(logged.contains(QStringLiteral("removed %1 of user %2").arg(QFileInfo(lock).fileName()).arg(OtherUserListener::uid)),
             qPrintable(logged));
    QCOMPARE(::lstat(QFile::encodeName(lock).constData(), &status), -1);
    QVERIFY(QFile::exists(own));
    QCOMPARE(QString::number(Umask::modeOf(folder), 8), QStringLiteral("700"));

    // The lock is taken at once, and a later start reaches this one.
    KavrelSingleInstance first(path);
    QCOMPARE(first.start({}, std::chrono::milliseconds(1000)), KavrelSingleInstance::StartResult::run);
    QSignalSpy reopened(&first, &KavrelSingleInstance::reopenRequested);
    auto later = std::async(std::launch::async, [path] { return KavrelSingleInstance(path).start({}, std::chrono::seconds(1)); });
    QTRY_VERIFY(isReady(later));
    QCOMPARE(later.get(), KavrelSingleInstance::StartResult::handedOver);
    QTRY_COMPARE(reopened.count(), 1);
    QVERIFY2(!log.contains(QStringLiteral("single-instance lock not taken")), qPrintable(log.lines().join(QLatin1Char('\n'))));
}

void tst_KavrelSingleInstance::malformedAndOverlongRequestsAreDropped()
{
    KavrelSingleInstance first(socketPath());
    first.setRequestTimeLimit(std::chrono::milliseconds(300));
    QCOMPARE(first.listen(), KavrelSingleInstance::ListenResult::listening);
    QSignalSpy received(&first, &KavrelSingleInstance::urlsReceived);
    QSignalSpy reopened(&first, &KavrelSingleInstance::reopenRequested);

    // Over the cap without a line end: the connection is cut, nothing is routed.
    auto overlong = sendRaw(socketPath(), QByteArray(KavrelSingleInstance::maximumRequestBytes + 100, 'a'));
    // Unknown words and URLs without a scheme are ignored.
    auto unknown = sendRaw(socketPath(), QByteArrayLiteral("launch-rockets\n"));
    auto schemeless = sendRaw(socketPath(), QByteArrayLiteral("open just-words\n"));
    // A line never finished is cut after the time limit.
    auto unfinished = sendRaw(socketPath(), QByteArrayLiteral("reopen"));
    QTRY_VERIFY(isReady(overlong) && isReady(unknown) && isReady(schemeless) && isReady(unfinished));
    QVERIFY(overlong.get());
    QVERIFY(unfinished.get());
    QCOMPARE(received.count(), 0);
    QCOMPARE(reopened.count(), 0);

    // The sending side refuses a request over the cap before it connects.
    const QUrl huge(QStringLiteral("kavrel://auth/callback?code=") + QString(KavrelSingleInstance::maximumRequestBytes, 'x'));
    QCOMPARE(KavrelSingleInstance::forward(socketPath(), {huge}).outcome, Outcome::failed);

    // And the instance still answers afterwards.
    const QString path = socketPath();
    auto delivered = std::async(std::launch::async, [path] { return KavrelSingleInstance::forward(path, {}); });
    QTRY_VERIFY(isReady(delivered));
    QTRY_COMPARE(reopened.count(), 1);
}

void tst_KavrelSingleInstance::argumentsGiveTheURLs()
{
    const QStringList arguments{"kavrel", "--verbose", "kavrel://auth/callback?code=1", "word", "-x",
                                "https://example.com/"};
    const QList<QUrl> urls = KavrelSingleInstance::urlsFromArguments(arguments);
    QCOMPARE(urls, (QList<QUrl>{QUrl("kavrel://auth/callback?code=1"), QUrl("https://example.com/")}));
    QVERIFY(KavrelSingleInstance::urlsFromArguments({"kavrel"}).isEmpty());
}

void tst_KavrelSingleInstance::secondCopyOverHeldSettingsSaysSo_data()
{
    QTest::addColumn<QString>("closedBy");
    QTest::addColumn<bool>("notAnswering");
    QTest::addColumn<QString>("says");
    const QString held = QStringLiteral("настройками");
    const QString stopped = QStringLiteral("не отвечает, поэтому ничего не открывается. Завершите её в системном мониторе "
                                           "или командой «kill -9 4242» в терминале");
    QTest::newRow("Return, on its one button") << "return" << false << held;
    QTest::newRow("Escape") << "escape" << false << held;
    QTest::newRow("the window's close button") << "close" << false << held;
    QTest::newRow("a copy that does not answer, Return") << "return" << true << stopped;
    QTest::newRow("a copy that does not answer, the close button") << "close" << true << stopped;
}

// However the user closes the notice, the copy ends, once; until then it waits for the user.
void tst_KavrelSingleInstance::secondCopyOverHeldSettingsSaysSo()
{
    QFETCH(QString, closedBy);
    QFETCH(bool, notAnswering);
    QFETCH(QString, says);
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::russian);
    int ends = 0;
    const auto closed = [&ends] { ++ends; };
    QPointer<QMessageBox> box = notAnswering
        ? KavrelAlreadyRunningNotice::openNotAnswering(KavrelLocalizationStore::shared(), 4242, closed)
        : KavrelAlreadyRunningNotice::open(KavrelLocalizationStore::shared(), closed);
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box, BusyMachine::stepLimitMs));
    QVERIFY(box->isActiveWindow());
    QVERIFY2(box->informativeText().contains(says), qPrintable(box->informativeText()));
    QCoreApplication::processEvents();
    QCOMPARE(ends, 0);

    // The keys go to the window, as a user's do: the keyboard starts on its one button.
    if (closedBy == QLatin1String("return")) {
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->focusWidget(), box->buttons().constFirst());
        QTest::keyClick(box, Qt::Key_Return);
    } else if (closedBy == QLatin1String("escape")) {
        QTest::keyClick(box, Qt::Key_Escape);
    } else {
        box->close();
    }
    QCOMPARE(ends, 1);
    QTRY_VERIFY(!box);
    QCOMPARE(ends, 1);
}

void tst_KavrelSingleInstance::alreadyRunningNoticeScreenshots()
{
    for (const auto &variant : Screenshots::variants()) {
        QWidget scene; // sets the language the notice reads its texts in
        Screenshots::apply(&scene, variant);
        QPointer<QMessageBox> box = KavrelAlreadyRunningNotice::open(KavrelLocalizationStore::shared(), {});
        box->setPalette(scene.palette());
        QVERIFY(QTest::qWaitForWindowExposed(box, BusyMachine::stepLimitMs));
        QVERIFY(!Screenshots::write(box, QStringLiteral("already-running"), variant).isEmpty());
        box->close();
        QTRY_VERIFY(!box);
    }
    KavrelLocalizationStore::shared().setLanguage(KavrelAppLanguage::english);
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    tst_KavrelSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_KavrelSingleInstance.moc"
