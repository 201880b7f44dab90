#include "support/OtherUserListener.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each connection is reported as one byte 'C' followed by what it sent, each run of bytes as
// 'D', a length byte and the bytes.
constexpr char connectionMark = 'C';
constexpr char dataMark = 'D';

// The child: nothing but system calls after fork(), as the parent has threads.
[[noreturn]] void listenAsAnotherUser(const sockaddr_un &address, int ready, int reports)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(OtherUserListener::uid) != 0 || ::setuid(OtherUserListener::uid) != 0)
        ::_exit(2);
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(server, 16) != 0)
        ::_exit(3);
    const char up = 'R';
    if (::write(ready, &up, 1) != 1)
        ::_exit(4);
    ::close(ready);
    for (;;) {
        const int connection = ::accept(server, nullptr, nullptr);
        if (connection < 0)
            continue;
        (void)!::write(reports, &connectionMark, 1);
        // Reads until the line ends (or the peer goes), as the program does, then answers.
        char buffer[200];
        bool lineEnded = false;
        while (!lineEnded) {
            const ssize_t count = ::read(connection, buffer + 2, sizeof(buffer) - 2);
            if (count <= 0)
                break;
            buffer[0] = dataMark;
            buffer[1] = char(count);
            (void)!::write(reports, buffer, std::size_t(count) + 2);
            lineEnded = std::memchr(buffer + 2, '\n', std::size_t(count)) != nullptr;
        }
        (void)!::write(connection, "ok\n", 3);
        ::close(connection);
    }
}

} // namespace

OtherUserListener::~OtherUserListener()
{
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
    }
    if (m_reports >= 0)
        ::close(m_reports);
}

bool OtherUserListener::canTakeAnotherUser()
{
    return ::geteuid() == 0;
}

bool OtherUserListener::start(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_child > 0 || !canTakeAnotherUser() || std::size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    int ready[2];
    int reports[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(reports, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return false;
    }
    m_child = ::fork();
    if (m_child == 0) {
        ::close(ready[0]);
        ::close(reports[0]);
        listenAsAnotherUser(address, ready[1], reports[1]);
    }
    ::close(ready[1]);
    ::close(reports[1]);
    m_reports = reports[0];
    ::fcntl(m_reports, F_SETFL, O_NONBLOCK);
    char up = 0;
    pollfd entry{ready[0], POLLIN, 0};
    const bool listening = m_child > 0 && ::poll(&entry, 1, 10000) == 1 && ::read(ready[0], &up, 1) == 1 && up == 'R';
    ::close(ready[0]);
    return listening;
}

void OtherUserListener::collect()
{
    char buffer[4096];
    ssize_t count = 0;
    while ((count = ::read(m_reports, buffer, sizeof buffer)) > 0)
        m_received.append(buffer, count);
}

int OtherUserListener::connections()
{
    collect();
    // Counted from the marks, data skipped by its length.
    int connections = 0;
    for (qsizetype at = 0; at < m_received.size();) {
        if (m_received.at(at) == connectionMark) {
            ++connections;
            ++at;
        } else {
            at += 2 + (at + 1 < m_received.size() ? quint8(m_received.at(at + 1)) : 0);
        }
    }
    return connections;
}

QByteArray OtherUserListener::received()
{
    collect();
    QByteArray data;
    for (qsizetype at = 0; at < m_received.size();) {
        if (m_received.at(at) == connectionMark) {
            ++at;
            continue;
        }
        const int length = at + 1 < m_received.size() ? quint8(m_received.at(at + 1)) : 0;
        data.append(m_received.mid(at + 2, length));
        at += 2 + length;
    }
    return data;
}
