/*
 * Sends live transcript chunks to a translation relay over a single WebSocket and reports
 * previews, completed translations and failures through the event handler set in startSession.
 * Final chunks, and interim chunks that arrive while no ready socket exists, go into a queue that
 * one processPendingChunks task drains at a time. Each request opens the socket on demand (wait
 * for "ready", then send "configure"), sends a turn message and waits on a per-turn continuation.
 * The receive loop resumes that continuation when a matching revision arrives, while a time-out,
 * cancellation, send failure or socket close fails it. Interim text sent while the socket is ready
 * goes out at once with nothing waiting for an answer. closeSocket and resetSession tear down the
 * shared socket, ready flag and pending continuations, and m_isStopping makes socket failures
 * during an intentional close be ignored.
 */
#include "speech/TranslationSocketRequest.h"
#include "speech/TranslationSocketFrames.h"
#include "speech/DeepSeekTranslationService.h"

#include "accounts/KavrelBackendProxyError.h"
#include "accounts/KavrelBackendProxyService.h"
#include "base/KavrelDiagnostics.h"
#include "base/Text.h"
#include "speech/DeepSeekTranslationError.h"
#include "speech/StableBlockTranslation.h"
#include "speech/LegacyTranslationMessages.h"
#include "speech/TranslationTurnKey.h"
#include "base/TaskOutcome.h"
#include "base/Timeout.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// Most lines go to the shared translation log; the queue's own lines to the client's.
const QLoggingCategory &sharedLog()
{
    return KavrelDiagnostics::translation();
}

const QLoggingCategory &queueLog()
{
    return KavrelDiagnostics::deepSeekTranslation();
}

QString newLiveSessionID()
{
    // An uppercase UUID without braces; a new one is made at construction and on every reset, and
    // is sent as the configure message's sessionId.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

using Case = DeepSeekTranslationError::Case;

bool isTranslationError(const std::exception_ptr &error)
{
    // Tells translation errors apart from any other exception by rethrowing and catching by type.
    try {
        std::rethrow_exception(error);
    } catch (const DeepSeekTranslationError &) {
        return true;
    } catch (...) {
    }
    return false;
}

// Errors after which asking again cannot help.
bool isTerminalRequestError(const std::exception_ptr &error)
{
    // Every other translation error case (requestFailed, serverError, invalidResponse, timedOut)
    // counts as worth another attempt for the callers.
    return DeepSeekTranslationError::is(error, Case::authenticationRequired) || DeepSeekTranslationError::is(error, Case::invalidRequest)
        || DeepSeekTranslationError::is(error, Case::alreadyConnected);
}

std::exception_ptr cancelledRequest()
{
    // Waiters failed by a reconnect see a requestFailed translation error wrapping the
    // cancellation, not a bare CancellationError.
    return std::make_exception_ptr(DeepSeekTranslationError::requestFailed(std::make_exception_ptr(CancellationError())));
}

} // namespace

DeepSeekTranslationService::DeepSeekTranslationService(KavrelBackendProxyService *proxyService, QObject *parent)
    : QObject(parent)
    , m_proxyService(proxyService)
    , m_liveSessionID(newLiveSessionID())
{
}

DeepSeekTranslationService::~DeepSeekTranslationService()
{
    // Suspended work wakes on a later turn, finds this object gone and ends.
    m_isStopping = true;
    // m_isStopping is raised first so failures reported while the loops are torn down are ignored,
    // and the handler is cleared so no event reaches the owner during destruction.
    m_eventHandler = nullptr;
    m_processingTask.cancel();
    m_receiveTask.cancel();
    m_keepAliveTask.cancel();
    // The ready wait and every pending turn are failed with a plain CancellationError before the
    // socket is cancelled.
    failReadyIfNeeded(std::make_exception_ptr(CancellationError()));
    failAllPendingTurns(std::make_exception_ptr(CancellationError()));
    if (m_webSocketTask)
        std::exchange(m_webSocketTask, nullptr)->cancel(1001);
}

// ---------------------------------------------------------------------------------------------
// Operations

QCoro::Task<void> DeepSeekTranslationService::startSession(QString sourceLanguageCode, QString sourceLanguageName,
                                                           QString targetLanguageCode, QString targetLanguageName,
                                                           EventHandler eventHandler)
{
    // Only the settings are stored; no socket opens until the first queued request needs one.
    // Codes are trimmed, while names are kept as given.
    m_sourceLanguageCode = Text::trimmed(sourceLanguageCode);
    m_sourceLanguageName = sourceLanguageName;
    m_targetLanguageCode = Text::trimmed(targetLanguageCode);
    m_targetLanguageName = targetLanguageName;
    m_eventHandler = std::move(eventHandler);
    co_return;
}

void DeepSeekTranslationService::enqueueInterimChunk(QString text, QUuid turnID)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return;
    // With a ready socket an interim is sent directly and not awaited: no continuation waits for
    // it, and its preview arrives through the receive loop. The guarded pointer makes a task that
    // runs after destruction do nothing.
    if (m_webSocketTask && m_translationSocketReady) {
        m_queue.countSentAtOnce();
        QPointer<DeepSeekTranslationService> self(this);
        spawnTask([self, trimmed, turnID](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->sendInterimRevisionImmediately(trimmed, turnID);
        });
        return;
    }
    // The untrimmed text is passed on; enqueueChunk trims it again and queues it as non-final.
    enqueueChunk(text, turnID, false);
}

void DeepSeekTranslationService::enqueueFinalChunk(QString text, QUuid turnID)
{
    // Finals always go through the queue, even with a ready socket, because only the queue worker
    // waits for the result, emits completed and adds the turn to the history.
    enqueueChunk(std::move(text), turnID, true);
}

void DeepSeekTranslationService::enqueueChunk(QString text, QUuid turnID, bool isFinal)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return;
    m_queue.add(PendingTranslationChunk{turnID, trimmed, isFinal});
    m_queue.logDiagnosticsIfNeeded(QStringLiteral("enqueue"), m_timings.diagnosticsInterval);

    // Only one worker drains the queue. m_isProcessingQueue is cleared only by that worker when it
    // stops, or by resetSession.
    if (m_isProcessingQueue)
        return;
    m_isProcessingQueue = true;
    QPointer<DeepSeekTranslationService> self(this);
    m_processingTask = spawnTask([self](CancellationToken token) -> QCoro::Task<void> {
        // Start on the next turn, so the handle is stored before the worker looks at it.
        co_await yieldOnce();
        if (!self || token.isCancelled())
            co_return;
        co_await self->processPendingChunks(token);
    });
}

QCoro::Task<void> DeepSeekTranslationService::resetSession()
{
    // m_isStopping is raised before anything else, so the close below is not reported as a socket
    // failure, and it is lowered only at the end. The old worker is cancelled before the queue it
    // reads is reset.
    m_isStopping = true;
    m_processingTask.cancel();
    m_processingTask = {};
    m_queue.reset();
    m_latestTranslationRevisionByTurn.clear();
    m_finalizedTranslationTurnIDs.clear();
    m_isProcessingQueue = false;
    m_recentHistoryTurns.clear();

    // The close code here is 1000, where reconnects and the destructor use 1001.
    closeSocket(std::make_exception_ptr(CancellationError()), 1000);

    m_sourceLanguageName.clear();
    m_targetLanguageName.clear();
    m_sourceLanguageCode.clear();
    m_targetLanguageCode.clear();
    m_eventHandler = nullptr;

    m_isStopping = false;
    // The next socket is configured with this fresh session id.
    m_liveSessionID = newLiveSessionID();
    co_return;
}

void DeepSeekTranslationService::replaceHistory(QList<DeepSeekTranslationHistoryTurn> turns)
{
    // Keeps only the newest maxHistoryTurns entries; with a limit of 8, a list of 12 keeps entries
    // 4 through 11.
    if (turns.size() > maxHistoryTurns)
        turns = turns.mid(turns.size() - maxHistoryTurns);
    m_recentHistoryTurns = std::move(turns);
}

QCoro::Task<QString> DeepSeekTranslationService::translateStableBlock(QString text, QList<DeepSeekTranslationHistoryTurn> history)
{
    // A separate one-shot path: it uses neither the socket nor the queue, passes language names
    // rather than codes, and uses the history it is given rather than m_recentHistoryTurns.
    return StableBlockTranslation::translate(m_proxyService, std::move(text), std::move(history), m_sourceLanguageName,
                                             m_targetLanguageName);
}

// ---------------------------------------------------------------------------------------------
// The queue

QCoro::Task<void> DeepSeekTranslationService::processPendingChunks(CancellationToken token)
{
    QPointer<DeepSeekTranslationService> self(this);
    // A reset cancels the worker and resets the queue itself; a cancelled worker touches
    // nothing, since a newer worker may own the queue by the time it wakes.
    const auto isOwn = [this, &token] { return !token.isCancelled() && m_processingTask.token() == token; };

    // Each pass takes one chunk. A recoverable failure puts the chunk back and pauses, so it is
    // tried again until it succeeds, is dropped or the worker stops.
    while (isOwn()) {
        const std::optional<PendingTranslationChunk> chunk = m_queue.takeNext();
        if (!chunk)
            break;
        const QString key = TranslationTurnKey::fromUuid(chunk->turnID);
        QElapsedTimer elapsed;
        elapsed.start();
        // One call may make up to two attempts, reconnecting in between, before its failure
        // reaches the checks below.
        TaskOutcome<QString> translationOutcome = co_await outcomeOf(requestLiveTranslationWithReconnect(chunk->transcript, chunk->turnID, chunk->isFinal, token));
        std::optional<QString> translation = std::move(translationOutcome.value);
        std::exception_ptr failure = translationOutcome.error;
        // After every await, the service may be gone or a reset may have handed the queue to a
        // newer worker; either way this worker stops without touching state.
        if (!self || !isOwn())
            co_return;

        if (translation) {
            // Latency is recorded in milliseconds; 250,000,000 elapsed nanoseconds are recorded as
            // 250.0.
            m_queue.countCompleted(double(elapsed.nsecsElapsed()) / 1e6);
            if (chunk->isFinal) {
                // Only finals enter the history, capped to the newest maxHistoryTurns as in
                // replaceHistory.
                m_recentHistoryTurns.append(DeepSeekTranslationHistoryTurn{chunk->transcript, *translation});
                if (m_recentHistoryTurns.size() > maxHistoryTurns)
                    m_recentHistoryTurns = m_recentHistoryTurns.mid(m_recentHistoryTurns.size() - maxHistoryTurns);
                emitEvent(DeepSeekTranslationEvent::completed(chunk->turnID, *translation));
            } else {
                emitEvent(DeepSeekTranslationEvent::preview(chunk->turnID, *translation));
            }
            // The event handler may destroy or reset the service, so ownership is checked again
            // before logging.
            if (!self || !isOwn())
                co_return;
            m_queue.logDiagnosticsIfNeeded(QStringLiteral("completed"), m_timings.diagnosticsInterval);
            continue;
        }

        if (isCancellation(failure)) {
            // A cancellation discards the whole queue, not only this chunk.
            m_queue.clear();
            break;
        }
        // A timed-out interim is dropped and counted; a timed-out final falls through to the retry
        // below.
        if (DeepSeekTranslationError::is(failure, Case::timedOut) && !chunk->isFinal) {
            m_queue.countDropped();
            qCWarning(queueLog()).noquote() << QStringLiteral("Dropped stalled interim translation turnId=%1").arg(key);
            m_queue.logDiagnosticsIfNeeded(QStringLiteral("interim-timeout"), m_timings.diagnosticsInterval);
            continue;
        }
        // Errors that are terminal, or are not translation errors at all, end the worker: the
        // queue is cleared and one failed event is sent. For a foreign error, the message comes
        // from wrapping it as requestFailed.
        if (isTerminalRequestError(failure) || !isTranslationError(failure)) {
            m_queue.clear();
            const QString text = isTranslationError(failure)
                ? errorMessage(failure)
                : DeepSeekTranslationError::requestFailed(failure).message();
            emitEvent(DeepSeekTranslationEvent::failed(text));
            if (!self || !isOwn())
                co_return;
            break;
        }
        // requestFailed, serverError, invalidResponse, or a final that timed out.
        m_queue.requeue(*chunk);
        qCWarning(queueLog()).noquote()
            << QStringLiteral("Retrying live translation after recoverable error=%1").arg(errorMessage(failure));
        const std::chrono::milliseconds pause = m_timings.reconnectDelay;
        try {
            co_await sleepFor(pause, token);
        } catch (const CancellationError &) {
            // The loop condition sees it.
        }
        if (!self)
            co_return;
    }

    // A worker that lost ownership leaves the flag and the handle alone, since they now belong to
    // the newer worker.
    if (m_processingTask.token() == token) {
        m_isProcessingQueue = false;
        m_processingTask = {};
    }
}

// ---------------------------------------------------------------------------------------------
// Requests and the socket

QCoro::Task<QString> DeepSeekTranslationService::requestLiveTranslationWithReconnect(QString transcript, QUuid turnID, bool isFinal,
                                                                                     CancellationToken token)
{
    QPointer<DeepSeekTranslationService> self(this);
    for (int attempt = 1;; ++attempt) {
        token.throwIfCancelled();
        std::optional<QString> translation;
        std::exception_ptr failure;
        try {
            // A socket that exists but is not ready is closed first, because
            // establishTranslationSocket does nothing while any socket exists.
            if (!m_webSocketTask || !m_translationSocketReady) {
                closeSocketForReconnect();
                co_await establishTranslationSocket(token);
                if (!self)
                    throw CancellationError();
            }
            translation = co_await requestLiveTranslationWithTimeout(transcript, turnID, isFinal, token);
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancelled request leaves the socket alone: it may already belong to newer work.
        if (!self || token.isCancelled() || isCancellation(failure))
            throw CancellationError();
        if (translation)
            co_return *translation;

        // Any failure closes the socket, so the next attempt, or the next request, reconnects.
        closeSocketForReconnect();
        bool retry = false;
        // A retry happens only on the first attempt: for a final that timed out, or for any error
        // that is neither a time-out nor terminal. A final that times out twice, or an interim
        // that times out once, is rethrown to the worker.
        if (DeepSeekTranslationError::is(failure, Case::timedOut))
            retry = isFinal && attempt == 1;
        else
            retry = attempt == 1 && !isTerminalRequestError(failure);
        if (!retry)
            std::rethrow_exception(failure);
        const std::chrono::milliseconds pause = m_timings.reconnectDelay;
        co_await sleepFor(pause, token);
        if (!self)
            throw CancellationError();
    }
}

QCoro::Task<QNetworkRequest> DeepSeekTranslationService::makeLiveTranslationWebSocketRequest()
{
    return makeTranslationSocketRequest(m_proxyService, QString::fromLatin1(requestPath));
}

QCoro::Task<void> DeepSeekTranslationService::establishTranslationSocket(CancellationToken token)
{
    // Returns at once while any socket exists, ready or not.
    if (m_webSocketTask)
        co_return;
    m_translationSocketReady = false;

    QPointer<DeepSeekTranslationService> self(this);
    const QNetworkRequest request = co_await makeLiveTranslationWebSocketRequest();
    if (!self)
        throw CancellationError();
    token.throwIfCancelled();
    // Checked again after the await, since another request may have opened a socket while this one
    // waited for its network request.
    if (m_webSocketTask)
        co_return;

    const WebSocketTask::Pointer task = WebSocketTask::create(request);
    // The task is stored and both loops started before waiting. This way the receive loop is
    // already running when "ready" arrives, and handleIncomingTextMessage accepts it as coming
    // from the current socket.
    m_webSocketTask = task;
    task->resume();
    m_receiveTask = startReceiveLoop(task);
    m_keepAliveTask = startKeepAliveLoop(task);

    // The relay speaks first: "ready" comes before our "configure".
    std::exception_ptr failure;
    try {
        co_await waitForReadySignal();
        if (!self)
            throw CancellationError();
        token.throwIfCancelled();
        TranslationConfigureMessage configure;
        configure.sessionId = m_liveSessionID;
        configure.sourceLanguage = m_sourceLanguageCode;
        configure.targetLanguage = m_targetLanguageCode;
        // Sending configure completes the setup; no reply to it is awaited.
        const QByteArray json = configure.toJson();
        co_await sendSocketMessage(json);
        if (!self)
            throw CancellationError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // On failure the socket is closed only if it is still the one opened here, or none is set, so
    // a newer socket opened meanwhile survives; the error is then rethrown.
    if (self && (!m_webSocketTask || m_webSocketTask == task))
        closeSocketForReconnect();
    std::rethrow_exception(failure);
}

void DeepSeekTranslationService::closeSocketForReconnect()
{
    // Raising m_isStopping around the close makes the loops' failures during teardown be ignored,
    // while pending turns fail with cancelledRequest.
    m_isStopping = true;
    closeSocket(cancelledRequest(), 1001);
    m_isStopping = false;
}

void DeepSeekTranslationService::closeSocket(std::exception_ptr error, int closeCode)
{
    // Waiters are failed before the loops and the socket go, so each one wakes with the given
    // error; the socket pointer is cleared before cancel is called.
    failReadyIfNeeded(error);
    failAllPendingTurns(error);
    m_receiveTask.cancel();
    m_receiveTask = {};
    m_keepAliveTask.cancel();
    m_keepAliveTask = {};
    if (m_webSocketTask)
        std::exchange(m_webSocketTask, nullptr)->cancel(closeCode);
    m_translationSocketReady = false;
}

QCoro::Task<QString> DeepSeekTranslationService::requestLiveTranslationWithTimeout(QString transcript, QUuid turnID, bool isFinal,
                                                                                   CancellationToken token)
{
    return requestLiveTranslation(std::move(transcript), turnID, isFinal, std::move(token), m_timings.requestTimeout);
}

QCoro::Task<QString> DeepSeekTranslationService::requestLiveTranslation(QString transcript, QUuid turnID, bool isFinal,
                                                                        CancellationToken token, std::chrono::milliseconds timeout)
{
    // Requires a ready socket; the reconnect wrapper opens one first.
    if (!m_webSocketTask || !m_translationSocketReady)
        throw DeepSeekTranslationError::connectionLost();
    token.throwIfCancelled();

    const QString key = TranslationTurnKey::fromUuid(turnID);
    // Only one request per turn may wait; an older one for the same turn is failed with
    // CancellationError and replaced.
    if (const auto stale = m_pendingTurnContinuations.constFind(key); stale != m_pendingTurnContinuations.constEnd())
        failPendingTurn(key, std::make_exception_ptr(CancellationError()), stale->continuation);
    const auto continuation = Continuation<QString>::create();
    m_pendingTurnContinuations.insert(key, PendingTranslationContinuation{continuation, isFinal});
    // Callbacks hold only a weak pointer, and failPendingTurn acts only if the map still holds
    // that same continuation. A late send failure, cancel or time-out therefore cannot fail a
    // newer request for the turn.
    const std::weak_ptr<Continuation<QString>> weak = continuation;

    const QByteArray json = turnMessageJson(key, transcript, isFinal);

    QPointer<DeepSeekTranslationService> self(this);
    // The send runs as its own task so the wait below starts at once; a failed send fails only
    // this turn.
    spawnTask([self, json, key, weak](CancellationToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        std::exception_ptr failure = (co_await outcomeOf(self->sendSocketMessage(json))).error;
        if (self && failure)
            self->failPendingTurn(key, failure, weak.lock());
    });
    const CancellationToken::CallbackId cancelCallback = token.onCancel([self, key, weak] {
        if (self)
            self->failPendingTurn(key, std::make_exception_ptr(CancellationError()), weak.lock());
    });
    // The losing side of the race against the time-out fails only its own request.
    if (timeout.count() > 0) {
        // The timer uses this service as its context, so it does not fire after destruction; a
        // zero or negative timeout sets no timer at all.
        QTimer::singleShot(timeout, this, [this, key, weak] {
            failPendingTurn(key, std::make_exception_ptr(DeepSeekTranslationError::timedOut()), weak.lock());
        });
    }

    // Resolved by the turn's final revision or, for a non-final request, by the first accepted
    // interim revision.
    TaskOutcome<QString> translationOutcome = co_await outcomeOf(Continuation<QString>::wait(continuation));
    std::optional<QString> translation = std::move(translationOutcome.value);
    std::exception_ptr failure = translationOutcome.error;
    // The cancel callback is removed after the wait, whether the wait succeeded or failed.
    token.removeCallback(cancelCallback);
    if (failure)
        std::rethrow_exception(failure);
    co_return *translation;
}

QByteArray DeepSeekTranslationService::turnMessageJson(const QString &key, const QString &transcript, bool isFinal) const
{
    // Carries the turn key, transcript, final flag and source language; the target language was
    // sent earlier in configure.
    TranslationTurnMessage message;
    message.turnId = key;
    message.transcript = transcript;
    message.isFinal = isFinal;
    message.sourceLanguage = m_sourceLanguageCode;
    return message.toJson();
}

QCoro::Task<void> DeepSeekTranslationService::sendInterimRevisionImmediately(QString text, QUuid turnID)
{
    const QString key = TranslationTurnKey::fromUuid(turnID);
    const QByteArray json = turnMessageJson(key, text, false);
    QPointer<DeepSeekTranslationService> self(this);
    // No continuation is registered, so only send failures are seen here; they are counted as
    // dropped and logged, with no retry and no socket close.
    std::exception_ptr failure = (co_await outcomeOf(sendSocketMessage(json))).error;
    if (!self || !failure)
        co_return;
    m_queue.countDropped();
    qCWarning(sharedLog()).noquote() << QStringLiteral("live interim send failed turn=%1 error=%2").arg(key, errorMessage(failure));
}

TaskHandle<void> DeepSeekTranslationService::startReceiveLoop(WebSocketTask::Pointer task)
{
    // Both callbacks carry the socket they were started for, so messages and failures from a
    // replaced socket can be recognised as stale.
    const auto onText = [this, task](QString text) { return handleIncomingTextMessage(std::move(text), task); };
    const auto onFailure = [this, task](std::exception_ptr failure) {
        // Failures during an intentional close are ignored; others are wrapped as requestFailed.
        if (!m_isStopping)
            handleSocketFailure(std::make_exception_ptr(DeepSeekTranslationError::requestFailed(failure)), task);
    };
    return TranslationSocketFrames::startReceiveLoop(this, task, onText, onFailure);
}

TaskHandle<void> DeepSeekTranslationService::startKeepAliveLoop(WebSocketTask::Pointer task)
{
    QPointer<DeepSeekTranslationService> self(this);
    return spawnTask([self, task](CancellationToken token) -> QCoro::Task<void> {
        // Like the queue worker, the loop starts on the next turn, after the returned handle has
        // been stored in m_keepAliveTask.
        co_await yieldOnce();
        if (!self || token.isCancelled())
            co_return;
        co_await self->keepAliveLoop(task, token);
    });
}

QCoro::Task<void> DeepSeekTranslationService::keepAliveLoop(WebSocketTask::Pointer task, CancellationToken token)
{
    QPointer<DeepSeekTranslationService> self(this);
    while (!token.isCancelled()) {
        const std::chrono::milliseconds interval = m_timings.keepAliveInterval;
        try {
            // It sleeps first and then pings, so the first ping goes out one interval after the
            // loop starts.
            co_await sleepFor(interval, token);
        } catch (const CancellationError &) {
        }
        if (!self || token.isCancelled())
            co_return;
        // A socket still opening has nothing to ping; the wait for "ready" bounds the opening.
        if (m_isStopping || task->state() == WebSocketTask::State::suspended
            || task->state() == WebSocketTask::State::connecting)
            continue;
        std::exception_ptr failure = (co_await outcomeOf(task->sendPing(token))).error;
        if (!self)
            co_return;
        // A failed ping that does not come from cancellation goes to handleSocketFailure, which
        // closes the socket only if it is still the current one.
        if (failure && !token.isCancelled() && !isCancellation(failure))
            handleSocketFailure(std::make_exception_ptr(DeepSeekTranslationError::requestFailed(failure)), task);
    }
}

QCoro::Task<void> DeepSeekTranslationService::waitForReadySignal()
{
    if (m_translationSocketReady)
        co_return;
    const std::exception_ptr noReady = std::make_exception_ptr(DeepSeekTranslationError::invalidResponse());
    // Waits up to readyTimeout and fails with invalidResponse if no "ready" arrives, or earlier
    // with whatever error failReadyIfNeeded passes.
    co_await m_readyContinuation.wait(m_timings.readyTimeout, noReady);
}

QCoro::Task<void> DeepSeekTranslationService::sendSocketMessage(QByteArray json)
{
    return TranslationSocketFrames::sendJson(m_webSocketTask, std::move(json));
}

QCoro::Task<void> DeepSeekTranslationService::handleIncomingTextMessage(QString text, WebSocketTask::Pointer task)
{
    const QByteArray bytes = text.toUtf8();
    // Messages from a socket that has since been replaced are logged and dropped.
    if (task != m_webSocketTask) {
        qCDebug(sharedLog()).noquote() << QStringLiteral("ignored message from stale websocket bytes=%1").arg(bytes.size());
        co_return;
    }
    QString summary = text;
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The logged summary is the text on one line, cut to its first 100 characters.
    qCDebug(sharedLog()).noquote() << QStringLiteral("incoming message bytes=%1 summary=%2").arg(bytes.size()).arg(summary.left(100));

    const QString type = TranslationMessageEnvelope::decode(bytes).type;
    if (type == QLatin1String("ready")) {
        qCInfo(sharedLog()).noquote() << QStringLiteral("socket ready session=%1").arg(m_liveSessionID);
        // The flag is set before resuming, so the resumed waiter and any later waitForReadySignal
        // call see the socket as ready.
        m_translationSocketReady = true;
        m_readyContinuation.resume();
        co_return;
    }
    if (type == QLatin1String("translation_revision")) {
        const TranslationRevisionMessage revision = TranslationRevisionMessage::decode(bytes);
        const std::optional<QUuid> turn = TranslationTurnKey::parse(revision.turnId);
        if (!turn) {
            qCWarning(sharedLog()).noquote() << QStringLiteral("ignored revision with invalid turnId=%1").arg(revision.turnId);
            co_return;
        }
        const QString translated = Text::trimmed(revision.text);
        if (translated.isEmpty()) {
            qCWarning(sharedLog()).noquote()
                << QStringLiteral("ignored empty translation revision turn=%1 revision=%2").arg(revision.turnId).arg(revision.revision);
            co_return;
        }
        // Revisions must rise strictly per turn and stop once the turn is final. An unseen turn
        // counts as 0, so with a previous revision of 3, revision 3 is dropped and 4 accepted;
        // nothing is accepted after a final revision.
        const qint64 previous = m_latestTranslationRevisionByTurn.value(revision.turnId, 0);
        const bool finalized = m_finalizedTranslationTurnIDs.contains(revision.turnId);
        if (revision.revision <= previous || finalized) {
            qCWarning(sharedLog()).noquote()
                << QStringLiteral("ignored stale/finalized revision turn=%1 revision=%2 previous=%3 finalized=%4")
                       .arg(revision.turnId)
                       .arg(revision.revision)
                       .arg(previous)
                       .arg(Text::trueOrFalse(finalized));
            co_return;
        }
        m_latestTranslationRevisionByTurn.insert(revision.turnId, revision.revision);
        if (!revision.isFinal) {
            QPointer<DeepSeekTranslationService> self(this);
            // Every accepted interim shows as a preview. The handler may destroy the service,
            // hence the check before touching the pending map.
            emitEvent(DeepSeekTranslationEvent::preview(*turn, translated));
            if (self)
                resumePendingInterimTurnIfNeeded(revision.turnId, translated);
            co_return;
        }
        // The turn is marked final so later revisions are ignored. take removes the waiter; a turn
        // with no waiter yields an empty entry whose null continuation is skipped. No event is
        // emitted here, because the queue worker emits completed.
        m_finalizedTranslationTurnIDs.insert(revision.turnId);
        const PendingTranslationContinuation waiting = m_pendingTurnContinuations.take(revision.turnId);
        if (waiting.continuation)
            waiting.continuation->resume(translated);
        co_return;
    }
    if (type == QLatin1String("error")) {
        // The fallback message stands when the error body cannot be decoded or has no message; the
        // error then leaves this handler as a serverError.
        QString message = QStringLiteral("Unknown translation service error.");
        try {
            if (const std::optional<QString> text = TranslationSocketErrorMessage::decode(bytes).message)
                message = *text;
        } catch (const KavrelError &) {
        }
        qCWarning(sharedLog()).noquote() << QStringLiteral("backend error message=%1").arg(message);
        throw DeepSeekTranslationError::serverError(message);
    }
    // Unknown message types are ignored.
    co_return;
}

void DeepSeekTranslationService::handleSocketFailure(std::exception_ptr error, const WebSocketTask::Pointer &task)
{
    // During an intentional stop, failures are only logged at debug level.
    if (m_isStopping) {
        qCDebug(sharedLog()).noquote() << QStringLiteral("socket failure ignored during intentional stop error=%1").arg(errorMessage(error));
        return;
    }
    qCWarning(sharedLog()).noquote() << QStringLiteral("socket failure error=%1 pendingTurns=%2")
                                            .arg(errorMessage(error))
                                            .arg(m_pendingTurnContinuations.size());
    // The failure is logged even when it comes from a stale socket, but only the current socket is
    // closed.
    if (task != m_webSocketTask)
        return;
    closeSocket(error, 1001);
}

void DeepSeekTranslationService::failReadyIfNeeded(std::exception_ptr error)
{
    m_readyContinuation.fail(std::move(error));
}

void DeepSeekTranslationService::failAllPendingTurns(std::exception_ptr error)
{
    // The map is swapped out before failing, so waiters that resume and start new requests insert
    // into a fresh map rather than the one being iterated.
    const auto waiting = std::exchange(m_pendingTurnContinuations, {});
    for (const PendingTranslationContinuation &pending : waiting)
        pending.continuation->fail(error);
}

void DeepSeekTranslationService::failPendingTurn(const QString &turnID, std::exception_ptr error,
                                                 const Continuation<QString>::Pointer &expected)
{
    const auto waiting = m_pendingTurnContinuations.constFind(turnID);
    // Acts only when the map still holds this exact continuation; an expired weak pointer arrives
    // as null and does nothing.
    if (!expected || waiting == m_pendingTurnContinuations.constEnd() || waiting->continuation != expected)
        return;
    m_pendingTurnContinuations.remove(turnID);
    expected->fail(std::move(error));
}

void DeepSeekTranslationService::resumePendingInterimTurnIfNeeded(const QString &turnID, const QString &text)
{
    const auto waiting = m_pendingTurnContinuations.constFind(turnID);
    // Only requests that did not ask for a final revision finish on an interim; final requests
    // keep waiting.
    if (waiting == m_pendingTurnContinuations.constEnd() || waiting->expectsFinalRevision)
        return;
    const Continuation<QString>::Pointer continuation = waiting->continuation;
    m_pendingTurnContinuations.remove(turnID);
    continuation->resume(text);
}

void DeepSeekTranslationService::emitEvent(const DeepSeekTranslationEvent &event)
{
    // The handler is copied first, so it can reset or replace m_eventHandler while running without
    // destroying the callable in use.
    const EventHandler handler = m_eventHandler;
    if (handler)
        handler(event);
}
