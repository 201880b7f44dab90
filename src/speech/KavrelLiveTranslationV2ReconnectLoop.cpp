/*
 * Keeps trying to connect the host in one background task until a connection succeeds, the host is
 * stopping or the loop is cancelled. Each attempt follows a pause taken from m_delays by the
 * number of failures so far. Cancellation, authentication and invalid-request errors end the loop,
 * and the latter two are reported through giveUp unless the loop was cancelled. start does nothing
 * while a loop task is stored, and the task clears that handle at its end only if the handle is
 * still its own.
 */
#include "speech/KavrelLiveTranslationV2ReconnectLoop.h"

#include "base/KavrelDiagnostics.h"
#include "base/TaskOutcome.h"
#include "speech/DeepSeekTranslationError.h"

#include <QPointer>

#include <algorithm>

namespace {

const QLoggingCategory &reconnectLog()
{
    return KavrelDiagnostics::translationV2();
}

bool isTerminalConnectionError(const std::exception_ptr &error)
{
    // Retrying cannot help with these errors, so they end the loop instead of counting as
    // failures.
    return isCancellation(error) || DeepSeekTranslationError::is(error, DeepSeekTranslationError::Case::authenticationRequired)
        || DeepSeekTranslationError::is(error, DeepSeekTranslationError::Case::invalidRequest);
}

} // namespace

KavrelLiveTranslationV2ReconnectLoop::KavrelLiveTranslationV2ReconnectLoop(Host host)
    : m_host(std::move(host))
{
}

KavrelLiveTranslationV2ReconnectLoop::~KavrelLiveTranslationV2ReconnectLoop()
{
    m_task.cancel();
}

void KavrelLiveTranslationV2ReconnectLoop::start()
{
    if (m_task.isValid())
        return;
    QPointer<KavrelLiveTranslationV2ReconnectLoop> self(this);
    TaskHandle<void> loop = spawnTask([self](CancellationToken token) -> QCoro::Task<void> {
        co_await yieldOnce();
        if (!self)
            co_return;
        co_await self->run(token);
    });
    if (!loop.isFinished())
        m_task = loop;
}

void KavrelLiveTranslationV2ReconnectLoop::cancel()
{
    m_task.cancel();
    m_task = {};
}

std::chrono::milliseconds KavrelLiveTranslationV2ReconnectLoop::pauseFor(int failures) const
{
    // Clamps to the last delay, so with four delays, failure counts 0 to 3 index directly and 7
    // uses index 3. m_delays must not be empty.
    return m_delays[std::size_t(std::min(failures, int(m_delays.size()) - 1))];
}

QCoro::Task<void> KavrelLiveTranslationV2ReconnectLoop::run(CancellationToken token)
{
    QPointer<KavrelLiveTranslationV2ReconnectLoop> self(this);
    int failedAttempts = 0;

    if (!token.isCancelled() && !m_host.isStopping()) {
        // A cancelled pause is seen by the checks after it.
        const std::chrono::milliseconds firstPause = pauseFor(failedAttempts);
        // The first attempt also waits, using the delay for zero failures.
        co_await outcomeOf(sleepFor(firstPause, token));
        if (!self)
            co_return;

        while (!token.isCancelled() && !m_host.isStopping()) {
            // Only the error matters: a connect that returns normally ends the loop.
            std::exception_ptr failure = (co_await outcomeOf(m_host.connect(token))).error;
            if (!self)
                co_return;
            if (!failure)
                break;
            if (isTerminalConnectionError(failure)) {
                const QString description = errorMessage(failure);
                qCWarning(reconnectLog()).noquote()
                    << QStringLiteral("v2 connection stopped after non-recoverable error=%1").arg(description);
                // A loop cancelled by a reset belongs to a session that is over; a session
                // started since then has a handler of its own that must not hear of it.
                if (token.isCancelled())
                    break;
                // giveUp may destroy the loop, hence the check before anything else runs.
                m_host.giveUp(description);
                if (!self)
                    co_return;
                break;
            }
            ++failedAttempts;
            qCWarning(reconnectLog()).noquote()
                << QStringLiteral("v2 reconnect failed attempt=%1 error=%2").arg(failedAttempts).arg(errorMessage(failure));
            // Stops before pausing if a reset or shutdown came while connect was running.
            if (token.isCancelled() || m_host.isStopping())
                break;
            const std::chrono::milliseconds pause = pauseFor(failedAttempts);
            co_await outcomeOf(sleepFor(pause, token));
            if (!self)
                co_return;
        }
    }

    // Only this loop's own handle: a reset may have replaced it with a newer loop meanwhile.
    if (m_task.token() == token)
        m_task = {};
}
