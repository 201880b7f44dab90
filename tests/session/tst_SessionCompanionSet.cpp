// The background companions as the view model wires them: what the AI panels hand to the
// meeting record and to the draft, across a restart and a new conversation, and the settings and
// translations the record keeps of a meeting whatever is chosen after it.

#include "support/SessionCompanionFixture.h"

#include "platform/PulseAudioContext.h"
#include "history/KavrelHistoryRemoteClient.h"
#include "history/KavrelHistoryViewModel.h"
#include "session/MeetingHistoryMirror.h"
#include "session/SessionCompanionSet.h"
#include "session/SessionDraft.h"
#include "session/SessionDraftStore.h"
#include "session/SessionTurnStore.h"
#include "session/StableReconstructionScheduler.h"
#include "support/FakeAuthBackend.h"
#include "support/FakeBackend.h"
#include "support/FakeHistoryBackend.h"
#include "support/FakeTranslationRelay.h"
#include "support/FileSizeLimit.h"
#include "support/TaskResult.h"

#include <QJsonArray>
#include <QSettings>
#include <QTest>

using namespace SessionTest;

namespace {

// The path the fake backend counts chat completion requests under; comparing the count before and
// after a call shows whether the view model sent a new request or reused what it had.
const QString chatPath = QString::fromLatin1(FakeAuthBackend::chatCompletionsPath);

// Builds a 200 reply shaped as a chat completion with one choice, whose assistant message carries
// content; the panels are expected to show that content as their result text.
FakeResponse chatReply(const QString &content)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return FakeResponse::json(200, QJsonObject{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}});
}

// Listens, says one sentence (waiting for its translation when translation is on) and stops.
bool listenAndSay(SubtitleViewModel &model, ListeningSessionStartMode mode, const QString &text)
{
    // Each wait below is bounded by BusyMachine::stepLimitMs, and a timeout returns false, so
    // callers wrap the call in QVERIFY and a stuck step fails the test instead of hanging it.
    model.startListening(mode, false);
    if (!QTest::qWaitFor([&] { return !model.isBusy() && model.isSystemAudioListening(); }, BusyMachine::stepLimitMs))
        return false;
    // Read once, before speaking: this run's translation setting decides whether the sentence must
    // wait for its translation, and callers change that setting between runs.
    const bool translated = model.isTranslationEnabled();
    // Before translation is available, a final transcript would be stored without a translation,
    // so the sentence waits for it first.
    if (translated && !QTest::qWaitFor([&] { return model.turnStore()->isTranslationAvailable(); }, BusyMachine::stepLimitMs))
        return false;
    model.turnStore()->applyFinalTranscript(text, true);
    // The sentence's turn is the last in the store, so its index is count minus one; after one
    // earlier sentence, a count of 2 gives index 1.
    const int said = model.turnStore()->count() - 1;
    if (translated && !QTest::qWaitFor([&] { return !model.turnStore()->at(said).translationText.isEmpty(); }, BusyMachine::stepLimitMs))
        return false;
    // Stopping is awaited until the model is idle and no longer listening, so the next call can
    // start or continue a meeting at once.
    model.stopActiveSession();
    return QTest::qWaitFor([&] { return !model.isBusy() && !model.isSystemAudioListening(); }, BusyMachine::stepLimitMs);
}

// Collects each translation block's language in stored order: a meeting translated into English
// and then German gives {"english", "german"}, and a record without translationJson gives an empty
// list.
QStringList blockLanguages(const QJsonObject &record)
{
    QStringList languages;
    for (const QJsonValue &block : record.value("translationJson").toArray())
        languages.append(block.toObject().value("language").toString());
    return languages;
}

} // namespace

// makeModel builds a view model on the fixture's fake backends and settings file, so a second
// makeModel in the same test reads back what the first one stored, as a restart would.
class tst_SessionCompanionSet : public QObject, protected SessionCompanionFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void aFallbackIsShownButNeverKept();
    void anAISummaryIsKeptAndRestored();
    void aLateProtocolStaysWithItsConversation();
    void aRepeatThatFailsLeavesTheEarlierText_data();
    void aRepeatThatFailsLeavesTheEarlierText();
    void whileARequestLoadsTheOtherToolsAreOff();
    void aSummaryMadeInHistoryStaysWithTheLiveMeeting();
    void theProgramRunsWithItsProductionTimings();
    void aDraftThatCannotBeSavedIsNoticedOnce();
    void aContinuedMeetingKeepsEachTranslation_data();
    void aContinuedMeetingKeepsEachTranslation();
    void theNextMeetingsSettingsLeaveTheStoppedOneAlone_data();
    void theNextMeetingsSettingsLeaveTheStoppedOneAlone();
};

void tst_SessionCompanionSet::init()
{
    // QtTest calls this before every test function and every data row, so each row starts from
    // fresh fixture state.
    initFixture();
}

void tst_SessionCompanionSet::cleanup()
{
    cleanupFixture();
}

void tst_SessionCompanionSet::aFallbackIsShownButNeverKept()
{
    // From here on every chat completion fails with a 502, so the summary can only be the local
    // fallback.
    m_authBackend->setChatCompletionReply(FakeResponse::json(502, QJsonObject{{"error", QJsonObject{{"message", "down"}}}}));
    {
        // The inner scope destroys this model before the restart below, so whatever the restart
        // shows must come from the stored draft.
        auto model = makeModel();
        addClosedTurn(*model, QStringLiteral("We agreed to ship on Friday."));
        model->summarizeSourceText();
        QVERIFY(waitForSaves(*model));
        // The fallback is expected as a dashed list together with the error notice, while the
        // record keeps no summary.
        QVERIFY(model->transcriptSummaryText().startsWith(QStringLiteral("- ")));
        QCOMPARE(model->transcriptSummaryErrorMessage(),
                 std::optional<QString>(QStringLiteral("AI summary failed, showing a local fallback instead.")));
        // The history record got the turn, not the fallback.
        const std::optional<QJsonObject> input = lastUpdateInput();
        QVERIFY(input);
        QCOMPARE(input->value("transcriptJson").toArray().size(), 1);
        QVERIFY(!input->contains("summaryText") || input->value("summaryText").isNull());

        // Asking again while the fallback shows makes a new request.
        const int requests = m_backend->requestCount(chatPath);
        // A fallback does not count as a kept summary, so the same call asks the server again and
        // shows loading at once.
        model->summarizeSourceText();
        QVERIFY(model->isTranscriptSummaryLoading());
        QVERIFY(waitForSaves(*model));
        QVERIFY(m_backend->requestCount(chatPath) > requests);
        // A later turn makes a further draft save while the fallback is on screen, so the restart
        // checks a draft written after the fallback was shown.
        addClosedTurn(*model, QStringLiteral("Testing is next."));
        QVERIFY(waitForSaves(*model));
    }
    // Nor is it in the draft: a restart shows no summary.
    auto restarted = makeModel();
    QCOMPARE(restarted->turnStore()->count(), 2);
    QCOMPARE(restarted->transcriptSummaryText(), QString());
}

void tst_SessionCompanionSet::anAISummaryIsKeptAndRestored()
{
    // The summary request succeeds this time, so its text is the one expected in the record and in
    // the draft.
    m_authBackend->setChatCompletionReply(chatReply(QStringLiteral("- Ship on Friday")));
    {
        auto model = makeModel();
        // The focus flag is expected in the sessionParams of the first history call, the one sent
        // when the record is made.
        model->setFocusModeEnabledForHistory(true);
        addClosedTurn(*model, QStringLiteral("We agreed to ship on Friday."));
        model->summarizeSourceText();
        QVERIFY(waitForSaves(*model));
        QCOMPARE(lastUpdateInput()->value("summaryText").toString(), QStringLiteral("- Ship on Friday"));
        QCOMPARE(m_history->calls().first().variables.value("input").toObject().value("sessionParams").toObject().value("focusMode"),
                 QJsonValue(true));
        // A second turn forces a later save, so the summary must still be in the draft written
        // after it, not only in the one written with it.
        addClosedTurn(*model, QStringLiteral("Testing is next."));
        QVERIFY(waitForSaves(*model));
    }
    auto restarted = makeModel();
    QCOMPARE(restarted->transcriptSummaryText(), QStringLiteral("- Ship on Friday"));
    // A restored summary comes back hidden; summarizeSourceText then only makes it visible.
    QVERIFY(!restarted->isTranscriptSummaryVisible());
    // Shown again without a request.
    const int requests = m_backend->requestCount(chatPath);
    restarted->summarizeSourceText();
    QVERIFY(restarted->isTranscriptSummaryVisible());
    QCOMPARE(m_backend->requestCount(chatPath), requests);
}

void tst_SessionCompanionSet::aLateProtocolStaysWithItsConversation()
{
    // The reply is held back for 200 ms, so the protocol is still loading when the new session
    // begins and its answer arrives after that conversation has ended.
    m_authBackend->setChatCompletionReply(chatReply(QStringLiteral("Meeting Protocol ...")).withDelay(200));
    auto model = makeModel();
    addClosedTurn(*model, QStringLiteral("We agreed to ship on Friday."));
    model->generateSourceProtocol();
    QVERIFY(model->isTranscriptProtocolLoading());
    // While a request loads, an activity text is shown; it must clear together with the loading
    // flag once the new session begins.
    QCOMPARE(model->assistantActivityText(), std::optional<QString>(QStringLiteral("Preparing protocol...")));
    model->startNewSession();
    // Waiting for loading to end as well ensures the late reply has arrived and was dropped rather
    // than shown in the new conversation.
    QVERIFY(QTest::qWaitFor([&] { return !model->isBusy() && !model->isTranscriptProtocolLoading(); }, BusyMachine::stepLimitMs));
    QVERIFY(waitForSaves(*model));
    QCOMPARE(model->transcriptProtocolText(), QString());
    QCOMPARE(model->assistantActivityText(), std::nullopt);
    // The old record was completed without the protocol; no record was made for the new one.
    const std::optional<QJsonObject> input = lastUpdateInput();
    QVERIFY(input);
    QCOMPARE(input->value("status").toString(), QStringLiteral("completed"));
    QVERIFY(!input->contains("protocolText") || input->value("protocolText").isNull());
    QCOMPARE(m_history->meetingCount(), 1);
}

void tst_SessionCompanionSet::aRepeatThatFailsLeavesTheEarlierText_data()
{
    QTest::addColumn<bool>("answer"); // the suggested answer, else the protocol
    QTest::addColumn<int>("fault");    // of the repeat: 500, an HTML 502, a dropped connection, none
    // Fault 3 has no reply at all; it serves the rows where a new meeting is started while the
    // repeat is still loading.
    QTest::newRow("protocol, 500") << false << 0;
    QTest::newRow("protocol, HTML 502") << false << 1;
    QTest::newRow("protocol, dropped connection") << false << 2;
    QTest::newRow("protocol, New while loading") << false << 3;
    QTest::newRow("answer, 500") << true << 0;
    QTest::newRow("answer, New while loading") << true << 3;
}

// The meeting keeps its last good AI text: a repeat that fails shows the fallback meanwhile, but
// neither the server's record nor the draft loses the earlier text.
void tst_SessionCompanionSet::aRepeatThatFailsLeavesTheEarlierText()
{
    QFETCH(bool, answer);
    QFETCH(int, fault);
    // The last one never answers: the user starts a new meeting while it loads.
    const bool startNew = fault == 3;
    // Maps the fault column to the repeat's reply: 0 a JSON 500, 1 an HTML 502 page, 2 a dropped
    // connection, anything else a reply that never comes.
    const FakeResponse repeat = fault == 0 ? FakeResponse::json(500, QJsonObject{{"error", QJsonObject{{"message", "boom"}}}})
                                : fault == 1 ? FakeResponse::text(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html")
                                : fault == 2 ? FakeResponse::dropConnection()
                                             : FakeResponse::hang();
    // The record field the panel's text is saved under, checked in every history update below.
    const QString key = QString::fromLatin1(answer ? "suggestedAnswerText" : "protocolText");
    // These three lambdas let one test body drive either the answer panel or the protocol panel.
    const auto ask = [answer](SubtitleViewModel &model) {
        answer ? model.suggestSourceAnswer() : model.generateSourceProtocol();
    };
    const auto loading = [answer](const SubtitleViewModel &model) {
        return answer ? model.isTranscriptAnswerLoading() : model.isTranscriptProtocolLoading();
    };
    const auto shown = [answer](const SubtitleViewModel &model) {
        return answer ? model.transcriptAnswerText() : model.transcriptProtocolText();
    };
    // A save as a summary's or protocol's result asks for one (an answer asks for none).
    const auto save = [](SubtitleViewModel &model) {
        model.companionSet()->history()->scheduleSnapshotSync(MeetingSessionHistoryStatus::active);
    };
    const QString first = QStringLiteral("Meeting Protocol: ship on Friday");
    m_authBackend->setChatCompletionReply(chatReply(first));
    {
        auto model = makeModel();
        addClosedTurn(*model, QStringLiteral("We agreed to ship on Friday."));
        ask(*model);
        // The first request succeeds with first, which becomes the panel's last good text.
        QVERIFY(QTest::qWaitFor([&] { return !loading(*model); }, BusyMachine::stepLimitMs));
        addClosedTurn(*model, QStringLiteral("Who owns testing?"));
        // An explicit save, so the update carries the text even for the answer, whose result asks
        // for no save of its own.
        save(*model);
        QVERIFY(waitForSaves(*model));
        QCOMPARE(lastUpdateInput()->value(key).toString(), first);

        // From here on every chat request gets the faulty reply.
        m_authBackend->setChatCompletionReply(repeat);
        ask(*model);
        QVERIFY(loading(*model));
        if (startNew) {
            // Starting anew while the repeat hangs completes the old record; the completing save
            // must still carry the first text.
            model->startNewSession();
            QVERIFY(QTest::qWaitFor([&] { return !model->isBusy(); }, BusyMachine::stepLimitMs));
            QVERIFY(waitForSaves(*model));
            const std::optional<QJsonObject> input = lastUpdateInput();
            QCOMPARE(input->value("status").toString(), QStringLiteral("completed"));
            QCOMPARE(input->value(key).toString(), first);
            // The row ends here because the hanging request never finishes, so there is no
            // fallback to check.
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return !loading(*model); }, BusyMachine::stepLimitMs));
        QVERIFY(shown(*model) != first); // the fallback, with its notice
        addClosedTurn(*model, QStringLiteral("Anna does."));
        // Saved after the fallback was shown: the update must still carry the earlier text, not
        // the fallback.
        save(*model);
        QVERIFY(waitForSaves(*model));
        QCOMPARE(lastUpdateInput()->value(key).toString(), first);
    }
    // The restart reads the draft written while the fallback was on screen, and must show the
    // first text.
    auto restarted = makeModel();
    QCOMPARE(shown(*restarted), first);
}

void tst_SessionCompanionSet::whileARequestLoadsTheOtherToolsAreOff()
{
    // The reply never comes, so the protocol stays loading for the whole test.
    m_authBackend->setChatCompletionReply(FakeResponse::hang());
    auto model = makeModel();
    addClosedTurn(*model, QStringLiteral("We agreed to ship on Friday."));
    model->generateSourceProtocol();
    QVERIFY(model->isTranscriptProtocolLoading());
    // Each would do nothing now, so none looks as if it could.
    QVERIFY(!model->canSummarizeSource());
    QVERIFY(!model->canSuggestSourceAnswer());
    QVERIFY(!model->canGenerateSourceProtocol());

    // The next meeting does not wait for the last one's request.
    model->startNewSession();
    QVERIFY(QTest::qWaitFor([&] { return !model->isBusy(); }, BusyMachine::stepLimitMs));
    // The new session needs a turn before its tools can be used; with one, summary and answer are
    // available again although the old request still hangs.
    addClosedTurn(*model, QStringLiteral("Testing is next."));
    QVERIFY(model->canSummarizeSource());
    QVERIFY(model->canSuggestSourceAnswer());
    QCOMPARE(model->assistantActivityText(), std::nullopt);
}

// The history browser summarises the meeting being recorded; the stop's save keeps that summary.
void tst_SessionCompanionSet::aSummaryMadeInHistoryStaysWithTheLiveMeeting()
{
    auto model = makeModel();
    model->startListening(ListeningSessionStartMode::newSession, false);
    QVERIFY(QTest::qWaitFor([&] { return !model->isBusy() && model->isSystemAudioListening(); }, BusyMachine::stepLimitMs));
    addClosedTurn(*model, QStringLiteral("We agreed to ship on Friday."));
    // Saved, as an AI result's save does, so the record has a transcript to summarise.
    model->companionSet()->history()->scheduleSnapshotSync(MeetingSessionHistoryStatus::active);
    QVERIFY(waitForSaves(*model));

    // Wired as the program wires its history window to the engine.
    KavrelHistoryViewModel browser(std::make_shared<KavrelHistoryRemoteClient>(m_auth.get()), *m_localization);
    // The listener passes a summary saved in the browser, together with its session ID, to the
    // view model, which is expected to keep it for the live meeting.
    browser.setSavedSummaryListener([&model](const QString &sessionID, const QString &summary) {
        model->keepSummarySavedFromHistory(sessionID, summary);
    });
    // The live meeting's record is the only session on the first page, and it is opened so its
    // transcript can be summarised.
    QVERIFY(runTask(browser.loadInitialPage()).succeeded());
    QCOMPARE(browser.sessions().size(), 1);
    QVERIFY(runTask(browser.openSession(browser.sessions().first())).succeeded());
    m_authBackend->setChatCompletionReply(chatReply(QStringLiteral("- Ship on Friday")));
    // The browser's summary request goes to the same chat endpoint and succeeds with the dashed
    // text.
    const TaskHandle<void> summary = browser.summarizeSelectedTranscript();
    QVERIFY(summary.isValid());
    QVERIFY(QTest::qWaitFor([&] { return summary.isFinished(); }, BusyMachine::stepLimitMs));
    QVERIFY(!browser.summaryErrorMessage());

    // The stop sends the completing save; it must carry the summary made in the browser, although
    // the view model itself never asked for one.
    model->stopActiveSession();
    QVERIFY(QTest::qWaitFor([&] { return !model->isBusy() && !model->isSystemAudioListening(); }, BusyMachine::stepLimitMs));
    QVERIFY(waitForSaves(*model));
    const std::optional<QJsonObject> input = lastUpdateInput();
    QCOMPARE(input->value("status").toString(), QStringLiteral("completed"));
    QCOMPARE(input->value("summaryText").toString(), QStringLiteral("- Ship on Friday"));
}

void tst_SessionCompanionSet::theProgramRunsWithItsProductionTimings()
{
    // Built from the default services instead of makeModel, so these are the timings the program
    // itself runs with.
    SessionServices services = SessionServices::makeDefault(m_auth.get(), PulseAudioContext::shared());
    SubtitleViewModel model(*m_defaults, std::move(services), *m_localization);
    using std::chrono::milliseconds;
    QCOMPARE(model.draftStore()->autosaveDelay(), milliseconds(240));
    QCOMPARE(model.listeningSession()->timings().drainPause, milliseconds(50));
    QCOMPARE(model.companionSet()->stableRewrite()->debounce(), milliseconds(2000));
    const MeetingHistoryMirror::Timings &history = model.companionSet()->history()->timings();
    // The three retry delays are expected to grow from one to three to eight seconds, with the
    // deferred retry delay at thirty seconds.
    QCOMPARE(history.retryDelays[0], milliseconds(1000));
    QCOMPARE(history.retryDelays[1], milliseconds(3000));
    QCOMPARE(history.retryDelays[2], milliseconds(8000));
    QCOMPARE(history.deferredRetryDelay, milliseconds(30000));
}

// A full disk: one notice while the draft cannot be written, gone once the settings layer's
// retry has written it; the draft then holds every turn.
void tst_SessionCompanionSet::aDraftThatCannotBeSavedIsNoticedOnce()
{
    auto model = makeModel();
    // Short retry delays, so the settings layer retries the failed write well within the test's
    // waits.
    m_defaults->setWriteRetryDelays(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
    const QString notice = QString::fromUtf8(SubtitleViewModel::draftNotSavedNotice);
    // Counts only changes to the notice, so a notice raised twice would show as a count above one.
    int shown = 0;
    connect(model.get(), &SubtitleViewModel::errorMessageChanged, this, [&] {
        if (model->errorMessage() == notice)
            ++shown;
    });
    addClosedTurn(*model, QStringLiteral("Said before the disk filled."));
    QVERIFY(waitForSaves(*model));
    {
        // The draft is expected to fail to write while full is in scope; the scope ends before the
        // final wait.
        const FileSizeLimit full(16);
        addClosedTurn(*model, QStringLiteral("Said while it is full."));
        QVERIFY(QTest::qWaitFor([&] { return model->errorMessage() == notice; }, BusyMachine::stepLimitMs));
        // A second failing write must not raise the notice again; the 100 ms wait below gives a
        // repeat time to appear.
        addClosedTurn(*model, QStringLiteral("Said while it is still full."));
        QVERIFY(waitForSaves(*model));
        QTest::qWait(100);
        QCOMPARE(model->errorMessage(), std::optional<QString>(notice));
    }
    // Once full is gone, the settings layer's retry is expected to succeed and the notice to
    // clear.
    QVERIFY(QTest::qWaitFor([&] { return !model->errorMessage(); }, BusyMachine::stepLimitMs));
    QCOMPARE(shown, 1);
    // Reads the settings file directly: the draft is stored as "x:" followed by the base64 of its
    // JSON, and all three turns, including the two said while full, must be in it.
    const QString stored = QSettings(m_defaults->filePath(), QSettings::IniFormat)
                               .value(QString::fromLatin1(SessionDraftStore::defaultsKey)).toString();
    QVERIFY(stored.startsWith(QLatin1String("x:")));
    const SessionDraft draft = SessionDraft::fromJson(QByteArray::fromBase64(stored.sliced(2).toLatin1()));
    QCOMPARE(draft.turns.size(), std::size_t(3));
}

// Translated into English, stopped, then continued in German or without translation: each
// translation stays in the record, in the language it was made in, and the meeting's language
// is the one it was recorded with.
void tst_SessionCompanionSet::aContinuedMeetingKeepsEachTranslation_data()
{
    QTest::addColumn<bool>("translateOnContinue");
    QTest::addColumn<QStringList>("languages");
    QTest::newRow("another language") << true << QStringList{"english", "german"};
    QTest::newRow("translation off") << false << QStringList{"english"};
}

void tst_SessionCompanionSet::aContinuedMeetingKeepsEachTranslation()
{
    QFETCH(bool, translateOnContinue);
    QFETCH(QStringList, languages);
    // The relay provides the translations through the fake backend for as long as it lives.
    FakeTranslationRelay relay(m_backend.get());
    auto model = makeModel();
    model->setSelectedSourceLanguage(SourceLanguageOption::russian);
    model->setSelectedTranslationLanguage(TranslationLanguageOption::english);
    model->setTranslationEnabled(true);
    // The first part is translated into English.
    QVERIFY(listenAndSay(*model, ListeningSessionStartMode::newSession, QStringLiteral("Первый пункт.")));
    // Changed after the stop: the continued part is translated into German, or not at all.
    model->setSelectedTranslationLanguage(TranslationLanguageOption::german);
    model->setTranslationEnabled(translateOnContinue);
    QVERIFY(listenAndSay(*model, ListeningSessionStartMode::continuePrevious, QStringLiteral("Второй пункт.")));
    QVERIFY(waitForSaves(*model));

    // Continuing adds to the same record instead of making a second one.
    QCOMPARE(m_history->meetingCount(), 1);
    const std::optional<QJsonObject> record = m_history->meeting(m_history->meetingIds().first());
    QVERIFY(record);
    QCOMPARE(blockLanguages(*record), languages);
    // The record keeps the settings it was first recorded with, even when translation is now off
    // or set to German.
    QCOMPARE(record->value("translationEnabled"), QJsonValue(true));
    QCOMPARE(record->value("translationLanguage"), QJsonValue("english"));
}

// Stopped, then other settings chosen for the next meeting, which starts anew: the stopped
// meeting's record keeps the languages, translation and microphone it was recorded with.
void tst_SessionCompanionSet::theNextMeetingsSettingsLeaveTheStoppedOneAlone_data()
{
    QTest::addColumn<bool>("otherLanguage");
    QTest::addColumn<bool>("otherMicrophone");
    QTest::newRow("language and translation") << true << false;
    QTest::newRow("microphone") << false << true;
}

void tst_SessionCompanionSet::theNextMeetingsSettingsLeaveTheStoppedOneAlone()
{
    QFETCH(bool, otherLanguage);
    QFETCH(bool, otherMicrophone);
    FakeTranslationRelay relay(m_backend.get());
    auto model = makeModel();
    model->setSelectedSourceLanguage(SourceLanguageOption::russian);
    model->setSelectedTranslationLanguage(TranslationLanguageOption::english);
    model->setTranslationEnabled(true);
    // Remembered before any change, so the stopped record's microphone label can be compared with
    // it.
    const QString microphone = model->selectedMicrophoneName();
    QVERIFY(listenAndSay(*model, ListeningSessionStartMode::newSession, QStringLiteral("Первый пункт.")));
    QVERIFY(waitForSaves(*model));
    // The only meeting so far is the stopped one; its ID picks it out once there are two.
    const QString stopped = m_history->meetingIds().first();

    if (otherLanguage) {
        model->setSelectedSourceLanguage(SourceLanguageOption::english);
        model->setTranslationEnabled(false);
    }
    if (otherMicrophone) {
        model->selectMicrophone(QStringLiteral("mic-b"));
        // Confirms the name really changed, so the microphone row tests something.
        QVERIFY(model->selectedMicrophoneName() != microphone);
    }
    QVERIFY(listenAndSay(*model, ListeningSessionStartMode::newSession, QStringLiteral("Next meeting.")));
    QVERIFY(waitForSaves(*model));

    // The new-session start makes a second record and leaves the stopped one as it was.
    QCOMPARE(m_history->meetingCount(), 2);
    const std::optional<QJsonObject> record = m_history->meeting(stopped);
    QVERIFY(record);
    // The source language is kept as a code, "ru" for Russian, while the translation language is
    // kept by its option name.
    QCOMPARE(record->value("inputLanguage"), QJsonValue("ru"));
    QCOMPARE(record->value("translationEnabled"), QJsonValue(true));
    QCOMPARE(record->value("translationLanguage"), QJsonValue("english"));
    QCOMPARE(blockLanguages(*record), QStringList{"english"});
    QCOMPARE(record->value("microphoneLabel"), QJsonValue(microphone));
}

QTEST_MAIN(tst_SessionCompanionSet)
#include "tst_SessionCompanionSet.moc"
