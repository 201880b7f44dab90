#pragma once

// The single-instance tests' first copy of the program and second start: a start talks to a
// copy in a process of its own (this executable in the role "first-copy"), as main() makes both.

#include "app/KavrelGracefulQuit.h"
#include "app/KavrelSingleInstance.h"
#include "base/Async.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <future>
#include <memory>

namespace FirstCopyProcess {

template<typename T>
inline bool isReady(std::future<T> &future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

inline const QString firstCopyRole = QStringLiteral("first-copy");

inline void announce(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The child: the first copy of the program, as main() makes its instance socket and its
// settings. With a stop time it quits at once, its session taking that long to stop; it lets
// its settings go last, a moment after its socket, as the program does. Held, the rest of its
// start (all main() does before the event loop runs) lasts until a line comes on its input.
inline int runFirstCopy(const QStringList &arguments)
{
    const QString socketPath = arguments.value(1);
    const QString settingsPath = arguments.value(2);
    const int stopMilliseconds = arguments.value(3).toInt();
    const bool held = arguments.value(4) == QLatin1String("held");
    auto defaults = std::make_unique<UserDefaults>(settingsPath);
    auto instance = std::make_unique<KavrelSingleInstance>(socketPath);
    if (instance->listen() != KavrelSingleInstance::ListenResult::listening || defaults->isHeldByAnotherProcess())
        return 2;
    QObject::connect(instance.get(), &KavrelSingleInstance::reopenRequested, [] { announce("reopen"); });
    QObject::connect(instance.get(), &KavrelSingleInstance::urlsReceived, [](const QList<QUrl> &urls) {
        for (const QUrl &url : urls)
            announce(("url " + url.toEncoded()).constData());
    });
    if (held) {
        announce("ready");
        char line[16];
        if (!std::fgets(line, sizeof line, stdin))
            return 3;
    }
    KavrelGracefulQuit quit([stopMilliseconds]() -> QCoro::Task<void> {
        co_await sleepFor(std::chrono::milliseconds(stopMilliseconds), CancellationToken());
    });
    QObject::connect(&quit, &KavrelGracefulQuit::started, instance.get(), &KavrelSingleInstance::setQuitting);
    QObject::connect(&quit, &KavrelGracefulQuit::started, defaults.get(), &UserDefaults::announceRelease);
    if (stopMilliseconds >= 0)
        quit.requestQuit();
    if (!held)
        announce("ready");
    const int status = QCoreApplication::exec();
    instance.reset();
    QThread::msleep(300);
    defaults.reset();
    return status;
}

// What main() does before it makes anything else: "handed over", "unanswered <pid>" (a copy took
// the request and said nothing), "notice" (the settings are held: the already-running notice
// shows) or "runs". A start that could hand nothing over goes on to the settings.
inline QString startAsTheProgramDoes(const QString &socketPath, const QString &settingsPath, std::chrono::milliseconds limit)
{
    KavrelSingleInstance instance(socketPath);
    switch (instance.start({}, limit)) {
    case KavrelSingleInstance::StartResult::handedOver:
        return QStringLiteral("handed over");
    case KavrelSingleInstance::StartResult::failed:
        break;
    case KavrelSingleInstance::StartResult::unanswered:
        return QStringLiteral("unanswered %1").arg(instance.unansweredProcessId());
    case KavrelSingleInstance::StartResult::run:
        break;
    }
    UserDefaults::waitForAnnouncedRelease(settingsPath, limit);
    const UserDefaults defaults(settingsPath);
    return defaults.isHeldByAnotherProcess() ? QStringLiteral("notice") : QStringLiteral("runs");
}

} // namespace FirstCopyProcess
