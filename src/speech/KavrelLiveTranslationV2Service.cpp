/*
 * Runs a live translation session over a WebSocket: the engine starts a session with language
 * codes and an event handler, feeds interim and final text per turn, and gets preview, completed
 * and failed events back through that handler. establishSocket opens the socket, starts the
 * receive loop, waits for hello, sends configure or resume, waits for ready, then flushes pending
 * finals and previews. Incoming frames go to a handler chosen by their type. The turn table
 * m_turns is shared with the emergency path, which covers turns while no socket is ready. A
 * failure of the current socket closes it, schedules emergency work and starts the reconnect loop,
 * which calls establishSocket again; resets are serialised through m_resetTask.
 */
#include "speech/TranslationSocketRequest.h"
#include "speech/TranslationSocketFrames.h"
#include "speech/KavrelLiveTranslationV2Service.h"

#include "accounts/KavrelBackendProxyError.h"
#include "accounts/KavrelBackendProxyService.h"
#include "base/Dates.h"
#include "base/KavrelDiagnostics.h"
#include "base/Text.h"
#include "speech/DeepSeekTranslationError.h"
#include "speech/DeepSeekTranslationService.h"
#include "speech/StableBlockTranslation.h"
#include "speech/TranslationTurnKey.h"
#include "speech/TranslationV2WebSocketOpenError.h"
#include "speech/TranslationV2Messages.h"
#include "base/TaskOutcome.h"
#include "base/Timeout.h"

#include <QDateTime>
#include <QTimer>

namespace {

// Every log line in this file goes to this one category.
const QLoggingCategory &translationLog()
{
    return KavrelDiagnostics::translationV2();
}

// Each call yields a fresh uppercase UUID without braces. It is sent in every outgoing session
// message and compared against the session id of ready and result messages.
QString newLogicalSessionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The socket this step of a handshake started on was closed meanwhile (a failure, a protocol
// error or a reset got in at an await).
std::exception_ptr socketReplacedError()
{
    // Callers treat this as a lost connection that the reconnect loop may retry, unlike a
    // CancellationError, which ends the attempt.
    return std::make_exception_ptr(DeepSeekTranslationError::connectionLost());
}

} // namespace

// Delegates to the main constructor with a newly built legacy client whose proxy is created from
// authService. The main constructor parents that client to this object, and the body parents the
// proxy to the client, so Qt deletes all three together.
KavrelLiveTranslationV2Service::KavrelLiveTranslationV2Service(KavrelBackendProxyService *proxyService, AuthService *authService,
                                                               QObject *parent)
    : KavrelLiveTranslationV2Service(proxyService,
                                     new DeepSeekTranslationService(new KavrelBackendProxyService(authService), nullptr),
                                     parent)
{
    // The legacy client's proxy service lives with the legacy client.
    if (m_legacyFallbackService) {
        if (auto *legacyProxy = m_legacyFallbackService->proxyService())
            legacyProxy->setParent(m_legacyFallbackService);
    }
}

// The emergency path sees the turn table and asks through its Host whether the socket path is
// ready or stopping, whether a handler exists, and how to emit events. Each reconnect attempt
// calls establishSocket with m_hasConfiguredSession, so once a session has seen ready, later
// attempts send resume instead of configure.
KavrelLiveTranslationV2Service::KavrelLiveTranslationV2Service(KavrelBackendProxyService *proxyService,
                                                               DeepSeekTranslationService *legacyFallbackService, QObject *parent)
    : QObject(parent)
    , m_proxyService(proxyService)
    , m_legacyFallbackService(legacyFallbackService)
    , m_logicalSessionID(newLogicalSessionID())
    , m_emergency(proxyService, &m_turns,
                  KavrelLiveTranslationV2EmergencyPath::Host{[this] { return m_isReady || m_isStopping; },
                                                             [this] { return bool(m_eventHandler); },
                                                             [this](const DeepSeekTranslationEvent &event) { emitEvent(event); }})
    , m_reconnectLoop(KavrelLiveTranslationV2ReconnectLoop::Host{
          [this] { return m_isStopping; },
          [this](CancellationToken token) { return establishSocket(m_hasConfiguredSession, std::move(token)); },
          [this](const QString &description) { emitEvent(DeepSeekTranslationEvent::failed(description)); }})
{
    // Pushes the preview delay and reconnect delays of the default timings into the two helpers,
    // which are configured only through setTimings.
    setTimings(m_timings);
    if (legacyFallbackService)
        legacyFallbackService->setParent(this);
}

// The order matters: m_isStopping first makes socketDidFail and the receive loop's failure
// callback return early, the handler is cleared so no event escapes, and the continuations fail
// with CancellationError so a waiting handshake wakes and ends.
KavrelLiveTranslationV2Service::~KavrelLiveTranslationV2Service()
{
    // Suspended work wakes on a later turn, finds this object gone and ends.
    m_isStopping = true;
    m_eventHandler = nullptr;
    m_reconnectLoop.cancel();
    m_receiveTask.cancel();
    m_emergency.reset();
    failHandshakeContinuations(std::make_exception_ptr(CancellationError()));
    // Closes the socket with WebSocket close code 1001, going away; a reset uses 1000, normal
    // closure.
    if (m_webSocketTask)
        std::exchange(m_webSocketTask, nullptr)->cancel(1001);
}

void KavrelLiveTranslationV2Service::setTimings(const Timings &timings)
{
    // The handshake reads the open, hello and ready timeouts from m_timings at each wait, so new
    // values apply to the next wait.
    m_timings = timings;
    m_emergency.setPreviewDelay(timings.emergencyPreviewDelay);
    m_reconnectLoop.setDelays(timings.reconnectDelays);
}

// ---------------------------------------------------------------------------------------------
// Operations of the session engine

QCoro::Task<void> KavrelLiveTranslationV2Service::startSession(QString sourceLanguageCode, QString sourceLanguageName,
                                                               QString targetLanguageCode, QString targetLanguageName,
                                                               EventHandler eventHandler)
{
    // A start made while a reset awaits its last send would otherwise be undone by the rest
    // of that reset (which clears the handler and the session).
    const bool present = co_await waitForRunningReset();
    // The service was destroyed while a reset ran; the caller gets a cancellation rather than a
    // session.
    if (!present)
        throw CancellationError();
    const QString source = Text::trimmed(sourceLanguageCode);
    const QString target = Text::trimmed(targetLanguageCode);
    // A session counts as active when it is ready, holds a socket, or has a reconnect loop trying
    // to get one.
    const bool active = m_isReady || m_webSocketTask || m_reconnectLoop.isRunning();
    // Same languages on an active session only swap the handler: the session id, turns and socket
    // stay. Calling twice with "en" and "de" therefore keeps one session.
    if (active && source == m_sourceLanguageCode && target == m_targetLanguageCode) {
        m_eventHandler = std::move(eventHandler);
        co_return;
    }
    // Different languages while a socket exists are refused; the caller must reset first. With
    // only a reconnect loop running and no socket, the code below reconfigures the session
    // instead.
    if (m_webSocketTask)
        throw DeepSeekTranslationError::alreadyConnected();

    m_sourceLanguageCode = source;
    m_sourceLanguageName = sourceLanguageName;
    m_targetLanguageCode = target;
    m_targetLanguageName = targetLanguageName;
    m_eventHandler = std::move(eventHandler);
    // Results that still carry the old session id now fail isForCurrentConnection and are dropped.
    m_logicalSessionID = newLogicalSessionID();
    m_connectionID.reset();
    m_emergency.setLanguageNames(m_sourceLanguageName, m_targetLanguageName);
    // Also clears m_hasConfiguredSession, so the next attempt sends configure rather than resume,
    // and clears m_isStopping left over from a reset.
    clearSessionState();

    qCInfo(translationLog()).noquote() << QStringLiteral("starting v2 session id=%1 source=%2 target=%3")
                                      .arg(m_logicalSessionID, m_sourceLanguageCode, m_targetLanguageCode);
    // A loop that is already running sends "configure" for this session on its next attempt.
    scheduleReconnectIfNeeded();
}

// Returns nullopt for text that is empty after trimming, or for a turn that is already finalized,
// so late chunks for a settled turn are dropped.
std::optional<KavrelLiveTranslationV2Service::OpenTurnText> KavrelLiveTranslationV2Service::openTurnText(const QString &text,
                                                                                                     QUuid turnID) const
{
    OpenTurnText open;
    open.text = Text::trimmed(text);
    if (open.text.isEmpty())
        return std::nullopt;
    open.key = TranslationTurnKey::fromUuid(turnID);
    if (m_turns.isFinalized(open.key))
        return std::nullopt;
    return open;
}

// Runs a send without letting its failure reach the caller. A failure is charged to the socket
// captured before the send, so socketDidFail ignores it if that socket was replaced meanwhile.
QCoro::Task<void> KavrelLiveTranslationV2Service::awaitSend(QCoro::Task<void> send, WebSocketTask::Pointer socket,
                                                            QString description)
{
    QPointer<KavrelLiveTranslationV2Service> self(this);
    // The send's error is taken from its outcome; success, or a destroyed service, ends here
    // quietly.
    std::exception_ptr failure = (co_await outcomeOf(std::move(send))).error;
    if (!self || !failure)
        co_return;
    qCWarning(translationLog()).noquote() << QStringLiteral("%1 error=%2").arg(description, errorMessage(failure));
    socketDidFail(failure, socket);
}

QCoro::Task<void> KavrelLiveTranslationV2Service::enqueueInterimChunk(QString text, QUuid turnID)
{
    const std::optional<OpenTurnText> open = openTurnText(text, turnID);
    if (!open)
        co_return;
    const QString key = open->key;
    // The newest interim text is stored even when not ready, so the flush after the next ready
    // sends the newest text rather than a stale one.
    m_turns.record(key).latestPreview = open->text;

    // Without a ready socket nothing is sent: the emergency path takes the preview and a reconnect
    // is requested.
    if (!m_isReady) {
        m_emergency.scheduleEmergencyPreview(key);
        scheduleReconnectIfNeeded();
        co_return;
    }

    // Read before the await so a failure is charged to this socket, not to one that replaced it.
    const WebSocketTask::Pointer socket = m_webSocketTask;
    const QString description = QStringLiteral("preview send failed turn=%1").arg(key);
    co_await awaitSend(sendLatestPreviewIfNeeded(key), socket, description);
}

QCoro::Task<void> KavrelLiveTranslationV2Service::enqueueFinalChunk(QString text, QUuid turnID)
{
    const std::optional<OpenTurnText> open = openTurnText(text, turnID);
    if (!open)
        co_return;
    const QString key = open->key;
    // The table assigns the client revision; acks, answers and final_missing are matched against
    // it.
    const V2PendingFinal pending = m_turns.addPendingFinal(key, open->text);
    const qint64 revision = pending.clientRevision;

    if (!m_isReady) {
        // A final supersedes any emergency preview for this turn; the emergency final is scheduled
        // instead.
        m_emergency.cancelEmergencyPreview(key);
        m_emergency.scheduleEmergencyFinalIfNeeded();
        scheduleReconnectIfNeeded();
        co_return;
    }

    const WebSocketTask::Pointer socket = m_webSocketTask;
    const QString description = QStringLiteral("final send failed turn=%1 revision=%2").arg(key).arg(revision);
    // The pending final stays either way: the next flush sends it again.
    co_await awaitSend(sendFinal(pending), socket, description);
}

// History only reaches the emergency path; the socket protocol here sends none.
QCoro::Task<void> KavrelLiveTranslationV2Service::replaceHistory(QList<DeepSeekTranslationHistoryTurn> turns)
{
    m_emergency.replaceHistory(std::move(turns));
    co_return;
}

// Loops because another reset may have started while the previous one was awaited. The handle is
// copied so it stays valid if m_resetTask is reassigned. Returns false only when the service was
// destroyed during the wait.
QCoro::Task<bool> KavrelLiveTranslationV2Service::waitForRunningReset()
{
    QPointer<KavrelLiveTranslationV2Service> self(this);
    while (m_resetTask.isValid() && !m_resetTask.isFinished()) {
        const TaskHandle<void> running = m_resetTask;
        co_await running.completion();
        if (!self)
            co_return false;
    }
    co_return true;
}

// Runs performReset as a stored task so startSession and later resets can wait on it. The task
// holds a QPointer and does nothing if the service is already gone.
QCoro::Task<void> KavrelLiveTranslationV2Service::resetSession()
{
    const bool present = co_await waitForRunningReset();
    if (!present)
        co_return;
    QPointer<KavrelLiveTranslationV2Service> self(this);
    m_resetTask = spawnTask([self](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->performReset();
    });
    const TaskHandle<void> reset = m_resetTask;
    co_await reset.result();
}

// Tears the session down: stop the flag and handler, stop emergency work, reset the legacy client,
// cancel reconnects, tell the server the session is complete, then close the socket and clear the
// turn state.
QCoro::Task<void> KavrelLiveTranslationV2Service::performReset()
{
    // The handler goes first: nothing of this session may reach the engine once it asked to
    // stop, not even from work that runs while this reset awaits.
    m_isStopping = true;
    m_eventHandler = nullptr;
    m_emergency.cancelEmergencyPreviews();
    m_emergency.cancelEmergencyFinal();

    QPointer<KavrelLiveTranslationV2Service> self(this);
    // Guarded because the legacy client can be deleted while its reset suspends.
    QPointer<DeepSeekTranslationService> legacy = m_legacyFallbackService;
    if (legacy)
        co_await legacy->resetSession();
    if (!self)
        co_return;

    m_reconnectLoop.cancel();

    // complete_session is only sent on a ready socket; a send error is swallowed because the
    // socket is closed right after.
    if (m_isReady && m_webSocketTask) {
        V2CompleteSessionMessage message;
        message.sessionId = m_logicalSessionID;
        const QByteArray json = message.toJson();
        try {
            co_await sendMessage(json);
        } catch (...) {
            // The socket is closed next anyway.
        }
        if (!self)
            co_return;
    }

    // A handshake still waiting for hello or ready wakes with a cancellation and ends its attempt.
    failHandshakeContinuations(std::make_exception_ptr(CancellationError()));
    // Closes with code 1000, normal closure.
    closeCurrentSocket(1000);
    // Cleared again after the awaits above, so the reset always ends without a handler.
    m_eventHandler = nullptr;
    // Clearing the state also sets m_isStopping back to false, so the service can start a new
    // session.
    clearSessionState();
}

// Drops all turns and emergency work and forgets that a session was configured. It does not touch
// the socket; callers close it first.
void KavrelLiveTranslationV2Service::clearSessionState()
{
    m_turns.clear();
    m_emergency.reset();
    m_hasConfiguredSession = false;
    m_isStopping = false;
}

QCoro::Task<QString> KavrelLiveTranslationV2Service::translateStableBlock(QString text, QList<DeepSeekTranslationHistoryTurn> history)
{
    // Stable blocks go through the emergency path with a token that is never cancelled; no socket
    // is involved.
    return m_emergency.translateStableBlock(std::move(text), std::move(history), CancellationToken());
}

// ---------------------------------------------------------------------------------------------
// Outgoing work

QCoro::Task<void> KavrelLiveTranslationV2Service::sendMessage(QByteArray json)
{
    // The socket is read once: the frame goes to the socket that was current at the call.
    return TranslationSocketFrames::sendJson(m_webSocketTask, std::move(json));
}

// Sends a final from a copy of the pending entry, so later table changes do not alter the frame.
QCoro::Task<void> KavrelLiveTranslationV2Service::sendFinal(V2PendingFinal pending)
{
    V2FinalMessage message;
    message.sessionId = m_logicalSessionID;
    message.turnId = pending.turnID;
    message.clientRevision = pending.clientRevision;
    message.sourceText = pending.sourceText;
    return sendMessage(message.toJson());
}

// Sends nothing when not ready or when the table has no preview to send for this turn.
QCoro::Task<void> KavrelLiveTranslationV2Service::sendLatestPreviewIfNeeded(QString turnID)
{
    if (!m_isReady)
        co_return;
    // Marked in flight before the send suspends, so interim texts that arrive meanwhile only
    // replace the latest text and wait for the answer.
    const std::optional<LiveTranslationTurnTable::Preview> preview = m_turns.takePreviewToSend(turnID);
    if (!preview)
        co_return;
    V2PreviewMessage message;
    message.sessionId = m_logicalSessionID;
    message.turnId = turnID;
    message.clientRevision = preview->clientRevision;
    message.sourceText = preview->text;
    const QByteArray json = message.toJson();
    co_await sendMessage(json);
}

// Sends every pending final in enqueue order first, then the latest preview of each open turn that
// is not finalized. A destroyed service surfaces as a CancellationError, which establishSocket's
// catch handles.
QCoro::Task<void> KavrelLiveTranslationV2Service::flushPendingWork()
{
    QPointer<KavrelLiveTranslationV2Service> self(this);
    const QList<V2PendingFinal> finals = m_turns.pendingFinalsInEnqueueOrder();
    for (const V2PendingFinal &pending : finals) {
        co_await sendFinal(pending);
        if (!self)
            throw CancellationError();
    }

    const QStringList openTurns = m_turns.openTurnKeys();
    for (const QString &turnID : openTurns) {
        if (m_turns.isFinalized(turnID))
            continue;
        co_await sendLatestPreviewIfNeeded(turnID);
        if (!self)
            throw CancellationError();
    }
}

// ---------------------------------------------------------------------------------------------
// Connection and handshake

QCoro::Task<QNetworkRequest> KavrelLiveTranslationV2Service::makeRequest()
{
    // Builds the request for requestPath through the proxy service.
    return makeTranslationSocketRequest(m_proxyService, QString::fromLatin1(requestPath));
}

// One attempt at a ready connection. It returns at once if a socket already exists, since the
// attempt that owns it is still running. On failure it closes the socket it opened, if that socket
// is still current, and rethrows the error to the reconnect loop.
QCoro::Task<void> KavrelLiveTranslationV2Service::establishSocket(bool resume, CancellationToken token)
{
    if (m_webSocketTask)
        co_return;
    // Reset before the first await, so no waiter sees flags from a previous socket.
    m_receivedHello = false;
    m_isReady = false;

    QPointer<KavrelLiveTranslationV2Service> self(this);
    const QNetworkRequest request = co_await makeRequest();
    if (!self)
        throw CancellationError();
    token.throwIfCancelled();
    // Another attempt may have created a socket while the request was built; that one is kept.
    if (m_webSocketTask)
        co_return;

    const QUrl url = request.url();
    qCInfo(translationLog()).noquote() << QStringLiteral("opening v2 websocket scheme=%1 host=%2 path=%3 resume=%4")
                                      .arg(url.scheme(), url.host(), url.path(), Text::trueOrFalse(resume));

    // The socket is stored before it opens so stillCurrent, socketDidFail and the receive loop can
    // compare against it.
    const WebSocketTask::Pointer task = WebSocketTask::create(request);
    m_webSocketTask = task;
    task->resume();

    std::exception_ptr failure;
    try {
        // Every step re-checks that this is still the current socket and attempt.
        const auto stillCurrent = [&] {
            if (!self)
                throw CancellationError();
            token.throwIfCancelled();
            if (m_webSocketTask != task)
                std::rethrow_exception(socketReplacedError());
        };

        std::exception_ptr openFailure;
        try {
            co_await task->waitForOpen(m_timings.openTimeout, token);
        } catch (...) {
            // The raw open failure is wrapped so the log and the reconnect loop see it as an open
            // error.
            openFailure = TranslationV2WebSocketOpenError::fromOpenFailure(std::current_exception());
        }
        if (openFailure)
            std::rethrow_exception(openFailure);
        stillCurrent();
        qCInfo(translationLog()).noquote() << QStringLiteral("v2 websocket upgrade completed task=%1").arg(task->taskIdentifier());

        // Hello reaches us through the receive loop, so it runs before the wait.
        m_receiveTask = startReceiveLoop(task);
        co_await waitForHello();
        stillCurrent();

        // Resume only when the caller asked for it and a ready was seen. The first attempt sends
        // configure; after a ready and a drop, the loop passes true and the server gets resume
        // with the pending final references.
        if (resume && m_hasConfiguredSession) {
            co_await sendResume();
        } else {
            V2ConfigureMessage configure;
            configure.sessionId = m_logicalSessionID;
            configure.sourceLanguage = m_sourceLanguageCode;
            configure.targetLanguage = m_targetLanguageCode;
            const QByteArray json = configure.toJson();
            co_await sendMessage(json);
        }
        stillCurrent();
        qCInfo(translationLog()).noquote() << QStringLiteral("v2 configure sent; waiting for ready");

        // handleReady resumes this wait when a ready for this session arrives.
        co_await waitForReady();
        stillCurrent();
        // Queued work is sent only after ready, on the socket that became ready.
        co_await flushPendingWork();
        stillCurrent();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // A socket closed under this attempt by a failure or a protocol error ends the waits and
    // sends on it with a cancellation. That is a lost connection to try again, not the
    // cancellation of the attempt itself, which ends the reconnect loop.
    if (self && isCancellation(failure) && !token.isCancelled())
        failure = socketReplacedError();
    if (self) {
        qCWarning(translationLog()).noquote() << QStringLiteral("v2 websocket setup failed task=%1 error=%2")
                                             .arg(task->taskIdentifier())
                                             .arg(errorMessage(failure));
        // A socket already closed by whoever failed it, or a newer one, is not this attempt's
        // to close.
        if (m_webSocketTask == task)
            closeCurrentSocket();
    }
    // The error reaches the reconnect loop, which decides whether to try again.
    std::rethrow_exception(failure);
}

// Lists each pending final by turn and revision only, without text. The server can ask for a final
// it lacks with final_missing, and handleFinalMissing sends it again.
QCoro::Task<void> KavrelLiveTranslationV2Service::sendResume()
{
    const QList<V2PendingFinal> finals = m_turns.pendingFinalsInEnqueueOrder();
    V2ResumeMessage message;
    message.sessionId = m_logicalSessionID;
    message.sourceLanguage = m_sourceLanguageCode;
    message.targetLanguage = m_targetLanguageCode;
    for (const V2PendingFinal &pending : finals) {
        V2PendingFinalReference reference;
        reference.turnId = pending.turnID;
        reference.clientRevision = pending.clientRevision;
        message.pendingFinals.append(reference);
    }
    const QByteArray json = message.toJson();
    co_await sendMessage(json);
}

// A newer wait for the same step cancels the older one; a wait that times out is forgotten,
// so a late message finds nothing to end.
QCoro::Task<void> KavrelLiveTranslationV2Service::waitForHello()
{
    // Hello already arrived, possibly before this wait began, so there is nothing to wait for.
    if (m_receivedHello)
        co_return;
    const std::exception_ptr timedOut = std::make_exception_ptr(DeepSeekTranslationError::timedOut());
    co_await m_helloContinuation.wait(m_timings.helloTimeout, timedOut);
}

QCoro::Task<void> KavrelLiveTranslationV2Service::waitForReady()
{
    if (m_isReady)
        co_return;
    const std::exception_ptr timedOut = std::make_exception_ptr(DeepSeekTranslationError::timedOut());
    co_await m_readyContinuation.wait(m_timings.readyTimeout, timedOut);
}

// Wakes whichever handshake wait is pending with the given error.
void KavrelLiveTranslationV2Service::failHandshakeContinuations(std::exception_ptr error)
{
    m_helloContinuation.fail(error);
    m_readyContinuation.fail(error);
}

// Both callbacks keep the socket they were made for, so frames and failures from a replaced socket
// can be told apart. Failures are ignored while stopping or after the socket was replaced.
TaskHandle<void> KavrelLiveTranslationV2Service::startReceiveLoop(WebSocketTask::Pointer task)
{
    const auto onText = [this, task](QString text) { return handleMessage(std::move(text), task); };
    const auto onFailure = [this, task](std::exception_ptr failure) {
        if (m_isStopping || task != m_webSocketTask)
            return;
        qCWarning(translationLog()).noquote() << QStringLiteral("v2 receive failed error=%1").arg(errorMessage(failure));
        socketDidFail(failure, task);
    };
    return TranslationSocketFrames::startReceiveLoop(this, task, onText, onFailure);
}

// ---------------------------------------------------------------------------------------------
// Incoming messages

QCoro::Task<void> KavrelLiveTranslationV2Service::handleMessage(QString text, WebSocketTask::Pointer task)
{
    // Frames from a socket that is no longer current are dropped.
    if (!m_webSocketTask || task != m_webSocketTask) {
        qCDebug(translationLog()).noquote() << "ignored v2 message from stale socket";
        co_return;
    }
    const QByteArray bytes = text.toUtf8();
    const QString type = V2Envelope::decode(bytes).type;
    // An unknown type yields a null member pointer from the table's default value.
    const MessageHandler handler = messageHandlers().value(type);
    if (!handler) {
        qCDebug(translationLog()).noquote() << QStringLiteral("ignored unsupported v2 server message type=%1").arg(type);
        co_return;
    }
    co_await (this->*handler)(bytes, task);
}

// Built once. pong and session_completed are accepted but need no action.
const QHash<QString, KavrelLiveTranslationV2Service::MessageHandler> &KavrelLiveTranslationV2Service::messageHandlers()
{
    static const QHash<QString, MessageHandler> handlers = {
        {QStringLiteral("hello"), &KavrelLiveTranslationV2Service::handleHello},
        {QStringLiteral("ready"), &KavrelLiveTranslationV2Service::handleReady},
        {QStringLiteral("preview_ack"), &KavrelLiveTranslationV2Service::handlePreviewAck},
        {QStringLiteral("final_ack"), &KavrelLiveTranslationV2Service::handleFinalAck},
        {QStringLiteral("translation_preview"), &KavrelLiveTranslationV2Service::handleTranslationPreview},
        {QStringLiteral("translation_final"), &KavrelLiveTranslationV2Service::handleTranslationFinal},
        {QStringLiteral("final_missing"), &KavrelLiveTranslationV2Service::handleFinalMissing},
        {QStringLiteral("final_failed"), &KavrelLiveTranslationV2Service::handleFinalFailed},
        {QStringLiteral("error"), &KavrelLiveTranslationV2Service::handleError},
        {QStringLiteral("ping"), &KavrelLiveTranslationV2Service::handlePing},
        {QStringLiteral("pong"), &KavrelLiveTranslationV2Service::handleNothing},
        {QStringLiteral("session_completed"), &KavrelLiveTranslationV2Service::handleNothing},
    };
    return handlers;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleNothing(QByteArray, WebSocketTask::Pointer)
{
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleHello(QByteArray bytes, WebSocketTask::Pointer task)
{
    const V2HelloMessage hello = V2HelloMessage::decode(bytes);
    // The connection id from hello lets isForCurrentConnection reject results meant for another
    // connection.
    m_connectionID = hello.connectionId;
    m_receivedHello = true;
    m_helloContinuation.resume();
    qCInfo(translationLog()).noquote() << QStringLiteral("v2 hello connection=%1").arg(hello.connectionId);
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleReady(QByteArray bytes, WebSocketTask::Pointer task)
{
    const V2ReadyMessage ready = V2ReadyMessage::decode(bytes);
    // A ready for another session id is ignored, such as a late ready for a session that
    // startSession replaced.
    if (ready.sessionId != m_logicalSessionID)
        co_return;
    m_connectionID = ready.connectionId;
    m_isReady = true;
    // From now on reconnects resume this session, and the emergency work stops because the socket
    // takes over.
    m_hasConfiguredSession = true;
    m_emergency.cancelEmergencyPreviews();
    m_emergency.cancelEmergencyFinal();
    m_readyContinuation.resume();
    qCInfo(translationLog()).noquote() << QStringLiteral("v2 ready session=%1 connection=%2 resumed=%3")
                                      .arg(ready.sessionId, ready.connectionId, Text::trueOrFalse(ready.resumed));
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handlePreviewAck(QByteArray bytes, WebSocketTask::Pointer task)
{
    const V2AckMessage ack = V2AckMessage::decode(bytes);
    qCDebug(translationLog()).noquote()
        << QStringLiteral("preview ack turn=%1 revision=%2 status=%3").arg(ack.turnId).arg(ack.clientRevision).arg(ack.status);
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleFinalAck(QByteArray bytes, WebSocketTask::Pointer task)
{
    const V2AckMessage ack = V2AckMessage::decode(bytes);
    // The table is given the revision, so an ack for an older revision can be told apart from one
    // for the current revision.
    m_turns.acknowledgeFinal(ack.turnId, ack.clientRevision);
    qCInfo(translationLog()).noquote()
        << QStringLiteral("final ack turn=%1 revision=%2 status=%3").arg(ack.turnId).arg(ack.clientRevision).arg(ack.status);
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleTranslationPreview(QByteArray bytes, WebSocketTask::Pointer task)
{
    QPointer<KavrelLiveTranslationV2Service> self(this);
    const V2TranslationResult result = V2TranslationResult::decode(bytes);
    // acceptPreviewAnswer decides on the revision whether this answer is still wanted.
    const std::optional<QUuid> turn = acceptedTurn(result, &LiveTranslationTurnTable::acceptPreviewAnswer);
    if (!turn)
        co_return;
    // Emitting runs the handler, which may destroy the service, so the pointer is checked next.
    emitTranslation(DeepSeekTranslationEvent::preview(*turn, result.text), result, QStringLiteral("preview"));
    if (!self)
        co_return;

    // The answer frees the turn for its newest text, if that changed meanwhile.
    std::exception_ptr failure = (co_await outcomeOf(sendLatestPreviewIfNeeded(result.turnId))).error;
    if (self && failure)
        socketDidFail(failure, task);
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleTranslationFinal(QByteArray bytes, WebSocketTask::Pointer task)
{
    const V2TranslationResult result = V2TranslationResult::decode(bytes);
    // settleFinal decides whether the answer settles the turn's pending final; a settled turn
    // needs no emergency preview or final.
    const std::optional<QUuid> turn = acceptedTurn(result, &LiveTranslationTurnTable::settleFinal);
    if (!turn)
        co_return;
    m_emergency.cancelEmergencyPreview(result.turnId);
    m_emergency.cancelEmergencyFinal(result.turnId);
    emitTranslation(DeepSeekTranslationEvent::completed(*turn, result.text), result, QStringLiteral("final"));
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleFinalMissing(QByteArray bytes, WebSocketTask::Pointer task)
{
    const V2TurnMessage missing = V2TurnMessage::decode(bytes);
    const V2PendingFinal *pending = m_turns.pendingFinal(missing.turnId);
    // Resends only when the server lacks the exact revision still pending. With revision 3
    // pending, a final_missing for revision 2 is ignored.
    if (!pending || pending->clientRevision != missing.clientRevision)
        co_return;
    // Copied before the await because the pointer points into m_turns, which may change while the
    // send suspends.
    const V2PendingFinal resent = *pending;
    co_await sendFinal(resent);
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleFinalFailed(QByteArray bytes, WebSocketTask::Pointer task)
{
    const V2TurnMessage failedTurn = V2TurnMessage::decode(bytes);
    // Dropping the pending final keeps flush and resume from sending it again.
    m_turns.removePendingFinal(failedTurn.turnId);
    emitEvent(DeepSeekTranslationEvent::failed(QStringLiteral("Final translation failed for turn ") + failedTurn.turnId
                                               + QStringLiteral(".")));
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handleError(QByteArray bytes, WebSocketTask::Pointer task)
{
    handleProtocolError(V2ErrorMessage::decode(bytes));
    co_return;
}

QCoro::Task<void> KavrelLiveTranslationV2Service::handlePing(QByteArray bytes, WebSocketTask::Pointer task)
{
    V2PingMessage ping;
    // Answered with a ping of our own that carries the current UTC time in ISO 8601.
    ping.clientTime = Dates::formatIso8601(QDateTime::currentDateTimeUtc());
    const QByteArray json = ping.toJson();
    co_await sendMessage(json);
    co_return;
}

// Routes a server error by scope. For example, a "session" error before ready fails the waiting
// handshake with the server's message and closes the socket; after ready, a recoverable one
// triggers a reconnect and any other one is reported as failed.
void KavrelLiveTranslationV2Service::handleProtocolError(const V2ErrorMessage &message)
{
    qCWarning(translationLog()).noquote() << QStringLiteral("v2 protocol error code=%1 scope=%2 recoverable=%3 message=%4")
                                         .arg(message.code, message.scope, Text::trueOrFalse(message.recoverable),
                                              message.message);
    const bool connectionScope = message.scope == QLatin1String("connection") || message.scope == QLatin1String("session");

    if (!m_isReady && connectionScope) {
        // The waiting handshake fails with the server's words; the reconnect loop decides.
        failHandshakeContinuations(std::make_exception_ptr(DeepSeekTranslationError::serverError(message.message)));
        closeCurrentSocket();
        return;
    }

    if (message.scope == QLatin1String("preview")) {
        if (!message.turnId)
            return;
        const QString turnID = *message.turnId;
        // Retries only when the table releases the preview for this revision.
        if (!m_turns.releasePreview(turnID, message.clientRevision))
            return;

        QPointer<KavrelLiveTranslationV2Service> self(this);
        const auto delay = m_timings.previewRetryDelay;
        spawnTask([self, turnID, delay](CancellationToken token) -> QCoro::Task<void> {
            try {
                co_await sleepFor(delay, token);
            } catch (const CancellationError &) {
                co_return;
            }
            // By the time the delay ends the session may be stopping or not ready; then the retry
            // is dropped.
            if (!self || self->m_isStopping || !self->m_isReady)
                co_return;
            // Read before the send so its failure is charged to the right socket.
            const WebSocketTask::Pointer socket = self->m_webSocketTask;
            std::exception_ptr failure = (co_await outcomeOf(self->sendLatestPreviewIfNeeded(turnID))).error;
            if (self && failure)
                self->socketDidFail(failure, socket);
        });
        return;
    }

    if (message.scope == QLatin1String("final")) {
        // Recoverable final errors leave the pending final in place, to be sent again by the next
        // flush or resume.
        if (message.recoverable || !message.turnId)
            return;
        m_turns.removePendingFinal(*message.turnId);
        emitEvent(DeepSeekTranslationEvent::failed(message.message));
        return;
    }

    // Reached only after ready, or for scopes other than the ones handled above.
    if (connectionScope) {
        if (message.recoverable)
            socketDidFail(std::make_exception_ptr(DeepSeekTranslationError::serverError(message.message)), m_webSocketTask);
        else
            emitEvent(DeepSeekTranslationEvent::failed(message.message));
    }
}

// ---------------------------------------------------------------------------------------------
// Failures and reconnection

void KavrelLiveTranslationV2Service::socketDidFail(std::exception_ptr error, const WebSocketTask::Pointer &failedSocket)
{
    // Fails the handshake waits, closes the current socket, schedules an emergency final and a
    // preview for the last open turn, then requests a reconnect.
    if (m_isStopping)
        return;
    if (failedSocket != m_webSocketTask) {
        qCDebug(translationLog()).noquote() << QStringLiteral("ignored failure of a replaced v2 socket error=%1").arg(errorMessage(error));
        return;
    }
    failHandshakeContinuations(error);
    closeCurrentSocket();
    m_emergency.scheduleEmergencyFinalIfNeeded();
    const QStringList openTurns = m_turns.openTurnKeys();
    if (!openTurns.isEmpty())
        m_emergency.scheduleEmergencyPreview(openTurns.last());
    scheduleReconnectIfNeeded();
}

void KavrelLiveTranslationV2Service::scheduleReconnectIfNeeded()
{
    // Reconnects only when not stopping and there is either a configured session or a handler to
    // serve.
    if (m_isStopping || (!m_hasConfiguredSession && !m_eventHandler))
        return;
    m_reconnectLoop.start();
}

// Everything tied to the connection is dropped with it. Sent previews are forgotten, so after the
// next ready the flush sends them again.
void KavrelLiveTranslationV2Service::closeCurrentSocket(int closeCode)
{
    m_receiveTask.cancel();
    m_receiveTask = {};
    if (m_webSocketTask)
        std::exchange(m_webSocketTask, nullptr)->cancel(closeCode);
    m_isReady = false;
    m_receivedHello = false;
    m_connectionID.reset();
    m_turns.forgetSentPreviews();
}

bool KavrelLiveTranslationV2Service::isForCurrentConnection(const V2TranslationResult &result) const
{
    // Before any hello or ready sets m_connectionID, only the session id is compared.
    return result.sessionId == m_logicalSessionID && (!m_connectionID || result.connectionId == *m_connectionID);
}

std::optional<QUuid> KavrelLiveTranslationV2Service::acceptedTurn(const V2TranslationResult &result,
                                                                 bool (LiveTranslationTurnTable::*accept)(const QString &, qint64))
{
    // A result needs a parseable turn id and must be for the current connection. The table member
    // passed in decides whether its revision is still wanted.
    const std::optional<QUuid> turn = TranslationTurnKey::parse(result.turnId);
    if (!isForCurrentConnection(result) || !turn || !(m_turns.*accept)(result.turnId, result.clientRevision))
        return std::nullopt;
    return turn;
}

void KavrelLiveTranslationV2Service::emitTranslation(const DeepSeekTranslationEvent &event, const V2TranslationResult &result,
                                                     const QString &lane)
{
    // The handler may destroy the service, so timing is logged only if it survived.
    QPointer<KavrelLiveTranslationV2Service> self(this);
    emitEvent(event);
    if (!self)
        return;
    logTiming(result.timing, lane, result.turnId, result.clientRevision);
}

void KavrelLiveTranslationV2Service::logTiming(const std::optional<V2Timing> &timing, const QString &lane,
                                               const QString &turnID, qint64 revision) const
{
    // Results without timing are not logged.
    if (!timing)
        return;
    qCInfo(translationLog()).noquote() << QStringLiteral("v2 timing lane=%1 turn=%2 revision=%3 queueMs=%4 providerMs=%5 totalMs=%6")
                                      .arg(lane, turnID)
                                      .arg(revision)
                                      .arg(timing->queueMs)
                                      .arg(timing->providerTotalMs)
                                      .arg(timing->totalMs);
}

void KavrelLiveTranslationV2Service::emitEvent(const DeepSeekTranslationEvent &event)
{
    // A copy: the handler may reset this client, which drops the stored one.
    const EventHandler handler = m_eventHandler;
    if (handler)
        handler(event);
}
