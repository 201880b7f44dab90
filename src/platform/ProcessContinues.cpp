/*
 * Keeps SIGCONT blocked so that it stays pending for a signalfd. A QSocketNotifier on the
 * application reads that descriptor as the main thread's event loop runs and stores the monotonic
 * time of the continue in continuedAt. keepForTheMainThread must come before threads start. watch
 * then opens the descriptor once, and take reads any continue still pending before handing out the
 * stored time and clearing it.
 */
#include "platform/ProcessContinues.h"

#include "base/KavrelDiagnostics.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <utility>

namespace {

sigset_t continueSignal()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGCONT);
    return signals;
}

// A program started from here knows nothing of this arrangement.
void giveTheSignalBack()
{
    const sigset_t signals = continueSignal();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// The signalfd, -1 until watch opens it; nothing here closes it.
int continues = -1;
QPointer<QSocketNotifier> continuesNotifier;
qint64 continuedAt = 0;

// Reads every continue pending; whether there was one.
bool readContinues()
{
    bool any = false;
    signalfd_siginfo info{};
    while (::read(continues, &info, sizeof info) == ssize_t(sizeof info))
        any = true;
    return any;
}

} // namespace

void ProcessContinues::keepForTheMainThread()
{
    static bool kept = false;
    if (kept)
        return;
    kept = true;
    const sigset_t signals = continueSignal();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Only the child handler: the forked process unblocks SIGCONT for whatever it goes on to run.
    pthread_atfork(nullptr, nullptr, giveTheSignalBack);
}

void ProcessContinues::watch()
{
    if (!QCoreApplication::instance() || continuesNotifier)
        return;
    if (continues < 0) {
        // Late, where main() did not: a thread started before may still take a continue.
        keepForTheMainThread();
        const sigset_t signals = continueSignal();
        continues = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (continues < 0) {
            qCWarning(KavrelDiagnostics::app()) << "continues after a stop are not watched:" << qt_error_string(errno);
            return;
        }
    }
    // Parented to the application: when that is destroyed the QPointer clears, and a later watch
    // reuses the descriptor already open.
    continuesNotifier = new QSocketNotifier(continues, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(continuesNotifier, &QSocketNotifier::activated, continuesNotifier, [] {
        if (readContinues())
            continuedAt = monotonicMs();
    });
}

qint64 ProcessContinues::take()
{
    if (continues >= 0 && readContinues())
        continuedAt = monotonicMs();
    return std::exchange(continuedAt, 0);
}

qint64 ProcessContinues::monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250000000 ns give 5250 ms.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
