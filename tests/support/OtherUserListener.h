#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Someone else on a shared machine, listening first on a local socket name: a child process
// that takes another uid (and gid) before it listens. It answers every connection "ok", as a
// running copy of the program would, and reports what each one sent. Taking another uid needs
// root, which CI has; elsewhere start() says so and the test skips.
class OtherUserListener final
{
public:
    // The uid the listener runs as: nobody's.
    static constexpr uid_t uid = 65534;

    OtherUserListener() = default;
    ~OtherUserListener(); // ends the child
    OtherUserListener(const OtherUserListener &) = delete;
    OtherUserListener &operator=(const OtherUserListener &) = delete;

    // Whether this process may take another uid.
    static bool canTakeAnotherUser();
    // Listens at the path, its folder already reachable by that uid; false when it could not.
    bool start(const QString &path);
    // How many connections it took, and everything they sent, so far.
    int connections();
    QByteArray received();

private:
    void collect();

    pid_t m_child = -1;
    int m_reports = -1;
    QByteArray m_received;
};
