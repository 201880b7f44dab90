/*
 * Runs one listening session: system audio, with the microphone if asked, goes through a mixer
 * into a recording and a speech-to-text stream, and the session's status, busy flag, error and
 * recording path are exposed as notifying properties. Each command sets the busy flag and spawns a
 * task that runs the start or stop sequence. m_startTask, m_stopTask and m_bringUpTask let later
 * callers join work already under way instead of repeating it. Two generation ids guard callbacks:
 * m_streamingSessionGeneration ties capture and recording handlers to one pipeline, and
 * m_transcriptionGeneration ties transcript events to one speech stream, so renewing either turns
 * late callbacks into no-ops. Microphone control, history, billing and translation are optional
 * companions, each reached through a null check.
 */
#include "session/ListeningSession.h"

#include "audio/MixedAudioStreamMixer.h"
#include "audio/SystemAudioCaptureError.h"
#include "base/KavrelDiagnostics.h"
#include "base/TaskOutcome.h"
#include "base/Text.h"
#include "session/MicrophoneControl.h"
#include "session/SessionDraftStore.h"
#include "session/SessionServices.h"
#include "session/SessionTurnStore.h"
#include "accounts/KavrelBackendProxyService.h"
#include "speech/DeepSeekTranslationService.h"
#include "speech/KavrelLiveTranslationV2Service.h"

#include <QElapsedTimer>
#include <QPointer>

namespace {

// The mixer's ordered output: the recording gets each chunk before the speech stream does, and
// the next chunk waits for both. A free coroutine, so a handler replaced while a chunk is under
// way leaves nothing dangling.
QCoro::Task<void> deliverMixedChunk(SessionRecorder *recorder, SpeechToTextStream *speech, QByteArray chunk)
{
    // Awaited so the recording has taken the chunk before it is moved into the speech stream; the
    // move leaves chunk empty, so the two steps cannot swap places.
    co_await recorder->appendMixedAudio(chunk);
    speech->sendAudio(std::move(chunk));
}

} // namespace

// Only stores its collaborators; no capture, mixer or recorder handler is installed until a
// streaming session is brought up.
ListeningSession::ListeningSession(SessionServices &services, SessionTurnStore *turns, SessionDraftStore *draft,
                                   QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_turns(turns)
    , m_draft(draft)
{
}

ListeningSession::~ListeningSession()
{
    // The capture service is held by reference and not owned here, so its handlers are cleared to
    // keep it from calling into a destroyed session.
    m_translationPreparationTask.cancel();
    m_services.systemAudio->setLiveAudioDataHandler(nullptr);
    m_services.systemAudio->setErrorHandler(nullptr);
}

bool ListeningSession::hasActiveSession() const
{
    // A microphone test alone also counts as active, so a stop command can end it like any
    // session.
    return m_isStreamingSessionPrepared || m_isSystemAudioListening
           || (m_microphone && (m_microphone->isMicrophoneListening() || m_microphone->isMicrophoneTesting()));
}

// Each setter emits its change signal only when the value really changes, so repeated calls from
// the start and stop sequences send no redundant notifications.
void ListeningSession::setStatus(SubtitleStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void ListeningSession::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged();
}

void ListeningSession::setShouldShowMicrophoneOffWarning(bool show)
{
    if (m_shouldShowMicrophoneOffWarning == show)
        return;
    m_shouldShowMicrophoneOffWarning = show;
    Q_EMIT shouldShowMicrophoneOffWarningChanged();
}

void ListeningSession::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void ListeningSession::setTranslationMessage(std::optional<QString> message)
{
    if (m_translationMessage == message)
        return;
    m_translationMessage = std::move(message);
    Q_EMIT translationMessageChanged();
}

void ListeningSession::setSystemAudioListening(bool listening)
{
    if (m_isSystemAudioListening == listening)
        return;
    m_isSystemAudioListening = listening;
    Q_EMIT isSystemAudioListeningChanged();
    // hasActiveSession reads this flag, so activeSessionChanged goes out with it.
    Q_EMIT activeSessionChanged();
}

void ListeningSession::setStreamingSessionPrepared(bool prepared)
{
    if (m_isStreamingSessionPrepared == prepared)
        return;
    m_isStreamingSessionPrepared = prepared;
    // The prepared flag has no signal of its own; it is visible only through hasActiveSession.
    Q_EMIT activeSessionChanged();
}

void ListeningSession::setLastRecordingPath(std::optional<QString> path)
{
    if (m_lastRecordingPath == path)
        return;
    m_lastRecordingPath = std::move(path);
    Q_EMIT lastRecordingPathChanged();
}

// MARK: Commands

void ListeningSession::startListening(ListeningSessionStartMode mode, bool includeMicrophone)
{
    qCInfo(KavrelDiagnostics::session()).noquote()
        << QStringLiteral("startListening requested mode=%1 includeMicrophone=%2 isSystemListening=%3 isBusy=%4")
               .arg(ListeningSessionStartModes::caseName(mode), Text::trueOrFalse(includeMicrophone),
                    Text::trueOrFalse(m_isSystemAudioListening),
                    Text::trueOrFalse(m_isBusy));
    // Only live system audio or the busy flag blocks a start: a prepared pipeline or a
    // microphone-only session may be continued, and a prepared pipeline is reused.
    if (m_isSystemAudioListening || m_isBusy) {
        qCWarning(KavrelDiagnostics::session()) << "startListening ignored because session is already active or busy";
        return;
    }
    setBusy(true);
    setErrorMessage(std::nullopt);
    setTranslationMessage(std::nullopt);
    QPointer<ListeningSession> self(this);
    // The task holds only a weak pointer, so a session destroyed before it runs makes it a no-op;
    // its handle in m_startTask is what stopActiveSessionAndWait joins.
    m_startTask = spawnTask([self, mode, includeMicrophone](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->runStart(mode, includeMicrophone);
    });
}

QCoro::Task<void> ListeningSession::runStart(ListeningSessionStartMode mode, bool includeMicrophone)
{
    QPointer<ListeningSession> self(this);
    TaskOutcome<void> outcome;
    // Preparation runs only for newSession; if it fails, capture is not attempted and the error is
    // reported below.
    if (mode == ListeningSessionStartMode::newSession)
        outcome = co_await outcomeOf(prepareNewListeningSession());
    if (self && outcome.succeeded())
        outcome = co_await outcomeOf(startSystemAudioListening(includeMicrophone));
    if (!self)
        co_return;
    if (outcome.failed()) {
        const QString message = outcome.errorText();
        qCWarning(KavrelDiagnostics::session()).noquote() << QStringLiteral("startListening failed error=%1").arg(message);
        setErrorMessage(message);
        // Status falls back to idle only when nothing listens: a failed start added to a running
        // microphone-only session keeps that session's status.
        if (!m_isSystemAudioListening && !(m_microphone && m_microphone->isMicrophoneListening()))
            setStatus(SubtitleStatus::idle);
    }
    // Failures were turned into outcomes above, so busy is cleared after success and failure
    // alike; only destruction of the session skips it.
    setBusy(false);
}

void ListeningSession::stopActiveSession()
{
    const bool microphoneBusy = m_microphone && m_microphone->isMicrophoneBusy();
    qCInfo(KavrelDiagnostics::session()).noquote()
        << QStringLiteral("stopActiveSession requested active=%1 busy=%2 microphoneBusy=%3")
               .arg(Text::trueOrFalse(hasActiveSession()), Text::trueOrFalse(m_isBusy), Text::trueOrFalse(microphoneBusy));
    // A stop is refused while a start, another stop or a microphone change holds a busy flag, so
    // commands never overlap.
    if (!hasActiveSession() || m_isBusy || microphoneBusy)
        return;
    setBusy(true);
    if (m_microphone)
        m_microphone->setMicrophoneBusy(true);
    setErrorMessage(std::nullopt);
    QPointer<ListeningSession> self(this);
    // This handle is not stored: the stop sequence itself is kept in m_stopTask by
    // stopStreamingSession, which is what later callers join.
    spawnTask([self](CancellationToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // Both flags true: status ends as stopped and history gets a completed snapshot.
        co_await self->stopStreamingSession(true, true);
        if (!self)
            co_return;
        self->setBusy(false);
        if (self->m_microphone)
            self->m_microphone->setMicrophoneBusy(false);
    });
}

void ListeningSession::startNewSession()
{
    const bool microphoneBusy = m_microphone && m_microphone->isMicrophoneBusy();
    qCInfo(KavrelDiagnostics::session()).noquote()
        << QStringLiteral("startNewSession requested active=%1 busy=%2").arg(Text::trueOrFalse(hasActiveSession()),
                                                                             Text::trueOrFalse(m_isBusy));
    // Unlike startListening this proceeds while listening: preparing a new session first stops the
    // current one.
    if (m_isBusy || microphoneBusy)
        return;
    setBusy(true);
    setErrorMessage(std::nullopt);
    setTranslationMessage(std::nullopt);
    QPointer<ListeningSession> self(this);
    m_startTask = spawnTask([self](CancellationToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->prepareNewListeningSession();
        if (self)
            self->setBusy(false);
    });
}

QCoro::Task<void> ListeningSession::stopActiveSessionAndWait()
{
    QPointer<ListeningSession> self(this);
    // Each handle is copied before awaiting, because the member can be replaced while this
    // coroutine is suspended.
    const TaskHandle<void> start = m_startTask;
    if (start.isValid())
        co_await start.completion();
    if (!self)
        co_return;
    const TaskHandle<void> stop = m_stopTask;
    if (stop.isValid())
        co_await stop.completion();
    if (!self)
        co_return;
    // Whatever is still active after both joins is stopped as completed; then the draft autosave
    // scheduled by the stop is flushed at once.
    if (hasActiveSession())
        co_await stopStreamingSession(true, true);
    if (self)
        m_draft->flushPendingAutosave();
}

// MARK: Start

QCoro::Task<void> ListeningSession::prepareNewListeningSession()
{
    QPointer<ListeningSession> self(this);
    // Stopped without the stopped status or a history snapshot: finishConversation below takes the
    // finished meeting's completed snapshot itself.
    if (hasActiveSession())
        co_await stopStreamingSession(false, false);
    if (!self)
        co_return;
    // The finished meeting is saved in the background: an offline save keeps retrying
    // without holding up the new session, and its notice stays its own.
    if (auto *history = m_companions ? m_companions->history : nullptr)
        history->finishConversation();
    // Cleared only after finishConversation, which takes its snapshot synchronously from the state
    // this call empties.
    clearCurrentSessionForNewSession();
}

void ListeningSession::clearCurrentSessionForNewSession()
{
    // The subtitle clearing is an optional callback; without one, only the session's own
    // properties are reset.
    if (m_clearSubtitles)
        m_clearSubtitles();
    setLastRecordingPath(std::nullopt);
    setErrorMessage(std::nullopt);
    setTranslationMessage(std::nullopt);
    setShouldShowMicrophoneOffWarning(false);
    setStatus(SubtitleStatus::idle);
}

QCoro::Task<void> ListeningSession::startSystemAudioListening(bool includeMicrophone)
{
    QPointer<ListeningSession> self(this);
    // Read before the await: only a start that brought the pipeline up tears it down when capture
    // fails; one that found it prepared leaves it alone.
    const bool bringsUpPipeline = !m_isStreamingSessionPrepared;
    co_await ensureStreamingSessionStarted();
    if (!self)
        co_return;
    // The pipeline this start relies on; compared after each await to notice a stop or a speech
    // stream failure in between.
    const QUuid generation = m_streamingSessionGeneration.current();

    // The meeting's audio begins now: the stream runs from here, however late either capture's
    // first audio comes.
    m_services.mixer->begin(AudioCaptureClock::now());
    const TaskOutcome<void> capture = co_await outcomeOf(m_services.systemAudio->startCapture());
    if (!self)
        co_return;
    if (capture.failed()) {
        // What this start brought up goes down with it: no socket or recording is left open.
        if (bringsUpPipeline && m_streamingSessionGeneration.isCurrent(generation))
            co_await cleanupFailedStreamingStartup();
        // Rethrown after cleanup so runStart reports the capture error and restores idle status.
        capture.rethrowIfFailed();
    }
    if (!m_streamingSessionGeneration.isCurrent(generation)) {
        // The pipeline ended while capture started (a speech stream failure stopped it); a
        // failure to stop changes nothing here.
        co_await outcomeOf(m_services.systemAudio->stopCapture());
        co_return;
    }

    setSystemAudioListening(true);
    setStatus(SubtitleStatus::listening);
    // A session continued without the question's microphone may have it on already (a
    // microphone-only session): what is captured counts, not the answer.
    const bool microphoneCaptured = includeMicrophone || (m_microphone && m_microphone->isMicrophoneListening());
    // Example: includeMicrophone false while the microphone already listens gives
    // microphoneCaptured true, so no warning is shown.
    setShouldShowMicrophoneOffWarning(!microphoneCaptured);
    auto *history = m_companions ? m_companions->history : nullptr;
    if (history)
        history->noteListeningStarted(microphoneCaptured ? QStringLiteral("system_audio+microphone")
                                                         : QStringLiteral("system_audio"));
    if (auto *billing = m_companions ? m_companions->billing : nullptr)
        billing->markBillingUsageStartedIfNeeded();
    if (history)
        history->scheduleSessionStartIfNeeded();

    // Returns when no microphone was asked for, there is no microphone control, or it already
    // listens; enabling only starts once system audio is live.
    if (!includeMicrophone || !m_microphone || m_microphone->isMicrophoneListening())
        co_return;
    const TaskOutcome<void> microphone = co_await outcomeOf(m_microphone->enableMicrophoneListening());
    if (!self || microphone.succeeded())
        co_return;
    // The session goes on without the microphone.
    m_services.mixer->setMicrophoneEnabled(false);
    // The mixer's microphone lane is switched off first, then capture is stopped and the flags and
    // live handler are brought in line with it.
    co_await m_microphone->stopMicrophoneCaptureIfPossible(true);
    if (!self)
        co_return;
    m_microphone->setMicrophoneListening(false);
    setShouldShowMicrophoneOffWarning(true);
    m_microphone->updateMicrophoneLiveHandler();
    // The start as a whole succeeded: this error is shown here, since runStart never sees it.
    setErrorMessage(microphone.errorText());
}

QCoro::Task<void> ListeningSession::ensureStreamingSessionStarted()
{
    if (m_isStreamingSessionPrepared)
        co_return;
    // Two starts at once (a session start and the microphone switch) share one bring-up.
    if (!m_bringUpTask.isValid() || m_bringUpTask.isFinished()) {
        QPointer<ListeningSession> self(this);
        m_bringUpTask = spawnTask([self](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->bringUpStreamingSession();
        });
    }
    // Copied because m_bringUpTask may be replaced by a later bring-up while this waits; awaiting
    // result() passes a failed bring-up on to every caller that joined it.
    const TaskHandle<void> bringUp = m_bringUpTask;
    co_await bringUp.result();
}

QCoro::Task<void> ListeningSession::bringUpStreamingSession()
{
    QPointer<ListeningSession> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    // Both generations are renewed before any new handler is installed, so callbacks of an earlier
    // pipeline or stream are already stale.
    const QUuid generation = m_streamingSessionGeneration.renew();
    m_transcriptionGeneration.renew();
    if (m_microphone)
        m_microphone->refreshAvailableMicrophones();
    // Without a settings provider a fixed default is used.
    const StreamingSettings settings = m_settings ? m_settings() : StreamingSettings{QStringLiteral("ru"), false};

    // The recording start is synchronous and may throw; the exception is held because co_await is
    // not allowed inside a catch handler, and the cleanup must be awaited before it is rethrown.
    std::exception_ptr failure;
    try {
        m_services.recorder->startRecording(settings.recordAudio);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await cleanupFailedStreamingStartup();
        std::rethrow_exception(failure);
    }

    // The mixer is reset and its output bound to this pipeline before the speech stream connects.
    m_services.mixer->reset();
    configureMixedAudioOutput();

    const QUuid transcription = m_transcriptionGeneration.current();
    QPointer<ListeningSession> weak(this);
    // Events carry the transcription generation of this connect, so after a stop renews it, late
    // events from the closed stream are dropped.
    SpeechToTextStream::EventHandler onEvent = [weak, transcription](const DeepgramTranscriptEvent &event) {
        if (!weak || !weak->m_transcriptionGeneration.isCurrent(transcription))
            return;
        // A final result is passed on with its speechFinal flag; an interim one only updates the
        // preview.
        if (event.isFinal())
            weak->m_turns->applyFinalTranscript(event.result().transcript, event.result().speechFinal);
        else
            weak->m_turns->applyInterimTranscript(event.result().transcript);
    };
    SpeechToTextStream::ErrorHandler onError = [weak, transcription](const QString &message) {
        if (!weak)
            return;
        // Handled on a later turn: the speech client is still inside its own call here.
        QMetaObject::invokeMethod(
            weak.data(), [weak, message, transcription] {
                if (weak)
                    weak->handleLiveTranscriptionRuntimeError(message, transcription);
            },
            Qt::QueuedConnection);
    };
    const TaskOutcome<void> connected = co_await outcomeOf(m_services.speechToText->connect(
        settings.sourceLanguageCode, false, true, std::move(onEvent), std::move(onError)));
    if (!self)
        co_return;
    // A failed connect tears down the recording and mixer set up above, then rethrows to the
    // caller.
    if (connected.failed()) {
        co_await cleanupFailedStreamingStartup();
        connected.rethrowIfFailed();
    }

    // Microphone service handlers are prepared before system audio is routed, and the microphone
    // live handler is refreshed after.
    if (m_microphone)
        m_microphone->prepareMicrophoneServiceHandlers();
    configureSystemAudioRouting();
    if (m_microphone)
        m_microphone->updateMicrophoneLiveHandler();
    // A new pipeline starts with the microphone lane off, translation unavailable and both
    // previews empty, so nothing of an earlier session shows.
    m_services.mixer->setMicrophoneEnabled(false);
    m_turns->setTranslationAvailable(false);
    m_turns->setLiveSubtitlePreview(QString());
    m_turns->setLiveTranslationPreview(QString());
    auto *translation = m_companions ? m_companions->translation : nullptr;
    // Marked prepared before translation is prepared: audio can flow at once, and translation
    // cannot hold up the start.
    setStreamingSessionPrepared(true);

    // Any earlier preparation is cancelled; the new one receives this pipeline's generation to
    // tell whether it is still current.
    m_translationPreparationTask.cancel();
    m_translationPreparationTask = TaskHandle<void>();
    if (translation) {
        m_translationPreparationTask = spawnTask([translation, generation](CancellationToken) -> QCoro::Task<void> {
            co_await translation->prepareTranslationIfPossible(generation);
        });
    }
    qCInfo(KavrelDiagnostics::session()).noquote()
        << QStringLiteral("streaming session ready for audio durationMs=%1; translation continues in background")
               .arg(elapsed.elapsed());
}

QCoro::Task<void> ListeningSession::cleanupFailedStreamingStartup()
{
    QPointer<ListeningSession> self(this);
    m_translationPreparationTask.cancel();
    m_translationPreparationTask = TaskHandle<void>();
    // Renewed first so callbacks still in flight from the half-built pipeline are ignored during
    // the awaits below.
    m_streamingSessionGeneration.renew();
    m_transcriptionGeneration.renew();
    m_services.systemAudio->setLiveAudioDataHandler(nullptr);
    if (m_microphone)
        co_await m_microphone->resetMicrophoneService();
    // Every await here may outlive the session, so self is checked after each before any member is
    // touched.
    if (!self)
        co_return;
    co_await m_services.speechToText->stop();
    if (!self)
        co_return;
    if (m_services.liveTranslation)
        co_await m_services.liveTranslation->resetSession();
    if (!self)
        co_return;
    co_await m_services.recorder->cancel();
    if (!self)
        co_return;
    m_services.mixer->reset();
    m_turns->setTranslationAvailable(false);
    // Capture is stopped only if it was marked listening; its failure is ignored.
    if (m_isSystemAudioListening) {
        // A failure to stop changes nothing here: the session ends either way.
        co_await outcomeOf(m_services.systemAudio->stopCapture());
        if (!self)
            co_return;
    }
    setStreamingSessionPrepared(false);
    setSystemAudioListening(false);
    if (m_microphone)
        m_microphone->clearSessionState();
    m_turns->setLiveTranslationPreview(QString());
    if (auto *translation = m_companions ? m_companions->translation : nullptr)
        translation->clearPreviews();
    // Ends with everything a start may have set cleared, so the next start begins from the same
    // state as a fresh session.
    m_turns->forgetLastFinalTranscript();
}

// MARK: Stop

QCoro::Task<void> ListeningSession::stopStreamingSession(bool markStopped, bool persistHistory)
{
    // A new stop sequence is spawned only when none runs; a caller that joins a running one has
    // its own markStopped and persistHistory ignored.
    if (!isStopping()) {
        QPointer<ListeningSession> self(this);
        m_stopTask = spawnTask([self, markStopped, persistHistory](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->runStopSequence(markStopped, persistHistory);
        });
    }
    // A stop under way is joined: capture is stopped and the recording finished only once.
    const TaskHandle<void> stop = m_stopTask;
    co_await stop.completion();
}

QCoro::Task<void> ListeningSession::stopAfterFailure()
{
    // With nothing active and no stop running there is nothing to do; a running stop is joined.
    if (!hasActiveSession() && !isStopping())
        co_return;
    QPointer<ListeningSession> self(this);
    // Busy is held during the stop so commands are refused, and released only if it was not
    // already set, e.g. by a runStart that owns it.
    const bool wasBusy = m_isBusy;
    setBusy(true);
    co_await stopStreamingSession(true, true);
    if (self && !wasBusy)
        setBusy(false);
}

QCoro::Task<void> ListeningSession::runStopSequence(bool markStopped, bool persistHistory)
{
    QPointer<ListeningSession> self(this);
    const bool microphoneListening = m_microphone && m_microphone->isMicrophoneListening();
    qCInfo(KavrelDiagnostics::session()).noquote()
        << QStringLiteral("stopStreamingSession begin markStopped=%1 persistHistory=%2 prepared=%3 system=%4 mic=%5")
               .arg(Text::trueOrFalse(markStopped), Text::trueOrFalse(persistHistory),
                    Text::trueOrFalse(m_isStreamingSessionPrepared),
                    Text::trueOrFalse(m_isSystemAudioListening), Text::trueOrFalse(microphoneListening));

    // Translation preparation is cancelled and the pipeline generation renewed at once, so capture
    // and recording callbacks arriving during the awaits below are ignored.
    m_translationPreparationTask.cancel();
    m_translationPreparationTask = TaskHandle<void>();
    m_streamingSessionGeneration.renew();

    // Microphone off.
    if (m_microphone) {
        co_await m_microphone->resetMicrophoneService();
        if (!self)
            co_return;
        m_microphone->clearSessionState();
    }
    setShouldShowMicrophoneOffWarning(false);
    // The microphone's lane is closed after the drain: what the microphone said last may still
    // wait there for the computer's audio of the same moment, which a busy machine hands on later.

    // System audio off.
    std::optional<QString> stopError;
    // A capture stop failure is kept and shown only after the whole teardown has run.
    if (m_isSystemAudioListening) {
        const TaskOutcome<void> stopped = co_await outcomeOf(m_services.systemAudio->stopCapture());
        if (!self)
            co_return;
        if (stopped.failed())
            stopError = stopped.errorText();
    }
    setSystemAudioListening(false);
    // The handler is cleared even when capture was not listening, so the capture service feeds
    // nothing into the closing mixer.
    m_services.systemAudio->setLiveAudioDataHandler(nullptr);

    // The last audio reaches the recording and the socket before they close.
    std::optional<QUrl> recordingURL;
    // The drain only runs for a prepared pipeline; a microphone-only or half-built session skips
    // straight to the speech stream.
    if (m_isStreamingSessionPrepared) {
        try {
            // A failed pause is ignored: the drain goes ahead either way.
            co_await sleepFor(m_timings.drainPause, CancellationToken());
        } catch (const CancellationError &) {
        }
        if (!self)
            co_return;
        co_await m_services.mixer->drainRemainingAudio();
        if (!self)
            co_return;
        m_services.mixer->setMicrophoneEnabled(false);
        // Checked again because the pipeline can end during the drain; the recording is finished
        // only while it is still up.
        if (m_isStreamingSessionPrepared) {
            const TaskOutcome<std::optional<QUrl>> finished = co_await outcomeOf(m_services.recorder->finishRecording());
            if (finished.succeeded()) {
                // The value itself may be empty, and then no recording path is set.
                recordingURL = *finished.value;
            } else {
                // What was recorded before the failure is a recording too.
                const std::optional<SystemAudioCaptureError> failure = finished.errorAs<SystemAudioCaptureError>();
                if (failure && !failure->keptFile().isEmpty())
                    recordingURL = QUrl::fromLocalFile(failure->keptFile());
                // The capture stop error comes first; the recording's error is shown only when
                // capture stopped cleanly.
                if (!stopError)
                    stopError = finished.errorText();
            }
            if (!self)
                co_return;
        }
    }

    co_await m_services.speechToText->stop();
    if (!self)
        co_return;
    // Results of the ended stream have all arrived; anything later is stale.
    m_transcriptionGeneration.renew();

    auto *translation = m_companions ? m_companions->translation : nullptr;
    // Pending translation drafts are committed before the current turn is finalized.
    if (translation)
        translation->commitPendingTranslationDrafts();
    m_turns->finalizeCurrentTurnIfNeeded();

    if (m_services.liveTranslation) {
        co_await m_services.liveTranslation->resetSession();
        if (!self)
            co_return;
    }
    m_services.mixer->reset();
    m_turns->setTranslationAvailable(false);
    setStreamingSessionPrepared(false);
    // Example: a finished recording at a file URL sets its local path; no URL clears the last
    // path.
    setLastRecordingPath(recordingURL ? std::optional<QString>(recordingURL->toLocalFile()) : std::nullopt);

    m_turns->setLiveSubtitlePreview(QString());
    m_turns->setLiveTranslationPreview(QString());
    if (translation)
        translation->clearPreviews();
    m_turns->forgetLastFinalTranscript();

    if (auto *billing = m_companions ? m_companions->billing : nullptr)
        billing->scheduleBillingUsageEventSyncIfNeeded();
    // A user's stop passes markStopped true and ends as stopped with a completed history status; a
    // stop before a new session would end as idle and active.
    setStatus(markStopped ? SubtitleStatus::stopped : SubtitleStatus::idle);
    m_draft->scheduleDraftAutosave();
    if (persistHistory) {
        if (auto *history = m_companions ? m_companions->history : nullptr)
            history->scheduleSnapshotSync(markStopped ? MeetingSessionHistoryStatus::completed
                                                      : MeetingSessionHistoryStatus::active);
    }
    // Set last so none of the setters above overwrites it.
    if (stopError)
        setErrorMessage(stopError);
}

// MARK: Routing and speech-to-text failures

void ListeningSession::configureSystemAudioRouting()
{
    QPointer<ListeningSession> self(this);
    const QUuid generation = m_streamingSessionGeneration.current();
    // The handler is tagged with this pipeline's generation and posts its work to the event loop,
    // so a capture error raised during a later pipeline's start or a stop is judged against the
    // right generation.
    m_services.systemAudio->setErrorHandler([self, generation](const QString &message) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, message, generation] {
                if (self)
                    self->handleSystemAudioRuntimeError(message, generation);
            },
            Qt::QueuedConnection);
    });
    // The mixer's feed keeps the chunks in capture order.
    m_services.systemAudio->setLiveAudioDataHandler(m_services.mixer->systemAudioFeed());
}

void ListeningSession::configureMixedAudioOutput()
{
    SessionRecorder *recorder = m_services.recorder.get();
    SpeechToTextStream *speech = m_services.speechToText.get();
    // The handler holds raw pointers to the recorder and speech stream owned by m_services;
    // deliverMixedChunk takes the chunk by value.
    m_services.mixer->setOutputHandler(
        [recorder, speech](QByteArray chunk) { return deliverMixedChunk(recorder, speech, std::move(chunk)); });
    QPointer<ListeningSession> self(this);
    const QUuid generation = m_streamingSessionGeneration.current();
    // Tagged with this pipeline's generation so a failure report after a stop or a new start is
    // ignored.
    recorder->setFailureHandler([self, generation](const QString &reason) {
        if (self)
            self->handleRecordingStopped(reason, generation);
    });
}

// The recording ended early (a full disk); listening, the transcript and the history go on.
// The user hears of it now, not only at the stop, which then names the file that was kept.
void ListeningSession::handleRecordingStopped(const QString &reason, const QUuid &generation)
{
    // A recording failure from an ended pipeline is ignored.
    if (!m_streamingSessionGeneration.isCurrent(generation))
        return;
    qCWarning(KavrelDiagnostics::session()).noquote() << QStringLiteral("recording stopped reason=%1").arg(reason);
    setErrorMessage(QStringLiteral("Recording stopped: ") + reason);
}

void ListeningSession::handleSystemAudioRuntimeError(const QString &message, const QUuid &generation)
{
    // Ignored when stale or when capture is already off, as during a stop that already cleared the
    // flag.
    if (!m_streamingSessionGeneration.isCurrent(generation) || !m_isSystemAudioListening)
        return;
    qCWarning(KavrelDiagnostics::session()).noquote() << QStringLiteral("system audio lost message=%1").arg(message);
    // Without the computer's audio the session has nothing to listen to: it ends and is saved.
    setErrorMessage(message);
    QPointer<ListeningSession> self(this);
    // The message is set again after the stop, which may have replaced it with its own stop error.
    spawnTask([self, message](CancellationToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->stopAfterFailure();
        if (self)
            self->setErrorMessage(message);
    });
}

void ListeningSession::handleLiveTranscriptionRuntimeError(const QString &message, const QUuid &generation)
{
    // A stream ended by a stop gets a new transcription generation, so its late errors only reach
    // the log.
    if (!m_transcriptionGeneration.isCurrent(generation)) {
        qCInfo(KavrelDiagnostics::transcription()).noquote()
            << QStringLiteral("runtime error of an ended stream ignored message=%1").arg(message);
        return;
    }
    qCWarning(KavrelDiagnostics::transcription()).noquote()
        << QStringLiteral("runtime error message=%1 prepared=%2").arg(message, Text::trueOrFalse(m_isStreamingSessionPrepared));
    const QString text = QStringLiteral("Live transcription was interrupted: ") + message;
    setErrorMessage(text);
    // The flag keeps repeated errors of one stream from starting more than one stop; it is cleared
    // only once that stop has finished.
    if (!m_isStreamingSessionPrepared || m_isHandlingLiveTranscriptionRuntimeError)
        return;
    m_isHandlingLiveTranscriptionRuntimeError = true;
    QPointer<ListeningSession> self(this);
    spawnTask([self, text](CancellationToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->stopAfterFailure();
        if (!self)
            co_return;
        self->setErrorMessage(text);
        self->m_isHandlingLiveTranscriptionRuntimeError = false;
    });
}
