#include "app/KavrelSingleInstance.h"

#include "app/KavrelCopyState.h"
#include "base/KavrelDiagnostics.h"
#include "platform/ApplicationInfo.h"
#include "platform/DesktopActivation.h"
#include "platform/UserFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray reopenRequest = QByteArrayLiteral("reopen");
const QByteArray openRequestPrefix = QByteArrayLiteral("open ");
const QByteArray takenAnswer = QByteArrayLiteral("ok");
const QByteArray quittingAnswer = QByteArrayLiteral("quitting");
// Ends a request when the start had an activation token: a word of its own, percent-encoded.
const QByteArray activationPrefix = QByteArrayLiteral("activation=");
// The longest a start waits on a copy that is starting or answers others first: a start that
// waits on is never seen, and a copy that stays at its start this long is taken as hung.
constexpr std::chrono::seconds busyCopyWaitLimit{60};


// The process at the other end of the connection, as the kernel knows it.
std::optional<ucred> peerCredentials(qintptr descriptor)
{
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (descriptor < 0 || getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials;
}

// The socket lives in a folder only the user can enter, and only a process of the same user is
// talked to, either way: a socket path pointed elsewhere (by a test, or where the user's folders
// are shared) stays just as private.
bool isSameUser(const std::optional<ucred> &credentials)
{
    return credentials && credentials->uid == ::geteuid();
}

QString userOf(const std::optional<ucred> &credentials)
{
    return credentials ? QString::number(credentials->uid) : QStringLiteral("unknown");
}

// A connection to the socket, waiting up to `limit` for room in its queue (a copy still starting
// takes no connection, and a burst of starts fills the queue meanwhile): the kernel wakes the
// wait as soon as there is room. -1 with errno set when there is none: EAGAIN when someone
// listens but took no connection in time.
int connectWithin(const QString &socketPath, std::chrono::milliseconds limit)
{
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(name.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    // No time at all would mean no limit.
    const auto milliseconds = std::max<qint64>(limit.count(), 1);
    const timeval timeout{time_t(milliseconds / 1000), suseconds_t(milliseconds % 1000 * 1000)};
    int connected = ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connected == 0) {
        do {
            connected = ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        } while (connected != 0 && errno == EINTR);
    }
    // Connected by the attempt a signal cut short.
    if (connected != 0 && errno == EISCONN)
        connected = 0;
    if (connected != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

QByteArray encodeRequest(const QList<QUrl> &urls, const QString &activationToken)
{
    QByteArray request = reopenRequest;
    if (!urls.isEmpty()) {
        QByteArrayList encoded;
        for (const QUrl &url : urls)
            encoded.append(url.toEncoded());
        // An encoded URL holds no spaces, so a space separates them.
        request = openRequestPrefix + encoded.join(' ');
    }
    if (DesktopActivation::isPlausibleToken(activationToken))
        request += ' ' + activationPrefix + QUrl::toPercentEncoding(activationToken);
    return request + '\n';
}

// The activation token a request ends with, taken off it; empty when none or not a plausible one.
QString takeActivationToken(QByteArray &line)
{
    const qsizetype space = line.lastIndexOf(' ');
    if (space < 0 || !line.mid(space + 1).startsWith(activationPrefix))
        return {};
    const QString token = QString::fromLatin1(QByteArray::fromPercentEncoding(line.mid(space + 1 + activationPrefix.size())));
    line.truncate(space);
    return DesktopActivation::isPlausibleToken(token) ? token : QString();
}

} // namespace

KavrelSingleInstance::KavrelSingleInstance(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

KavrelSingleInstance::~KavrelSingleInstance() = default;

QString KavrelSingleInstance::defaultSocketPath()
{
    const QString name = ApplicationInfo::bundleIdentifier() + QStringLiteral(".instance");
    // Without a runtime folder from the session, Qt makes one in the temp folder, and gives none
    // when that name is taken by someone else.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        // The session's folder: used as it is, never changed.
        const UserFolder folder = UserFolder::check(runtime, UserFolder::Others::keptOut);
        if (folder.isOpen())
            return folder.filePath(name);
        qCWarning(KavrelDiagnostics::app()).noquote() << "the runtime folder is not the user's alone:" << folder.refusal();
    } else {
        qCWarning(KavrelDiagnostics::app()) << "no usable runtime folder";
    }
    // Never a shared temp folder, where anyone may listen first: a folder in the user's own
    // cache, which nobody else can make.
    const QString fallback =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(ApplicationInfo::bundleIdentifier());
    const UserFolder folder = UserFolder::make(fallback, UserFolder::Others::keptOut);
    if (folder.isOpen()) {
        qCWarning(KavrelDiagnostics::app()).noquote() << "the single-instance socket goes to" << folder.path();
        return folder.filePath(name);
    }
    qCWarning(KavrelDiagnostics::app()).noquote() << "no folder of the user's alone for the single-instance socket:"
                                                  << folder.refusal() << "- this copy runs on its own";
    return {};
}

QList<QUrl> KavrelSingleInstance::urlsFromArguments(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

KavrelSingleInstance::ListenResult KavrelSingleInstance::listen()
{
    if (isListening())
        return ListenResult::listening;
    if (m_socketPath.isEmpty())
        return ListenResult::unavailable;
    // Two starts at the same moment take turns, so only one of them ends up listening.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(2000))
        qCWarning(KavrelDiagnostics::app()) << "single-instance lock not taken; going on without it";

    // Someone answers: another instance runs. A listening server would replace the socket file
    // of a running instance, so this is asked first.
    const int probe = connectWithin(m_socketPath, std::chrono::milliseconds(500));
    if (probe >= 0) {
        const std::optional<ucred> credentials = peerCredentials(probe);
        ::close(probe);
        if (isSameUser(credentials))
            return ListenResult::anotherInstanceRuns;
        // Someone else's listener is no copy of this program: it gets nothing, and its socket
        // file goes where this user may remove it.
        qCWarning(KavrelDiagnostics::app()).noquote() << "the single-instance socket" << m_socketPath
                                                      << "is held by user" << userOf(credentials)
                                                      << "- not a running copy; this one goes on";
    } else if (struct stat status = {};
               errno == EAGAIN && ::lstat(QFile::encodeName(m_socketPath).constData(), &status) == 0
               && status.st_uid == ::geteuid()) {
        // A copy of the user's that takes no connection yet (still starting, a burst of starts
        // waiting on it) runs all the same: its socket is never replaced.
        return ListenResult::anotherInstanceRuns;
    }
    // A file nobody answers on was left by an instance that crashed.
    QLocalServer::removeServer(m_socketPath);

    // Starting from before it listens until its event loop keeps up: until then it answers late
    // or not at all, and a start meanwhile waits for it rather than call it hung.
    m_copyState = std::make_unique<KavrelCopyState>(m_socketPath);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Room for a burst of starts (a link opened many times at once) to wait while this copy starts.
    server->setMaxPendingConnections(128);
    if (!server->listen(m_socketPath)) {
        qCWarning(KavrelDiagnostics::app()).noquote() << "single-instance socket unavailable:" << server->errorString();
        m_copyState.reset();
        return ListenResult::unavailable;
    }
    m_server = std::move(server);
    connect(m_server.get(), &QLocalServer::newConnection, this, &KavrelSingleInstance::acceptConnections);
    return ListenResult::listening;
}

bool KavrelSingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void KavrelSingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(peerCredentials(socket->socketDescriptor()))) {
            qCWarning(KavrelDiagnostics::app()) << "single-instance request from another user dropped";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(m_requestTimeLimit);

        QPointer<QLocalSocket> guarded(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
            if (!guarded)
                return;
            QLocalSocket *socket = guarded;
            const qsizetype newline = socket->peek(maximumRequestBytes + 1).indexOf('\n');
            if (newline < 0) {
                if (socket->bytesAvailable() > maximumRequestBytes) {
                    qCWarning(KavrelDiagnostics::app()) << "single-instance request over the length limit dropped";
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
            const QByteArray line = socket->read(newline + 1).chopped(1);
            const bool quitting = m_quitting;
            socket->write((quitting ? quittingAnswer : takenAnswer) + '\n');
            // The answer goes out now and the request is acted on after: what it opens may take a
            // while on a busy machine, and a burst of starts waits for nothing but their answers.
            socket->flush();
            socket->disconnectFromServer(); // once the answer is out
            m_copyState->countAnswer();
            if (!quitting)
                QMetaObject::invokeMethod(this, [this, line] { handleRequest(line); }, Qt::QueuedConnection);
        });
    }
}

void KavrelSingleInstance::handleRequest(QByteArray line)
{
    const QString activationToken = takeActivationToken(line);
    if (line != reopenRequest && !line.startsWith(openRequestPrefix))
        return;
    if (!activationToken.isEmpty())
        Q_EMIT activationTokenReceived(activationToken);
    if (line == reopenRequest) {
        Q_EMIT reopenRequested();
        return;
    }
    if (!line.startsWith(openRequestPrefix))
        return;
    QList<QUrl> urls;
    const QByteArrayList parts = line.mid(openRequestPrefix.size()).split(' ');
    for (const QByteArray &part : parts) {
        const QUrl url = QUrl::fromEncoded(part, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    if (!urls.isEmpty())
        Q_EMIT urlsReceived(urls);
}

void KavrelSingleInstance::setQuitting()
{
    m_quitting = true;
}

void KavrelSingleInstance::awaitLateAnswer(std::shared_ptr<QLocalSocket> connection)
{
    m_unansweredConnection = std::move(connection);
    if (!m_unansweredConnection)
        return;
    m_unansweredConnection->moveToThread(thread());
    connect(m_unansweredConnection.get(), &QLocalSocket::readyRead, this, [this] {
        if (!m_unansweredConnection->canReadLine())
            return;
        const QByteArray answer = m_unansweredConnection->readLine().trimmed();
        m_unansweredConnection->abort();
        if (answer == takenAnswer) {
            qCInfo(KavrelDiagnostics::app()) << "the running copy answered after all and took the request";
            Q_EMIT requestTakenLate();
        }
    });
}

KavrelSingleInstance::StartResult KavrelSingleInstance::start(const QList<QUrl> &urls,
                                                              std::chrono::milliseconds quitWaitLimit,
                                                              std::chrono::milliseconds answerLimit)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (listen() != ListenResult::anotherInstanceRuns)
            return StartResult::run;
        const Handover handover = forward(m_socketPath, urls, answerLimit, m_activationToken);
        if (handover.outcome == Handover::Outcome::delivered)
            return StartResult::handedOver;
        if (handover.outcome == Handover::Outcome::failed)
            return StartResult::failed;
        if (handover.outcome == Handover::Outcome::otherUser) {
            // Taken over by someone else since the probe: this copy keeps its links and runs,
            // on the socket if it can have it.
            listen();
            return StartResult::run;
        }
        if (handover.outcome == Handover::Outcome::unanswered) {
            qCWarning(KavrelDiagnostics::app()) << "the running copy" << handover.processId
                                                << "took the request but did not answer";
            m_unansweredProcessId = handover.processId;
            awaitLateAnswer(handover.connection);
            return StartResult::unanswered;
        }
        if (attempt > 0)
            break;
        // Its windows are gone already and it takes nothing; once it has ended (its settings
        // file free again) this start goes on as the first instance.
        qCInfo(KavrelDiagnostics::app()) << "the running copy is quitting; waiting for it to end";
        waitForProcessEnd(handover.processId, quitWaitLimit);
    }
    qCWarning(KavrelDiagnostics::app()) << "the copy on its way out did not end in time";
    return StartResult::failed;
}

KavrelSingleInstance::Handover KavrelSingleInstance::forward(const QString &socketPath, const QList<QUrl> &urls,
                                                             std::chrono::milliseconds timeout,
                                                             const QString &activationToken)
{
    Handover handover;
    const QByteArray request = encodeRequest(urls, activationToken);
    if (request.size() > maximumRequestBytes) {
        qCWarning(KavrelDiagnostics::app()) << "request for the running instance is over the length limit";
        return handover;
    }
    // A copy still starting answers nothing until its event loop runs, and then only between the
    // long turns of its start: it is waited for however long its start takes, and so is one
    // that answers others first; `timeout` counts from there.
    KavrelCopyState::Patience patience(socketPath, busyCopyWaitLimit);
    int descriptor = -1;
    do {
        descriptor = connectWithin(socketPath, timeout);
    } while (descriptor < 0 && errno == EAGAIN && patience.isWorthWaitingFor());
    QLocalSocket socket;
    if (descriptor < 0)
        return handover;
    if (!socket.setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        return handover;
    }
    const std::optional<ucred> credentials = peerCredentials(descriptor);
    if (!isSameUser(credentials)) {
        qCWarning(KavrelDiagnostics::app()).noquote()
            << "the single-instance socket" << socketPath << "is held by user" << userOf(credentials) << "- nothing handed over";
        socket.abort();
        handover.outcome = Handover::Outcome::otherUser;
        return handover;
    }
    handover.processId = credentials->pid;
    socket.write(request);
    QDeadlineTimer deadline(timeout);
    // A program that ended meanwhile reads nothing more; what it answered before is still here.
    socket.waitForBytesWritten(int(deadline.remainingTime()));
    for (;;) {
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
            socket.waitForReadyRead(int(deadline.remainingTime()));
        if (socket.canReadLine() || socket.state() != QLocalSocket::ConnectedState || !patience.isWorthWaitingFor())
            break;
        deadline.setRemainingTime(timeout);
    }
    if (socket.canReadLine()) {
        const QByteArray answer = socket.readLine().trimmed();
        handover.outcome = answer == quittingAnswer ? Handover::Outcome::declined : Handover::Outcome::delivered;
    } else {
        // Still connected after its start: the program's event loop does not run (it hangs, or
        // its process is stopped), and nobody can tell whether it ever will. Gone without a word:
        // it ended before it read the request.
        handover.outcome = socket.state() == QLocalSocket::ConnectedState ? Handover::Outcome::unanswered
                                                                          : Handover::Outcome::declined;
    }
    if (handover.outcome == Handover::Outcome::unanswered) {
        // Its answer may come yet: the connection stays open for whoever waits on.
        const int kept = ::fcntl(int(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        auto connection = std::make_shared<QLocalSocket>();
        if (kept >= 0 && connection->setSocketDescriptor(kept))
            handover.connection = std::move(connection);
        else if (kept >= 0)
            ::close(kept);
    }
    return handover;
}

bool KavrelSingleInstance::waitForProcessEnd(qint64 processId, std::chrono::milliseconds limit)
{
    if (processId <= 0)
        return false;
    const auto pid = static_cast<pid_t>(processId);
    const QDeadlineTimer deadline(limit);
#ifdef SYS_pidfd_open
    // A process descriptor turns readable when the process ends, reaped by its parent or not.
    const auto descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor >= 0) {
        pollfd entry{descriptor, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, int(deadline.remainingTime()));
        } while (ready < 0 && errno == EINTR);
        ::close(descriptor);
        return ready > 0;
    }
    if (errno == ESRCH)
        return true;
#endif
    // Without process descriptors (an older kernel) it is asked now and then.
    while (::kill(pid, 0) == 0 || errno == EPERM) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}
