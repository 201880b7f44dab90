#include "speech/DeepgramLiveTranscriptionService.h"

#include "accounts/KavrelBackendProxyError.h"
#include "accounts/KavrelBackendProxyService.h"
#include "base/KavrelDiagnostics.h"
#include "base/KavrelError.h"
#include "speech/DeepgramMessages.h"
#include "speech/DeepgramLiveTranscriptionError.h"
#include "speech/DeepgramWebSocketOpenError.h"
#include "speech/DeepgramWebSocketOpenObserver.h"
#include "base/TaskOutcome.h"
#include "platform/WebSocketError.h"

#include <QTimer>
#include <QElapsedTimer>
#include <QStringConverter>
#include <QStringList>

#include <coroutine>
#include <utility>

using namespace std::chrono_literals;

namespace {

// A send refused because the connection has ended or is ending (lost, closed by the server, or
// no longer open): the receive loop hears of that same end.
bool isEndingConnection(const std::exception_ptr &failure)
{
    // The exception is rethrown only to inspect its type; a WebSocketError of any other kind, or
    // any other exception type, returns false.
    try {
        std::rethrow_exception(failure);
    } catch (const WebSocketError &error) {
        return error.kind() == WebSocketError::Kind::notConnected || error.kind() == WebSocketError::Kind::connectionLost
               || error.kind() == WebSocketError::Kind::closed;
    } catch (...) {
        return false;
    }
}

// These go out as text messages: keepAliveFrame on each keep-alive interval, and finalizeFrame
// then closeStreamFrame near the end of stopSequence.
const QString keepAliveFrame = QStringLiteral("{\"type\":\"KeepAlive\"}");
const QString finalizeFrame = QStringLiteral("{\"type\":\"Finalize\"}");
const QString closeStreamFrame = QStringLiteral("{\"type\":\"CloseStream\"}");

const QLoggingCategory &transcriptionLog()
{
    return KavrelDiagnostics::deepgramLiveTranscription();
}

// A missing transcript becomes an empty string, so callers only need to test isEmpty().
QString trimmed(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

const char *boolText(bool value)
{
    return value ? "true" : "false";
}

// A strict UTF-8 decoding: nothing for bytes that are not UTF-8.
std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless means each frame is decoded on its own, and nothing is carried over from one call
    // to the next.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // A single invalid byte rejects the whole frame, and receiveLoop then skips that frame instead
    // of passing replacement characters to the handlers.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// The stop sequence waiting for the send under way.
struct DeepgramLiveTranscriptionService::DrainWaiter
{
    // This is one-shot: once it is set, later waits complete at once and later calls to resume()
    // do nothing.
    bool done = false;
    // This is the coroutine suspended in Awaiter, and it stays null until something actually
    // waits.
    std::coroutine_handle<> handle;

    // Both a finished send and the stop deadline call this, and the done guard turns whichever
    // comes second into a no-op. std::exchange clears the handle, so it is handed to resumeLater
    // only once.
    void resume()
    {
        if (done)
            return;
        done = true;
        if (handle)
            kavrel::detail::resumeLater(std::exchange(handle, {}));
    }

    struct Awaiter
    {
        std::shared_ptr<DrainWaiter> waiter;
        // If resume() already ran, co_await does not suspend at all.
        bool await_ready() const noexcept { return waiter->done; }
        // A single handle is stored, so one coroutine waits on a given DrainWaiter at a time.
        void await_suspend(std::coroutine_handle<> h) { waiter->handle = h; }
        void await_resume() const {}
    };
};

// proxyService may be null; in that case makeRequest() throws invalidRequest. The open observer is
// a child of this object and is destroyed with it.
DeepgramLiveTranscriptionService::DeepgramLiveTranscriptionService(KavrelBackendProxyService *proxyService,
                                                                   QObject *parent)
    : QObject(parent)
    , m_proxyService(proxyService)
    , m_webSocketOpenObserver(new DeepgramWebSocketOpenObserver(this))
{
}

// All three loops and the pending reconnect pause are cancelled, and any socket is closed with
// goingAwayCloseCode. A stop sequence still waiting on the drain waiter is released here rather
// than being left to its deadline.
DeepgramLiveTranscriptionService::~DeepgramLiveTranscriptionService()
{
    m_connectionCancellation.cancel();
    m_receiveTask.cancel();
    m_keepAliveTask.cancel();
    m_audioSendLoopTask.cancel();
    if (m_webSocketTask)
        m_webSocketTask->cancel(goingAwayCloseCode);
    if (m_audioSendsDrainedContinuation)
        std::exchange(m_audioSendsDrainedContinuation, nullptr)->resume();
}

// ---------------------------------------------------------------------------------------------
// Connecting

QCoro::Task<void> DeepgramLiveTranscriptionService::connect(QString sourceLanguageCode, bool diarize, bool utterances,
                                                            EventHandler eventHandler, ErrorHandler errorHandler)
{
    qCInfo(KavrelDiagnostics::transcription()).noquote()
        << QStringLiteral("connect requested language=%1 diarize=%2 utterances=%3")
               .arg(sourceLanguageCode, QLatin1String(boolText(diarize)), QLatin1String(boolText(utterances)));

    // Only one socket may exist at a time, counting one that is still opening. A second connect
    // throws before any handler or option is replaced.
    if (m_webSocketTask) {
        qCCritical(KavrelDiagnostics::transcription()) << "connect rejected: websocket already exists";
        throw DeepgramLiveTranscriptionError::alreadyConnected();
    }

    m_eventHandler = std::move(eventHandler);
    m_errorHandler = std::move(errorHandler);
    m_isStopping = false;
    m_didReportStreamingError = false;
    // A fresh generation makes every loop and open started for an earlier connection stale.
    m_connectionGeneration = QUuid::createUuid();
    // A reconnection of the previous connection that is still pausing ends now.
    m_connectionCancellation.cancel();
    // A cancelled token stays cancelled, so a new one is needed before reconnect pauses can use
    // it.
    m_connectionCancellation = CancellationToken();
    m_currentSourceLanguageCode = sourceLanguageCode;
    m_currentDiarize = diarize;
    m_currentUtterances = utterances;
    m_reconnectAttemptCount = 0;
    resetDiagnostics();

    // The members can change while the open is awaited, so the generation is kept locally for the
    // check that follows.
    const QUuid generation = m_connectionGeneration;
    QPointer<DeepgramLiveTranscriptionService> self(this);
    // outcomeOf captures the exception, so the state can be cleaned up before the same exception
    // is rethrown to the caller.
    std::exception_ptr failure = (co_await outcomeOf(openWebSocket())).error;
    if (failure) {
        // A stop or a newer connect during the open owns the state now; leave it alone.
        if (self && m_connectionGeneration == generation)
            cleanup(false);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<QNetworkRequest> DeepgramLiveTranscriptionService::makeRequest(QString sourceLanguageCode, bool diarize,
                                                                           bool utterances)
{
    // Without a proxy service no request can be built.
    if (!m_proxyService)
        throw DeepgramLiveTranscriptionError::invalidRequest();
    const auto items = queryItems(sourceLanguageCode, diarize, utterances);
    KavrelBackendProxyService *proxy = m_proxyService.data();
    try {
        QNetworkRequest request = co_await proxy->makeWebSocketRequest(QString::fromLatin1(path), items);
        co_return request;
    } catch (const KavrelBackendProxyError &error) {
        // Each proxy failure is mapped onto the matching transcription error, and a server error
        // keeps the proxy's message.
        switch (error.errorCase()) {
        case KavrelBackendProxyError::Case::invalidBackendBaseURL:
        case KavrelBackendProxyError::Case::invalidRequest:
            throw DeepgramLiveTranscriptionError::invalidRequest();
        case KavrelBackendProxyError::Case::authenticationRequired:
            throw DeepgramLiveTranscriptionError::authenticationRequired();
        case KavrelBackendProxyError::Case::serverError:
        case KavrelBackendProxyError::Case::invalidResponse:
            throw DeepgramLiveTranscriptionError::serverError(error.message());
        }
        // A case not listed above rethrows the original proxy error unchanged.
        throw;
    }
}

QList<QPair<QString, QString>> DeepgramLiveTranscriptionService::queryItems(const QString &sourceLanguageCode,
                                                                            bool diarize, bool utterances)
{
    // diarize and utterances are sent as the literal strings "true" or "false". The sample rate
    // comes from the same sampleRate constant that the latency diagnostics use.
    const QString diarizeText = QLatin1String(boolText(diarize));
    const QString utterancesText = QLatin1String(boolText(utterances));
    return {
        {QStringLiteral("model"), QStringLiteral("nova-3")},
        {QStringLiteral("language"), sourceLanguageCode},
        {QStringLiteral("encoding"), QStringLiteral("linear16")},
        {QStringLiteral("sample_rate"), QString::number(sampleRate)},
        {QStringLiteral("channels"), QStringLiteral("1")},
        {QStringLiteral("interim_results"), QStringLiteral("true")},
        {QStringLiteral("punctuate"), QStringLiteral("true")},
        {QStringLiteral("smart_format"), QStringLiteral("true")},
        {QStringLiteral("diarize"), diarizeText},
        {QStringLiteral("utterances"), utterancesText},
        {QStringLiteral("vad_events"), QStringLiteral("true")},
        {QStringLiteral("endpointing"), QStringLiteral("300")},
        {QStringLiteral("utterance_end_ms"), QStringLiteral("1000")},
    };
}

QCoro::Task<void> DeepgramLiveTranscriptionService::openWebSocket()
{
    QPointer<DeepgramLiveTranscriptionService> self(this);
    // The generation this open belongs to. A stop, a reported error or another connect while
    // the request is being built makes it stale, and a stale open must not install a socket.
    const QUuid generation = m_connectionGeneration;
    // The options are read from the members, so a reconnect reopens with exactly the settings
    // given to the last connect().
    const QString language = m_currentSourceLanguageCode;
    const bool diarize = m_currentDiarize;
    const bool utterances = m_currentUtterances;

    QNetworkRequest request = co_await makeRequest(language, diarize, utterances);
    // This check also catches another open that installed its socket while this request was being
    // built.
    if (!self || m_connectionGeneration != generation || m_isStopping || m_webSocketTask)
        throw CancellationError();

    // Signals are routed to the shared observer by task identifier. The connections use the
    // observer as their context object, so they are dropped along with it.
    const WebSocketTask::Pointer task = WebSocketTask::create(request);
    const int identifier = task->taskIdentifier();
    DeepgramWebSocketOpenObserver *observer = m_webSocketOpenObserver;
    QObject::connect(task.get(), &WebSocketTask::opened, observer, [observer, identifier] { observer->didOpen(identifier); });
    QObject::connect(task.get(), &WebSocketTask::closed, observer,
                     [observer, identifier](int code, const QString &reason) {
                         observer->didClose(identifier, code, reason);
                     });
    QObject::connect(task.get(), &WebSocketTask::failed, observer, [observer, identifier](const WebSocketError &error) {
        observer->didCompleteWithError(identifier, std::make_exception_ptr(error));
    });

    // The identifier is prepared before the task is resumed, so the observer already knows it by
    // the time the task can emit anything.
    observer->prepare(identifier);
    // The socket is installed before it opens. That lets sendAudio() queue chunks during the
    // upgrade, since it only requires a socket to exist.
    m_webSocketTask = task;
    task->resume();

    // This wait ends on opened, closed, failed, a cancellation delivered through cancelSocket(),
    // or the open timeout.
    std::exception_ptr failure = (co_await outcomeOf(observer->waitForOpen(identifier, m_timings.openTimeout))).error;

    if (failure) {
        // If this object is gone, its observer is gone too, so only the task itself is cancelled.
        if (self)
            cancelSocket(task, goingAwayCloseCode);
        else
            task->cancel(goingAwayCloseCode);
        if (self && m_webSocketTask == task) {
            // A failed attempt leaves no socket behind: chunks that arrive before the next
            // attempt are dropped instead of queueing for a socket that is already gone.
            m_webSocketTask.reset();
            m_pendingAudioChunks.clear();
        }
        // A cancellation passes through unchanged; every other failure is wrapped as
        // connectionFailed carrying its message.
        if (isCancellation(failure))
            std::rethrow_exception(failure);
        throw DeepgramLiveTranscriptionError::connectionFailed(errorMessage(failure));
    }

    if (!self || m_connectionGeneration != generation || m_webSocketTask != task) {
        // Cleared while the upgrade completed.
        task->cancel(goingAwayCloseCode);
        throw CancellationError();
    }

    // Both loops are bound to this exact task and generation, and they start only after the
    // upgrade succeeded.
    startReceiveLoop(task, generation);
    startKeepAliveLoop(task, generation);
    // Chunks that arrived while this socket was opening.
    if (!m_pendingAudioChunks.empty() && !m_audioSendLoopTask.isValid())
        startAudioSendLoop();
}

// ---------------------------------------------------------------------------------------------
// Audio

void DeepgramLiveTranscriptionService::sendAudio(QByteArray chunk)
{
    // A chunk is dropped when it is empty, when a stop is running, after an error was reported, or
    // when there is no socket at all (before connect(), or between reconnect attempts).
    if (chunk.isEmpty() || m_isStopping || m_didReportStreamingError || !m_webSocketTask) {
        qCDebug(KavrelDiagnostics::audio()).noquote()
            << QStringLiteral("audio chunk dropped bytes=%1 stopping=%2 hasSocket=%3 reportedError=%4")
                   .arg(chunk.size())
                   .arg(QLatin1String(boolText(m_isStopping)), QLatin1String(boolText(m_webSocketTask != nullptr)),
                        QLatin1String(boolText(m_didReportStreamingError)));
        return;
    }

    ++m_enqueuedChunkCount;
    qint64 pendingBytes = pendingAudioBytes();
    int removed = 0;
    // The oldest chunks go first until the new one fits. For example, with a 100-byte limit, two
    // queued 40-byte chunks and a new 40-byte chunk, 80 + 40 > 100 drops the first, and 40 + 40 =
    // 80 fits. A single chunk larger than the limit is still queued once the queue is empty.
    while (!m_pendingAudioChunks.empty() && pendingBytes + chunk.size() > maximumPendingAudioBytes) {
        pendingBytes -= m_pendingAudioChunks.front().size();
        m_pendingAudioChunks.pop_front();
        ++removed;
    }
    // A burst the network cannot take (the audio of a stall, handed over at once) drops chunk
    // after chunk: the run is told once, when a chunk finds room again, or at the latest after
    // a diagnostics interval.
    const auto now = std::chrono::steady_clock::now();
    if (removed > 0) {
        m_droppedAudioChunkCount += removed;
        if (m_droppedRunChunkCount == 0)
            m_droppedRunStartedAt = now;
        m_droppedRunChunkCount += removed;
        if (now - m_droppedRunStartedAt >= m_timings.diagnosticsInterval)
            logDroppedRun();
    } else {
        // An enqueue that drops nothing ends the current run, so that run is logged exactly once.
        logDroppedRun();
    }
    m_pendingAudioChunks.push_back(std::move(chunk));
    // This is the queue's high-water mark, which logDiagnosticsIfNeeded() restarts each interval.
    m_maximumObservedPendingAudioChunks = std::max(m_maximumObservedPendingAudioChunks, int(m_pendingAudioChunks.size()));
    logDiagnosticsIfNeeded("enqueue");

    // A socket that is still opening gets its send loop once it is open.
    if (!m_audioSendLoopTask.isValid() && m_webSocketTask->state() == WebSocketTask::State::open)
        startAudioSendLoop();
}

// The run counter is reset after logging, while m_droppedAudioChunkCount keeps the total for the
// whole connection.
void DeepgramLiveTranscriptionService::logDroppedRun()
{
    if (m_droppedRunChunkCount == 0)
        return;
    qCCritical(transcriptionLog()).noquote() << QStringLiteral("dropped stale audio chunks count=%1 totalDropped=%2")
                                          .arg(m_droppedRunChunkCount)
                                          .arg(m_droppedAudioChunkCount);
    m_droppedRunChunkCount = 0;
}

// Every queued chunk is summed on each call, so the cost grows with the queue length.
qint64 DeepgramLiveTranscriptionService::pendingAudioBytes() const
{
    qint64 bytes = 0;
    for (const QByteArray &chunk : m_pendingAudioChunks)
        bytes += chunk.size();
    return bytes;
}

void DeepgramLiveTranscriptionService::startAudioSendLoop()
{
    QPointer<DeepgramLiveTranscriptionService> self(this);
    // The loop is bound to the socket and generation of this moment and ends by itself once either
    // of them changes.
    const WebSocketTask::Pointer socket = m_webSocketTask;
    const QUuid generation = m_connectionGeneration;
    m_audioSendLoopTask = spawnTask([self, socket, generation](CancellationToken token) {
        return runAudioSendLoop(self, socket, generation, token);
    });
}

QCoro::Task<void> DeepgramLiveTranscriptionService::runAudioSendLoop(QPointer<DeepgramLiveTranscriptionService> self,
                                                                     WebSocketTask::Pointer socket, QUuid generation,
                                                                     CancellationToken token)
{
    // Start on a later turn, so the handle is stored before the loop can end.
    co_await yieldOnce();

    // The loop also ends when the queue runs dry. sendAudio() and openWebSocket() start a new one
    // whenever no valid handle is stored.
    while (self) {
        DeepgramLiveTranscriptionService *client = self.data();
        if (token.isCancelled() || !client->isCurrent(generation, socket) || client->m_isStopping
            || client->m_didReportStreamingError || client->m_pendingAudioChunks.empty())
            break;

        QByteArray chunk = std::move(client->m_pendingAudioChunks.front());
        client->m_pendingAudioChunks.pop_front();
        // The counter is set rather than incremented, because the loop awaits each send before
        // taking the next chunk, so at most one send is ever in flight.
        client->m_inFlightAudioSendCount = 1;
        const qsizetype byteCount = chunk.size();
        QElapsedTimer elapsed;
        elapsed.start();

        // No token: a send under way is allowed to finish, stop() waits for it.
        const std::exception_ptr failure =
            (co_await outcomeOf(socket->send(WebSocketMessage::fromBinary(std::move(chunk))))).error;
        // The object can be destroyed while the send is awaited, so nothing is touched after that.
        if (!self)
            co_return;
        client = self.data();

        if (!failure) {
            const double milliseconds = double(elapsed.nsecsElapsed()) / 1.0e6;
            if (!client->m_firstAudioSentAt)
                client->m_firstAudioSentAt = std::chrono::steady_clock::now();
            // Each sample is two bytes, so a 3200-byte chunk counts as 1600 samples.
            client->m_sentAudioSampleCount += byteCount / 2;
            ++client->m_sentChunkCount;
            // A send that succeeds restores the full reconnect budget.
            client->m_reconnectAttemptCount = 0;
            client->m_sendDurationTotalMilliseconds += milliseconds;
            ++client->m_sendDurationSampleCount;
            client->m_inFlightAudioSendCount = 0;
            // This wakes a stop sequence that is waiting for exactly this send. Because
            // stopSequence has also cancelled this loop, the token check ends the loop on the next
            // pass.
            if (client->m_audioSendsDrainedContinuation)
                std::exchange(client->m_audioSendsDrainedContinuation, nullptr)->resume();
            client->logDiagnosticsIfNeeded("send");
            continue;
        }

        client->m_inFlightAudioSendCount = 0;
        // A failed send releases the drain waiter as well, so stop() does not have to wait for its
        // deadline.
        client->audioSendDidFinish();
        if (isCancellation(failure))
            break;
        // The send loop passes false because the loop reconnecting is this very coroutine; only
        // its stored handle is cleared.
        if (client->isCurrent(generation, socket) && !client->m_isStopping) {
            const bool handled =
                co_await client->reconnectAfterTransientSocketFailure(failure, generation, socket, false);
            if (!self)
                co_return;
            if (!handled)
                self->handleStreamingError(DeepgramLiveTranscriptionError::sendFailed(failure), generation);
        }
        // After any failure the loop ends. A successful reopen starts a fresh loop if chunks were
        // queued in the meantime.
        break;
    }

    if (!self)
        co_return;
    DeepgramLiveTranscriptionService *client = self.data();
    // The handle is cleared only while this loop's connection still owns the state. After a
    // reconnect, m_webSocketTask is a different socket, and its loop must not be disturbed.
    if (client->m_connectionGeneration == generation && (!client->m_webSocketTask || client->m_webSocketTask == socket)) {
        client->m_audioSendLoopTask = TaskHandle<void>();
        client->audioSendDidFinish();
    }
}

// The waiter is resumed only when no send is in flight, so the stop sequence never proceeds in the
// middle of a send.
void DeepgramLiveTranscriptionService::audioSendDidFinish()
{
    if (m_inFlightAudioSendCount == 0 && m_audioSendsDrainedContinuation)
        std::exchange(m_audioSendsDrainedContinuation, nullptr)->resume();
}

QCoro::Task<void> DeepgramLiveTranscriptionService::waitForOutstandingAudioSends(CancellationToken deadline)
{
    // With no send in flight there is nothing to wait for, and an expired deadline means no more
    // waiting.
    if (m_inFlightAudioSendCount < 1 || deadline.isCancelled())
        co_return;
    // A waiter left by an earlier stop that gave up is spent; a fresh one waits for this send.
    if (!m_audioSendsDrainedContinuation || m_audioSendsDrainedContinuation->done)
        m_audioSendsDrainedContinuation = std::make_shared<DrainWaiter>();
    // The callback holds only a weak reference, so a deadline that fires later cannot keep a
    // replaced waiter alive.
    std::weak_ptr<DrainWaiter> weakWaiter = m_audioSendsDrainedContinuation;
    // Expiry of the deadline resumes the same waiter that a finished send would resume, so
    // whichever comes first ends the wait.
    const CancellationToken::CallbackId callback = deadline.onCancel([weakWaiter] {
        if (auto waiter = weakWaiter.lock())
            waiter->resume();
    });
    DrainWaiter::Awaiter awaiter{m_audioSendsDrainedContinuation};
    co_await awaiter;
    // The callback is removed whichever way the wait ended.
    deadline.removeCallback(callback);
}

QCoro::Task<bool> DeepgramLiveTranscriptionService::sendWhileStopping(WebSocketTask::Pointer socket, WebSocketMessage message,
                                                                    QUuid generation, CancellationToken deadline)
{
    QPointer<DeepgramLiveTranscriptionService> self(this);
    // Once the deadline has passed, no further control frame or audio is attempted.
    if (deadline.isCancelled())
        co_return false;
    try {
        co_await socket->send(std::move(message), deadline);
        co_return true;
    } catch (const CancellationError &) {
        // A cancellation comes either from the deadline or from a socket that was cancelled, and
        // only the deadline case is logged.
        if (self && deadline.isCancelled() && !socket->isCancelled()) {
            qCWarning(KavrelDiagnostics::transcription()).noquote()
                << QStringLiteral("stop: the network did not take a control frame in time; closing the socket");
        }
    } catch (...) {
        // Other failures go to handleStreamingError, which suppresses them while m_isStopping is
        // set, so the stop sequence carries on and simply sees false.
        if (self)
            self->handleStreamingError(DeepgramLiveTranscriptionError::sendFailed(std::current_exception()), generation);
    }
    co_return false;
}

// ---------------------------------------------------------------------------------------------
// Keep-alive and receiving

void DeepgramLiveTranscriptionService::startKeepAliveLoop(WebSocketTask::Pointer socket, QUuid generation)
{
    QPointer<DeepgramLiveTranscriptionService> self(this);
    m_keepAliveTask = spawnTask([self, socket, generation](CancellationToken token) {
        return keepAliveLoop(self, socket, generation, token);
    });
}

QCoro::Task<void> DeepgramLiveTranscriptionService::keepAliveLoop(QPointer<DeepgramLiveTranscriptionService> self,
                                                                  WebSocketTask::Pointer socket, QUuid generation,
                                                                  CancellationToken token)
{
    while (self && !token.isCancelled()) {
        // The interval is read again on every turn, so a change to the timings takes effect at the
        // next sleep.
        const std::chrono::milliseconds interval = self->m_timings.keepAliveInterval;
        try {
            co_await sleepFor(interval, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (!self)
            co_return;
        // A stopping or stale loop skips the send but keeps sleeping until its task is cancelled.
        if (self->m_isStopping || !self->isCurrent(generation, socket))
            continue;

        std::exception_ptr failure = (co_await outcomeOf(socket->send(WebSocketMessage::fromText(keepAliveFrame)))).error;
        if (!self)
            co_return;
        // Keep-alive failures are reported at once; the receive loop is the one that reconnects.
        // A socket the server has just dropped is not open any more a turn before the receive
        // loop hears of it: that loss is the receive loop's to reopen, not a failure to report
        // (which would end the meeting's transcription on a drop it otherwise survives).
        if (failure && !isCancellation(failure) && !isEndingConnection(failure) && self->isCurrent(generation, socket))
            self->handleStreamingError(DeepgramLiveTranscriptionError::sendFailed(failure), generation);
    }
}

void DeepgramLiveTranscriptionService::startReceiveLoop(WebSocketTask::Pointer socket, QUuid generation)
{
    QPointer<DeepgramLiveTranscriptionService> self(this);
    m_receiveTask = spawnTask([self, socket, generation](CancellationToken token) {
        return receiveLoop(self, socket, generation, token);
    });
}

QCoro::Task<void> DeepgramLiveTranscriptionService::receiveLoop(QPointer<DeepgramLiveTranscriptionService> self,
                                                                WebSocketTask::Pointer socket, QUuid generation,
                                                                CancellationToken token)
{
    // This yield does the same job as the one at the top of runAudioSendLoop.
    co_await yieldOnce();
    while (self && !token.isCancelled()) {
        // Unlike sends, a receive takes the token, so cancelling the task ends a receive that is
        // waiting.
        const TaskOutcome<WebSocketMessage> received = co_await outcomeOf(socket->receive(token));
        std::exception_ptr failure = received.error;
        if (self && !failure) {
            // Only the current connection speaks to the handlers: after stop() or a newer
            // connect, frames of this socket are dropped.
            if (!self->isCurrent(generation, socket))
                co_return;
            // A frame the handlers cannot take ends the connection like a failed receive.
            try {
                const WebSocketMessage &message = *received.value;
                // Binary frames are read as UTF-8 text, and frames that are not valid UTF-8 are
                // ignored.
                if (message.isText()) {
                    self->handleIncomingTextMessage(message.text);
                } else if (const auto text = decodeUtf8(message.data)) {
                    self->handleIncomingTextMessage(*text);
                }
            } catch (...) {
                // An Error message from the server throws from handleIncomingTextMessage and so
                // takes the same reconnect path as a failed receive.
                failure = std::current_exception();
            }
        }
        if (!self)
            co_return;
        if (!failure)
            continue;

        DeepgramLiveTranscriptionService *client = self.data();
        if (!client->m_isStopping && !token.isCancelled() && client->isCurrent(generation, socket)) {
            // The receive loop passes true, because the send loop is bound to the failed socket
            // and has to end.
            const bool handled = co_await client->reconnectAfterTransientSocketFailure(failure, generation, socket, true);
            if (!self)
                co_return;
            if (!handled)
                self->handleStreamingError(DeepgramLiveTranscriptionError::receiveFailed(failure), generation);
        }
        // The loop always ends after a failure; a successful reopen starts a new receive loop.
        co_return;
    }
}

void DeepgramLiveTranscriptionService::handleIncomingTextMessage(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const DeepgramMessageEnvelope envelope = DeepgramMessageEnvelope::decode(utf8);

    if (envelope.type == QLatin1String("Error")) {
        // The server's description is preferred, then its message, then this fallback. If the
        // error body fails to decode as an error message, the fallback is kept.
        QString chosen = QStringLiteral("Unknown transcription service error.");
        try {
            const DeepgramErrorMessage error = DeepgramErrorMessage::decode(utf8);
            if (error.description)
                chosen = *error.description;
            else if (error.message)
                chosen = *error.message;
        } catch (const KavrelError &) {
        }
        throw DeepgramLiveTranscriptionError::serverError(chosen);
    }
    if (envelope.type != QLatin1String("Results"))
        return; // Metadata, UtteranceEnd, SpeechStarted and anything unknown

    const DeepgramResultsMessage message = DeepgramResultsMessage::decode(utf8);
    // A Results message shows the connection is healthy, so the reconnect budget is restored.
    m_reconnectAttemptCount = 0;
    logResultLatencyIfNeeded(message);

    const QString extracted = transcript(message);
    // A result with no transcript text produces no event.
    if (extracted.isEmpty())
        return;
    DeepgramTranscriptResult result{extracted, message.speechFinal};
    const DeepgramTranscriptEvent event =
        message.isFinal ? DeepgramTranscriptEvent::final(std::move(result)) : DeepgramTranscriptEvent::interim(std::move(result));
    if (m_eventHandler) {
        const EventHandler handler = m_eventHandler; // the handler may replace it
        handler(event);
    }
}

// The first alternative's trimmed transcript wins; only when it is empty are the utterances used.
QString DeepgramLiveTranscriptionService::transcript(const DeepgramResultsMessage &message)
{
    if (!message.channel.alternatives.isEmpty()) {
        const QString first = trimmed(message.channel.alternatives.first().transcript);
        if (!first.isEmpty())
            return first;
    }
    return utteranceTranscript(message);
}

// Empty utterance texts are skipped and the rest are joined with single spaces, so " hello ", "",
// "world" gives "hello world".
QString DeepgramLiveTranscriptionService::utteranceTranscript(const DeepgramResultsMessage &message)
{
    if (!message.utterances || message.utterances->isEmpty())
        return QString();
    QStringList parts;
    for (const DeepgramUtterance &utterance : *message.utterances) {
        const QString text = trimmed(utterance.transcript);
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QLatin1Char(' '));
}

// ---------------------------------------------------------------------------------------------
// Failures

QCoro::Task<bool> DeepgramLiveTranscriptionService::reconnectAfterTransientSocketFailure(std::exception_ptr error,
                                                                                         QUuid generation,
                                                                                         WebSocketTask::Pointer failedTask,
                                                                                         bool cancelAudioSendLoop)
{
    // No attempt is made when the budget is spent, or when this socket no longer belongs to the
    // current connection, or when a stop or a report has already begun.
    if (m_reconnectAttemptCount >= maximumReconnectAttempts || m_connectionGeneration != generation || !m_webSocketTask
        || m_webSocketTask != failedTask || m_isStopping || m_didReportStreamingError)
        co_return false;

    QPointer<DeepgramLiveTranscriptionService> self(this);
    m_keepAliveTask.cancel();
    m_keepAliveTask = TaskHandle<void>();
    if (cancelAudioSendLoop)
        m_audioSendLoopTask.cancel();
    // The handle is cleared even when the loop is not cancelled, so that openWebSocket() can start
    // a new send loop after the reopen.
    m_audioSendLoopTask = TaskHandle<void>();
    // Queued audio is dropped together with the failed socket, and sendAudio() drops new chunks
    // until a socket exists again.
    m_pendingAudioChunks.clear();
    cancelSocket(failedTask, goingAwayCloseCode);
    m_webSocketTask.reset();

    const QString source = cancelAudioSendLoop ? QStringLiteral("receive") : QStringLiteral("send");
    const QString cause = errorMessage(error);
    // connect() and cleanup() cancel this token, which ends a pause early.
    const CancellationToken connectionToken = m_connectionCancellation;

    while (true) {
        // Each attempt index chooses its own pause, and the count is raised before sleeping. If
        // maximumReconnectAttempts were 3, the pauses would be delays[0], delays[1] and delays[2],
        // and the third failed open would return false.
        const std::chrono::milliseconds pause = m_timings.reconnectDelays[std::size_t(m_reconnectAttemptCount)];
        ++m_reconnectAttemptCount;
        qCCritical(transcriptionLog()).noquote() << QStringLiteral("Deepgram socket failed; reconnecting attempt=%1 source=%2 error=%3")
                                              .arg(m_reconnectAttemptCount)
                                              .arg(source, cause);
        try {
            co_await sleepFor(pause, connectionToken);
        } catch (const CancellationError &) {
            // An interrupted pause means the connection was ended elsewhere, so there is nothing
            // to report.
            co_return true;
        }
        if (!self || m_connectionGeneration != generation || m_isStopping || m_didReportStreamingError)
            co_return true;

        // openWebSocket() refuses to run while a socket exists, so the slot is cleared first.
        m_webSocketTask.reset();
        std::exception_ptr openFailure = (co_await outcomeOf(openWebSocket())).error;
        if (!self)
            co_return true;
        if (!openFailure) {
            qCInfo(transcriptionLog()).noquote() << QStringLiteral("Deepgram websocket reconnected attempt=%1").arg(m_reconnectAttemptCount);
            co_return true;
        }

        qCCritical(transcriptionLog()).noquote() << QStringLiteral("Deepgram reconnect attempt failed attempt=%1 error=%2")
                                              .arg(m_reconnectAttemptCount)
                                              .arg(errorMessage(openFailure));
        // A connection that was stopped or replaced meanwhile has nothing left to report.
        if (isCancellation(openFailure) || m_connectionGeneration != generation || m_isStopping)
            co_return true;
        // Once the budget is spent, the caller reports the original failure.
        if (m_reconnectAttemptCount >= maximumReconnectAttempts)
            co_return false;
    }
}

void DeepgramLiveTranscriptionService::handleStreamingError(const DeepgramLiveTranscriptionError &error, QUuid generation)
{
    // At most one error is reported per connection, and errors from stale generations or during a
    // stop are only logged.
    if (m_isStopping || m_didReportStreamingError || m_connectionGeneration != generation) {
        qCDebug(KavrelDiagnostics::transcription()).noquote()
            << QStringLiteral("streaming error suppressed stopping=%1 alreadyReported=%2")
                   .arg(QLatin1String(boolText(m_isStopping)), QLatin1String(boolText(m_didReportStreamingError)));
        return;
    }
    qCCritical(KavrelDiagnostics::transcription()).noquote()
        << QStringLiteral("streaming error error=%1 queued=%2 sent=%3")
               .arg(error.message())
               .arg(m_enqueuedChunkCount)
               .arg(m_sentChunkCount);

    m_didReportStreamingError = true;
    const QString message = error.message();
    // The handler is copied before cleanup() clears it and is called afterwards, so it may call
    // connect() again on state that has already been reset.
    const ErrorHandler handler = m_errorHandler;
    cleanup(true);
    if (handler)
        handler(message);
}

// ---------------------------------------------------------------------------------------------
// Stopping

QCoro::Task<void> DeepgramLiveTranscriptionService::stop()
{
    // Concurrent calls share one running stop sequence, and a call made after that sequence has
    // finished starts a new one.
    if (!m_stopTask.isValid() || m_stopTask.isFinished()) {
        QPointer<DeepgramLiveTranscriptionService> self(this);
        m_stopTask = spawnTask([self](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->stopSequence();
        });
    }
    const TaskHandle<void> stopTask = m_stopTask;
    co_await stopTask.result();
}

QCoro::Task<void> DeepgramLiveTranscriptionService::stopSequence()
{
    logDroppedRun();
    qCInfo(KavrelDiagnostics::transcription()).noquote()
        << QStringLiteral("stop requested pendingAudio=%1 inFlight=%2 dropped=%3")
               .arg(m_pendingAudioChunks.size())
               .arg(m_inFlightAudioSendCount)
               .arg(m_droppedAudioChunkCount);

    QPointer<DeepgramLiveTranscriptionService> self(this);
    const QUuid generation = m_connectionGeneration;
    // From here on, sendAudio(), the loops and handleStreamingError() stand down.
    m_isStopping = true;
    // The chunks still queued are the end of what was said (the mixer's drain hands them over
    // just before the stop): they go out before the finalize frame, not into the bin.
    std::deque<QByteArray> unsent = std::exchange(m_pendingAudioChunks, {});
    // The send loop is cancelled, but the send it has under way still finishes, because sends run
    // without the token.
    if (m_audioSendLoopTask.isValid())
        m_audioSendLoopTask.cancel();

    // One deadline for everything the stop waits for: a stalled network costs it once.
    CancellationToken deadline;
    // The timer uses this object as its context, so it never fires after the service has been
    // destroyed.
    QTimer::singleShot(m_timings.stopTimeout, this, [deadline] { deadline.cancel(); });
    co_await waitForOutstandingAudioSends(deadline);
    // Cleared meanwhile (the owner was destroyed, or a newer connection began): nothing of
    // this stop is left to do.
    if (!self || m_connectionGeneration != generation)
        co_return;

    // When there is no socket, for example between reconnect attempts, the stop only clears the
    // state.
    if (!m_webSocketTask) {
        cleanup(false);
        co_return;
    }
    const WebSocketTask::Pointer socket = m_webSocketTask;

    // After a reported error nothing is flushed. Otherwise the chunks go out one by one, and the
    // first refused send stops the flush.
    bool flushed = !m_didReportStreamingError;
    while (flushed && !unsent.empty()) {
        QByteArray chunk = std::move(unsent.front());
        unsent.pop_front();
        flushed = co_await sendWhileStopping(socket, WebSocketMessage::fromBinary(std::move(chunk)), generation, deadline);
        if (!self)
            co_return;
    }
    if (!unsent.empty())
        qCWarning(KavrelDiagnostics::transcription()).noquote()
            << QStringLiteral("stop: %1 audio chunks were not sent").arg(unsent.size());

    const WebSocketMessage finalize = WebSocketMessage::fromText(finalizeFrame);
    // Finalize is attempted even after a failed flush, and if the deadline has already expired it
    // returns false at once.
    const bool finalized = co_await sendWhileStopping(socket, finalize, generation, deadline);
    if (!self)
        co_return;

    // The pause and CloseStream are sent only when Finalize actually went out.
    if (finalized) {
        // Results that answer the finalize frame still reach the handler meanwhile.
        try {
            // The receive loop keeps running during this pause, and the pause ends early if the
            // deadline fires.
            co_await sleepFor(m_timings.finalizePause, deadline);
        } catch (const CancellationError &) {
        }
        if (!self)
            co_return;
        const WebSocketMessage closeStream = WebSocketMessage::fromText(closeStreamFrame);
        co_await sendWhileStopping(socket, closeStream, generation, deadline);
        if (!self)
            co_return;
    }

    // The socket is closed with the normal close code here, so cleanup() is told not to close it a
    // second time.
    cancelSocket(socket, normalCloseCode);
    if (m_connectionGeneration == generation)
        cleanup(false);
}

void DeepgramLiveTranscriptionService::cleanup(bool cancelWebSocket)
{
    logDroppedRun();
    // The generation is renewed first, so that loops woken by the cancellations below already see
    // themselves as stale.
    m_connectionGeneration = QUuid::createUuid();
    m_connectionCancellation.cancel();
    m_receiveTask.cancel();
    m_keepAliveTask.cancel();
    m_audioSendLoopTask.cancel();
    if (cancelWebSocket && m_webSocketTask)
        cancelSocket(m_webSocketTask, goingAwayCloseCode);
    m_receiveTask = TaskHandle<void>();
    m_keepAliveTask = TaskHandle<void>();
    m_audioSendLoopTask = TaskHandle<void>();
    m_pendingAudioChunks.clear();
    m_webSocketTask.reset();
    m_eventHandler = nullptr;
    m_errorHandler = nullptr;
    // m_didReportStreamingError is left set, so sendAudio() keeps dropping chunks until the next
    // connect() resets it.
    m_isStopping = false;
}

void DeepgramLiveTranscriptionService::cancelSocket(const WebSocketTask::Pointer &socket, int closeCode)
{
    // The given socket is closed with the given close code.
    socket->cancel(closeCode);
    // A socket cancelled while its upgrade is awaited ends that wait now rather than at the
    // open time-out (a socket that already opened has its outcome, and this does nothing).
    m_webSocketOpenObserver->complete(socket->taskIdentifier(), std::make_exception_ptr(CancellationError()));
}

bool DeepgramLiveTranscriptionService::isCurrent(const QUuid &generation, const WebSocketTask::Pointer &socket) const
{
    // A loop is current only when both its generation and its socket match the live ones, and a
    // null socket is never current.
    return m_connectionGeneration == generation && m_webSocketTask && m_webSocketTask == socket;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void DeepgramLiveTranscriptionService::resetDiagnostics()
{
    // Both log timers restart now, so the first diagnostics line comes one full interval after
    // connect().
    const auto now = std::chrono::steady_clock::now();
    m_lastDiagnosticsLogDate = now;
    m_lastResultDiagnosticsLogDate = now;
    m_firstAudioSentAt.reset();
    m_sentAudioSampleCount = 0;
    m_enqueuedChunkCount = 0;
    m_sentChunkCount = 0;
    m_sendDurationTotalMilliseconds = 0;
    m_sendDurationSampleCount = 0;
    m_droppedAudioChunkCount = 0;
    m_droppedRunChunkCount = 0;
    m_maximumObservedPendingAudioChunks = 0;
}

// Nothing is logged more often than once per diagnostics interval.
void DeepgramLiveTranscriptionService::logDiagnosticsIfNeeded(const char *reason)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDiagnosticsLogDate < m_timings.diagnosticsInterval)
        return;
    // The average covers only the sends since the last log line, and it is zero when there were
    // none.
    const double averageSendMs =
        m_sendDurationSampleCount > 0 ? m_sendDurationTotalMilliseconds / m_sendDurationSampleCount : 0.0;
    qCInfo(transcriptionLog()).noquote()
        << QStringLiteral("Deepgram stream diagnostics reason=%1 enqueued=%2 sent=%3 pending=%4 maxPending=%5 dropped=%6 "
                          "inFlight=%7 avgSendMs=%8")
               .arg(QLatin1String(reason))
               .arg(m_enqueuedChunkCount)
               .arg(m_sentChunkCount)
               .arg(m_pendingAudioChunks.size())
               .arg(m_maximumObservedPendingAudioChunks)
               .arg(m_droppedAudioChunkCount)
               .arg(m_inFlightAudioSendCount)
               .arg(averageSendMs, 0, 'f', 6);
    m_lastDiagnosticsLogDate = now;
    // The counters restart each interval, but the dropped total keeps counting for the whole
    // connection.
    m_enqueuedChunkCount = 0;
    m_sentChunkCount = 0;
    m_sendDurationTotalMilliseconds = 0;
    m_sendDurationSampleCount = 0;
    // The high-water mark restarts at the current queue length rather than at zero.
    m_maximumObservedPendingAudioChunks = int(m_pendingAudioChunks.size());
}

void DeepgramLiveTranscriptionService::logResultLatencyIfNeeded(const DeepgramResultsMessage &message)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastResultDiagnosticsLogDate < m_timings.diagnosticsInterval || !m_firstAudioSentAt)
        return;
    // resultEndSec is where the result ends in the audio stream; start 4.0 and duration 1.5 give
    // 5.5.
    const double resultEndSec = message.start.value_or(0.0) + message.duration.value_or(0.0);
    const double wallSec =
        now > *m_firstAudioSentAt ? std::chrono::duration<double>(now - *m_firstAudioSentAt).count() : 0.0;
    // sentAudioSec converts the samples counted in runAudioSendLoop into seconds at sampleRate.
    const double sentAudioSec = double(m_sentAudioSampleCount) / double(sampleRate);
    const double resultAgeSec = std::max(0.0, wallSec - resultEndSec);
    qCInfo(transcriptionLog()).noquote()
        << QStringLiteral("Deepgram result latency resultEndSec=%1 wallSec=%2 sentAudioSec=%3 resultAgeSec=%4 isFinal=%5 "
                          "speechFinal=%6")
               .arg(resultEndSec, 0, 'f', 6)
               .arg(wallSec, 0, 'f', 6)
               .arg(sentAudioSec, 0, 'f', 6)
               .arg(resultAgeSec, 0, 'f', 6)
               .arg(QLatin1String(boolText(message.isFinal)), QLatin1String(boolText(message.speechFinal)));
    m_lastResultDiagnosticsLogDate = now;
}
