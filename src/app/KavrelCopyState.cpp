/*
 * The running copy keeps a small state file beside its socket, and waiting starts read that file
 * to judge whether the copy is worth waiting for. While it starts, the copy holds an exclusive
 * non-blocking flock on the file. After each answer it writes a fixed-size record of its answer
 * count and process id at offset 0. A 100 ms timer drops the lock once ten ticks in a row arrive
 * on time. A start builds Patience first to take a baseline reading, then calls isWorthWaitingFor
 * after each failed wait.
 */
#include "app/KavrelCopyState.h"

#include "base/KavrelDiagnostics.h"
#include "platform/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString stateFilePath(const QString &socketPath)
{
    return socketPath + QStringLiteral(".state");
}

// What the file holds: the answers given, then the process.
struct Written
{
    quint64 answers = 0;
    qint64 processId = 0;
};

// A process stopped by a signal (or a debugger) goes on with nothing until it is continued.
bool isStopped(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (processId <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state follows the command name, which is in parentheses and may hold any character.
    const qsizetype nameEnd = line.lastIndexOf(')');
    // The last ')' is used, so a name holding ')' still works: in "12 (a)b) T", the state is two
    // bytes after it. A short line gives '?', which counts as not stopped.
    const char state = nameEnd >= 0 && nameEnd + 2 < line.size() ? line.at(nameEnd + 2) : '?';
    return state == 'T' || state == 't';
}

} // namespace

KavrelCopyState::KavrelCopyState(const QString &socketPath)
    : m_file(PrivateFiles::open(stateFilePath(socketPath), O_RDWR | O_NOFOLLOW))
{
    // If the open or the lock fails, the copy never counts as starting, so readers see no lock and
    // do not wait for its start.
    m_starting = m_file >= 0 && ::flock(m_file, LOCK_EX | LOCK_NB) == 0;
    write();
    m_tick.setInterval(startTick);
    m_sinceTick.start();
    QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] {
        // A tick counts as on time when at most 200 ms passed since the last one. One late tick
        // resets the run to zero.
        m_ticksOnTime = m_sinceTick.restart() <= 2 * startTick.count() ? m_ticksOnTime + 1 : 0;
        if (m_ticksOnTime >= startTicksOnTime)
            finishStarting();
    });
    if (m_starting)
        m_tick.start();
}

KavrelCopyState::~KavrelCopyState()
{
    if (m_file >= 0)
        ::close(m_file);
}

void KavrelCopyState::finishStarting()
{
    m_tick.stop();
    // The exchange makes sure the lock is released at most once, whether the timer or a caller
    // gets here first.
    if (std::exchange(m_starting, false))
        ::flock(m_file, LOCK_UN);
}

void KavrelCopyState::countAnswer()
{
    ++m_answers;
    write();
}

void KavrelCopyState::write()
{
    const Written written{m_answers, qint64(::getpid())};
    if (m_file >= 0)
        (void)!::pwrite(m_file, &written, sizeof written, 0);
}

KavrelCopyState::Reading KavrelCopyState::read(const QString &socketPath)
{
    Reading reading;
    const int file = ::open(QFile::encodeName(stateFilePath(socketPath)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return reading;
    // A shared lock fails with EWOULDBLOCK only while the exclusive lock is held. Any other error
    // reads as not starting. A shared lock that is taken is released by the close below.
    reading.starting = ::flock(file, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    Written written;
    // A short read leaves the zeros in place. Process id 0 is never taken as stopped.
    if (::pread(file, &written, sizeof written, 0) == ssize_t(sizeof written)) {
        reading.answers = written.answers;
        reading.processId = written.processId;
    }
    ::close(file);
    return reading;
}

KavrelCopyState::Patience::Patience(QString socketPath, std::chrono::milliseconds limit)
    : m_socketPath(std::move(socketPath))
    , m_limit(limit)
{
    const Reading reading = read(m_socketPath);
    m_answers = reading.answers;
    m_wasStarting = reading.starting;
}

bool KavrelCopyState::Patience::isWorthWaitingFor()
{
    const Reading reading = read(m_socketPath);
    if (m_limit.hasExpired() || isStopped(reading.processId))
        return false;
    if (reading.starting) {
        if (!std::exchange(m_toldStarting, true))
            qCInfo(KavrelDiagnostics::app()) << "the running copy is still starting; waiting for it";
        m_wasStarting = true;
        return true;
    }
    if (reading.answers != m_answers) {
        m_answers = reading.answers;
        return true;
    }
    // Once the start is over with the count unchanged, this allows one more wait; the next
    // unchanged reading gives false.
    return std::exchange(m_wasStarting, false);
}
