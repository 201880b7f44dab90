/*
 * Translates live speech turns through the backend proxy while the host reports it is not live,
 * using two independent lanes. The preview lane waits out a pause, then translates the newest text
 * of one wanted turn and emits preview events. The final lane works through the turn table's
 * pending finals in enqueue order, one run at a time, with a capped number of attempts per turn.
 * Both lanes share the turn table, the trimmed history and the language names. Each run clears its
 * stored task handle only when that handle still carries the run's own token.
 */
#include "speech/KavrelLiveTranslationV2EmergencyPath.h"

#include "accounts/KavrelBackendProxyService.h"
#include "base/KavrelDiagnostics.h"
#include "base/TaskOutcome.h"
#include "base/Text.h"
#include "speech/DeepSeekTranslationError.h"
#include "speech/LiveTranslationTurnTable.h"
#include "speech/StableBlockTranslation.h"
#include "speech/TranslationTurnKey.h"

#include <QElapsedTimer>

namespace {

const QLoggingCategory &emergencyLog()
{
    return KavrelDiagnostics::translationV2();
}

} // namespace

KavrelLiveTranslationV2EmergencyPath::KavrelLiveTranslationV2EmergencyPath(KavrelBackendProxyService *proxyService,
                                                                           LiveTranslationTurnTable *turns, Host host)
    : m_proxyService(proxyService)
    , m_turns(turns)
    , m_host(std::move(host))
{
}

KavrelLiveTranslationV2EmergencyPath::~KavrelLiveTranslationV2EmergencyPath()
{
    // Cancelling both lanes stops in-flight translations; a run that still resumes after
    // destruction finds its QPointer cleared and returns without touching members.
    m_previewTask.cancel();
    m_finalTask.cancel();
}

void KavrelLiveTranslationV2EmergencyPath::setLanguageNames(QString sourceLanguageName, QString targetLanguageName)
{
    m_sourceLanguageName = std::move(sourceLanguageName);
    m_targetLanguageName = std::move(targetLanguageName);
}

void KavrelLiveTranslationV2EmergencyPath::replaceHistory(QList<DeepSeekTranslationHistoryTurn> turns)
{
    // Keeps only the newest historyTurns entries; for example, if historyTurns were 4 and six
    // turns arrived, mid(2) keeps the last four.
    if (turns.size() > historyTurns)
        turns = turns.mid(turns.size() - historyTurns);
    m_history = std::move(turns);
}

void KavrelLiveTranslationV2EmergencyPath::reset()
{
    // Cancelling clears both turn IDs, so any run still in flight fails its staleness checks and
    // discards its result.
    cancelEmergencyPreviews();
    cancelEmergencyFinal();
    m_history.clear();
}

QCoro::Task<QString> KavrelLiveTranslationV2EmergencyPath::translateStableBlock(QString text,
                                                                               QList<DeepSeekTranslationHistoryTurn> history,
                                                                               CancellationToken token)
{
    return StableBlockTranslation::translate(m_proxyService, std::move(text), std::move(history), m_sourceLanguageName,
                                             m_targetLanguageName, std::move(token));
}

// ---------------------------------------------------------------------------------------------
// The preview lane

bool KavrelLiveTranslationV2EmergencyPath::isWantedTurnOpen() const
{
    // A preview turn is wanted only while one is set and the turn table has not finalized it.
    return m_previewTurnID && !m_turns->isFinalized(*m_previewTurnID);
}

void KavrelLiveTranslationV2EmergencyPath::scheduleEmergencyPreview(const QString &turnID)
{
    // Previews are produced only while not live and while someone handles the emitted events.
    if (m_host.isLive() || !m_host.hasEventHandler())
        return;
    // The bump records that newer text exists; finishEmergencyPreview compares it with a run's
    // starting generation to decide whether another run is needed.
    ++m_previewGeneration;
    m_previewTurnID = turnID;
    // If a task is already pending, no second one starts; the pending task reads the latest text
    // when its pause ends.
    startEmergencyPreviewTaskIfNeeded();
}

void KavrelLiveTranslationV2EmergencyPath::startEmergencyPreviewTaskIfNeeded()
{
    if (m_previewTask.isValid() || !m_previewTurnID)
        return;
    QPointer<KavrelLiveTranslationV2EmergencyPath> self(this);
    const auto delay = m_previewDelay;
    // The pause gathers rapid interim texts into one request.
    TaskHandle<void> task = spawnTask([self, delay](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepFor(delay, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (!self || token.isCancelled())
            co_return;
        co_await self->runEmergencyPreview(token);
    });
    // A task that already finished is not stored, so a dead handle cannot block later schedules.
    if (!task.isFinished())
        m_previewTask = task;
}

QCoro::Task<void> KavrelLiveTranslationV2EmergencyPath::runEmergencyPreview(CancellationToken token)
{
    // Clears the handle only if it belongs to this run, so an early return never drops a newer
    // task.
    const auto endRun = [this, &token] {
        if (m_previewTask.token() == token)
            m_previewTask = {};
    };
    if (token.isCancelled() || m_host.isLive() || !isWantedTurnOpen()) {
        endRun();
        co_return;
    }
    const QString turnID = *m_previewTurnID;
    std::optional<QString> text;
    if (const LiveTranslationTurn *turn = m_turns->find(turnID))
        text = turn->pendingFinal ? std::optional<QString>(turn->pendingFinal->sourceText) : turn->latestPreview;
    if (!text || text->isEmpty()) {
        endRun();
        co_return;
    }

    QPointer<KavrelLiveTranslationV2EmergencyPath> self(this);
    const qint64 generation = m_previewGeneration;
    // Snapshots the history, so replaceHistory or reset during the await does not alter this
    // request.
    const QList<DeepSeekTranslationHistoryTurn> history = m_history;
    QElapsedTimer elapsed;
    elapsed.start();
    TaskOutcome<QString> translationOutcome = co_await outcomeOf(translateStableBlock(*text, history, token));
    std::optional<QString> translation = std::move(translationOutcome.value);
    std::exception_ptr failure = translationOutcome.error;
    // The object was destroyed during the await, so no member may be touched.
    if (!self)
        co_return;

    if (translation) {
        const std::optional<QUuid> turn = TranslationTurnKey::parse(turnID);
        // The result is stale if the lane was cancelled, the host went live, the turn was
        // finalized or replaced, or its ID does not parse as a UUID.
        if (token.isCancelled() || m_host.isLive() || m_turns->isFinalized(turnID) || m_previewTurnID != turnID || !turn) {
            qCDebug(emergencyLog()).noquote()
                << QStringLiteral("discarded stale emergency preview turn=%1 generation=%2").arg(turnID).arg(generation);
        } else {
            m_host.emitEvent(DeepSeekTranslationEvent::preview(*turn, *translation));
            // Emitting can run handlers that destroy this object, so it is checked again before
            // logging reads members.
            if (!self)
                co_return;
            qCInfo(emergencyLog()).noquote()
                << QStringLiteral("emergency preview completed turn=%1 generation=%2 currentGeneration=%3 durationMs=%4")
                       .arg(turnID)
                       .arg(generation)
                       .arg(m_previewGeneration)
                       .arg(elapsed.elapsed());
        }
    } else if (!isCancellation(failure)) {
        qCWarning(emergencyLog()).noquote() << QStringLiteral("emergency preview failed turn=%1 generation=%2 error=%3")
                                             .arg(turnID)
                                             .arg(generation)
                                             .arg(errorMessage(failure));
    }
    finishEmergencyPreview(generation, token);
}

void KavrelLiveTranslationV2EmergencyPath::finishEmergencyPreview(qint64 completedGeneration, const CancellationToken &token)
{
    // Only the run's own handle: a newer task stored meanwhile keeps running and is not orphaned.
    if (m_previewTask.token() == token)
        m_previewTask = {};
    if (m_host.isLive() || !isWantedTurnOpen())
        return;
    const LiveTranslationTurn *turn = m_turns->find(*m_previewTurnID);
    // Restarts only if text arrived during the run: a run started at generation 5 that sees 7
    // starts again with the newest text, while an unchanged 5 lets the lane go idle.
    if (turn && (turn->pendingFinal || turn->latestPreview) && m_previewGeneration != completedGeneration)
        startEmergencyPreviewTaskIfNeeded();
}

void KavrelLiveTranslationV2EmergencyPath::cancelEmergencyPreview(const QString &turnID)
{
    if (m_previewTurnID != turnID)
        return;
    cancelEmergencyPreviews();
}

void KavrelLiveTranslationV2EmergencyPath::cancelEmergencyPreviews()
{
    // Clearing the turn ID makes any in-flight run discard its result and keeps its finish step
    // from restarting.
    ++m_previewGeneration;
    m_previewTurnID.reset();
    m_previewTask.cancel();
    m_previewTask = {};
}

// ---------------------------------------------------------------------------------------------
// The final lane

void KavrelLiveTranslationV2EmergencyPath::cancelEmergencyFinal(const QString &turnID)
{
    if (m_finalTurnID == turnID)
        cancelEmergencyFinal();
}

void KavrelLiveTranslationV2EmergencyPath::cancelEmergencyFinal()
{
    // The lane is not rescheduled here; the next scheduleEmergencyFinalIfNeeded call picks the
    // next candidate.
    m_finalTask.cancel();
    m_finalTask = {};
    m_finalTurnID.reset();
}

void KavrelLiveTranslationV2EmergencyPath::scheduleEmergencyFinalIfNeeded()
{
    // Only one final run exists at a time, and none while live.
    if (m_host.isLive() || m_finalTask.isValid())
        return;
    std::optional<V2PendingFinal> candidate;
    // Takes the earliest enqueued final that has not completed and is still under
    // maxFinalAttempts.
    for (const V2PendingFinal &pending : m_turns->pendingFinalsInEnqueueOrder()) {
        const LiveTranslationTurn *turn = m_turns->find(pending.turnID);
        if (!turn->emergencyFinalCompleted && turn->emergencyFinalAttempts < maxFinalAttempts) {
            candidate = pending;
            break;
        }
    }
    if (!candidate)
        return;
    m_finalTurnID = candidate->turnID;
    // The attempt is counted when scheduled, so a turn that keeps failing stops being chosen after
    // maxFinalAttempts tries.
    m_turns->record(candidate->turnID).emergencyFinalAttempts += 1;

    QPointer<KavrelLiveTranslationV2EmergencyPath> self(this);
    const V2PendingFinal pending = *candidate;
    TaskHandle<void> task = spawnTask([self, pending](CancellationToken token) -> QCoro::Task<void> {
        // Start on the next turn, so the handle is stored before the run can end.
        co_await yieldOnce();
        if (!self)
            co_return;
        co_await self->runEmergencyFinal(pending, token);
    });
    // A task that already finished is not stored, so a dead handle cannot block later scheduling.
    if (!task.isFinished())
        m_finalTask = task;
}

QCoro::Task<void> KavrelLiveTranslationV2EmergencyPath::runEmergencyFinal(V2PendingFinal pending, CancellationToken token)
{
    QPointer<KavrelLiveTranslationV2EmergencyPath> self(this);
    QElapsedTimer elapsed;
    elapsed.start();
    const QList<DeepSeekTranslationHistoryTurn> history = m_history;
    std::optional<QString> translation;
    std::exception_ptr failure;
    try {
        // A cancellation before the request starts surfaces as a cancellation error, which is not
        // logged as a failure.
        token.throwIfCancelled();
        translation = co_await translateStableBlock(pending.sourceText, history, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (translation) {
        // Delivered only while that very final (same revision, same text) still waits.
        const V2PendingFinal *current = m_turns->pendingFinal(pending.turnID);
        const std::optional<QUuid> turn = TranslationTurnKey::parse(pending.turnID);
        // NFC comparison lets equal text in a different Unicode normalization still count as the
        // same final.
        const bool deliver = !token.isCancelled() && !m_host.isLive() && !m_turns->isFinalized(pending.turnID) && current
            && current->clientRevision == pending.clientRevision && Text::nfcEquals(current->sourceText, pending.sourceText) && turn;
        if (deliver) {
            // Marking the turn completed first keeps the rescheduling step from choosing it again.
            // Cancelling its preview stops a late preview from arriving after the final.
            m_turns->record(pending.turnID).emergencyFinalCompleted = true;
            cancelEmergencyPreview(pending.turnID);
            m_host.emitEvent(DeepSeekTranslationEvent::completed(*turn, *translation));
            if (!self)
                co_return;
            qCInfo(emergencyLog()).noquote() << QStringLiteral("emergency final completed turn=%1 revision=%2 durationMs=%3")
                                              .arg(pending.turnID)
                                              .arg(pending.clientRevision)
                                              .arg(elapsed.elapsed());
        }
    } else if (!isCancellation(failure)) {
        const LiveTranslationTurn *turn = m_turns->find(pending.turnID);
        qCWarning(emergencyLog()).noquote() << QStringLiteral("emergency final failed turn=%1 revision=%2 attempt=%3 error=%4")
                                             .arg(pending.turnID)
                                             .arg(pending.clientRevision)
                                             .arg(turn ? turn->emergencyFinalAttempts : 0)
                                             .arg(errorMessage(failure));
    }

    // Only the run's own handle: a newer run stored meanwhile keeps its task and its turn.
    if (m_finalTask.token() == token) {
        m_finalTask = {};
        m_finalTurnID.reset();
    }
    // Chains to the next candidate; this stops once none remain, a run is stored or the host is
    // live.
    scheduleEmergencyFinalIfNeeded();
}
