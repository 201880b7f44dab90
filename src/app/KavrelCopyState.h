#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <chrono>

// What the running copy of the program tells the starts that wait on it, in a file beside its
// instance socket (as private as the socket's folder): whether it is still starting, how many
// requests it has answered, and its process. A copy answers only from its event loop, and its
// start goes on in the loop's first turns (its windows shown and painted, seconds of work on a
// busy machine): it says it is starting, a lock on the file, from before it listens until the
// loop keeps up. A start reads the file to tell a copy that is starting, or busy answering the
// starts before it, from one that hangs.
//
// The copy's side lives on the thread of its instance socket; reading is a plain call.
class KavrelCopyState final
{
public:
    // How often the copy looks whether its event loop keeps up, and for how many ticks in a row
    // it must (a second) before the copy counts as started.
    static constexpr std::chrono::milliseconds startTick{100};
    static constexpr int startTicksOnTime = 10;

    // The copy's side, made before it listens: it is starting from now until its event loop
    // keeps up, and has answered nobody yet.
    explicit KavrelCopyState(const QString &socketPath);
    ~KavrelCopyState();
    KavrelCopyState(const KavrelCopyState &) = delete;
    KavrelCopyState &operator=(const KavrelCopyState &) = delete;

    // The copy has not started after all (it could not listen).
    void finishStarting();
    void countAnswer();

    struct Reading
    {
        bool starting = false;
        quint64 answers = 0;
        qint64 processId = 0;
    };
    static Reading read(const QString &socketPath);

    // A start's patience with the copy that took its request and has not answered it in time: it
    // waits on while the copy is starting, while it answers others (a burst of starts came
    // before this one), and for one more wait after its start. A copy is called hung only when,
    // after its start, it answered nobody for a whole wait; one whose process is stopped, or that
    // keeps the start waiting past `limit`, is not waited for.
    class Patience final
    {
    public:
        Patience(QString socketPath, std::chrono::milliseconds limit);
        bool isWorthWaitingFor();

    private:
        QString m_socketPath;
        QDeadlineTimer m_limit;
        quint64 m_answers = 0;
        bool m_wasStarting = false;
        bool m_toldStarting = false;
    };

private:
    void write();

    int m_file = -1;
    bool m_starting = false;
    quint64 m_answers = 0;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    int m_ticksOnTime = 0;
};
