/*
 * These tests run the stable-transcript rewrite scheduler against a fake chat backend and check
 * what it sends and what it writes back into the turn store. init connects defaults, localization,
 * the fixture's service and proxy, a turn store with a one-second-per-stamp clock, the live
 * translation router and the scheduler. The chat route answers rewrite requests with a JSON array
 * shaped by m_reply, and answers every other chat request as a block translation. Tests close
 * turns, wait until the scheduler's next stable index reaches a count and it is idle, then inspect
 * the recorded rewrite requests and the turn texts.
 */
#include "session/LiveTranslationRouter.h"
#include "session/SessionTurnStore.h"
#include "session/StableReconstructionScheduler.h"
#include "speech/TranslationTestSupport.h"

#include "localization/KavrelLocalizationStore.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

namespace {

const QString chatPath = QString::fromLatin1(FakeTranslationRelay::chatPath);

// The transcript lines of the last message of a chat request.
QStringList transcriptLinesOf(const RecordedRequest &request)
{
    const QJsonArray messages = request.json().value("messages").toArray();
    const QString content = messages.last().toObject().value("content").toString();
    // Static, so it is compiled once. MultilineOption anchors ^ and $ at each line, so only lines
    // of the form "[10:00:03] turn 3." are taken from the message. The prefix "[hh:mm:ss] " is 11
    // characters, which is why the route uses left(11), mid(11) and mid(1, 8).
    static const QRegularExpression line(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] .*$"), QRegularExpression::MultilineOption);
    QStringList lines;
    auto it = line.globalMatch(content);
    while (it.hasNext())
        lines.append(it.next().captured(0));
    return lines;
}

// A request is a rewrite when its first message starts with "Reconstruct clean". Every other chat
// request is treated as a block translation.
bool isRewrite(const RecordedRequest &request)
{
    return request.json().value("messages").toArray().first().toObject().value("content").toString().startsWith(
        QStringLiteral("Reconstruct clean"));
}

// Wraps the content in a status-200 body with a choices array holding one assistant message.
FakeResponse chatReply(const QString &content)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    return FakeResponse::json(200, QJsonObject{{"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}}}}});
}

} // namespace

class tst_StableReconstructionScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void windowSelection_data();
    void windowSelection();
    void backlogIsWorkedOffWindowByWindow();
    void repliesThatDoNotFit_data();
    void repliesThatDoNotFit();
    void aChangedWindowIsNotWrittenBack();
    void aTranslationThatArrivedMeanwhileIsKept();
    void blockTranslationReplacesTranslations();
    void newTurnsDoNotCancelARunningRewrite();
    void aPendingPreviewPostponesTheRun();

private:
    void addClosedTurns(int count);
    // Both conditions are needed: the index must reach the target and no run may still be in
    // flight, so the assertions see the written-back state.
    bool waitForStable(int index) { return FakeBackend::waitUntil([&] { return m_scheduler->nextStableTurnIndex() == index && !m_scheduler->isRunning(); }); }
    QList<RecordedRequest> rewrites() const;

    // clean answers one item per line. extraLine adds one item too many. fenced wraps the array in
    // a json code fence. blankTexts gives whitespace-only texts. notJson gives plain prose.
    enum class Reply { clean, extraLine, fenced, blankTexts, notJson };

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<KavrelLocalizationStore> m_localization;
    std::unique_ptr<TranslationTest::Fixture> m_fixture;
    std::unique_ptr<SessionTurnStore> m_turns;
    std::unique_ptr<LiveTranslationRouter> m_router;
    std::unique_ptr<StableReconstructionScheduler> m_scheduler;
    Reply m_reply = Reply::clean;
    // Holds the model's answers while set.
    QPointer<FakeResponseHold> m_replyHold;
    // Incremented by each timestamp the turn store asks for, so the Nth stamp is 10:00 plus N
    // seconds.
    int m_clock = 0;
};

void tst_StableReconstructionScheduler::init()
{
    m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("preferences.ini")));
    m_localization = std::make_unique<KavrelLocalizationStore>(*m_defaults);
    m_fixture = std::make_unique<TranslationTest::Fixture>();
    m_reply = Reply::clean;
    m_replyHold = nullptr;
    m_clock = 0;
    // The model rewrites each line as "Clean <text>"; the block translation as "EN <text>".
    m_fixture->backend.route("POST", chatPath, [this](const RecordedRequest &request) {
        const QStringList lines = transcriptLinesOf(request);
        if (!isRewrite(request)) {
            QStringList translated;
            for (const QString &line : lines)
                translated.append(line.left(11) + QStringLiteral("EN ") + line.mid(11));
            return chatReply(translated.join('\n')).heldBy(m_replyHold);
        }
        QJsonArray items;
        for (const QString &line : lines) {
            // With blankTexts each text is two spaces. Otherwise the stamp is dropped and "Clean "
            // is prefixed, so a context turn that is rewritten again gains another "Clean ".
            const QString text = m_reply == Reply::blankTexts ? QStringLiteral("  ") : QStringLiteral("Clean ") + line.mid(11);
            // mid(1, 8) takes "10:00:03" out of "[10:00:03] ..." to echo the line's timestamp. The
            // speaker is JSON null.
            items.append(QJsonObject{{"timestamp", line.mid(1, 8)}, {"speaker", QJsonValue()}, {"text", text}});
        }
        if (m_reply == Reply::extraLine)
            items.append(QJsonObject{{"timestamp", "00:00:00"}, {"text", "extra"}});
        QString content = QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
        if (m_reply == Reply::fenced)
            content = QStringLiteral("```json\n") + content + QStringLiteral("\n```");
        if (m_reply == Reply::notJson)
            content = QStringLiteral("Sure! Here is the dialogue.");
        return chatReply(content).heldBy(m_replyHold);
    });
    m_turns = std::make_unique<SessionTurnStore>([this] {
        // Each call returns one second after the last. Turn 3 is stamped 10:00:03 in the backlog
        // test because each closed turn takes one stamp.
        return QDateTime(QDate(2026, 5, 4), QTime(10, 0).addSecs(m_clock++));
    });
    // The router gets default settings, a predicate that accepts any id, and a callback that does
    // nothing.
    m_router = std::make_unique<LiveTranslationRouter>(
        m_fixture->service.get(), m_turns.get(), *m_localization, [] { return LiveTranslationRouter::Settings(); },
        [](const QUuid &) { return true; }, [](const std::optional<QString> &) {});
    m_scheduler = std::make_unique<StableReconstructionScheduler>(m_turns.get(), m_fixture->proxy.get(),
                                                                  m_fixture->service.get(), m_router.get());
    // A 10 ms debounce keeps the waits short. The preview test's 100 ms pause is ten times this
    // value.
    m_scheduler->setDebounce(std::chrono::milliseconds(10));
}

void tst_StableReconstructionScheduler::cleanup()
{
    // Torn down in reverse of construction, because the scheduler holds pointers to the router,
    // the turns and the fixture's service and proxy.
    m_scheduler.reset();
    m_router.reset();
    m_turns.reset();
    m_fixture.reset();
}

void tst_StableReconstructionScheduler::addClosedTurns(int count)
{
    const int first = m_turns->count();
    for (int i = 0; i < count; ++i)
        m_turns->applyFinalTranscript(QStringLiteral("turn %1.").arg(first + i), true);
}

QList<RecordedRequest> tst_StableReconstructionScheduler::rewrites() const
{
    QList<RecordedRequest> result;
    const QList<RecordedRequest> requests = m_fixture->backend.requests(chatPath);
    for (const RecordedRequest &request : requests) {
        if (isRewrite(request))
            result.append(request);
    }
    return result;
}

void tst_StableReconstructionScheduler::windowSelection_data()
{
    QTest::addColumn<int>("closed");
    QTest::addColumn<bool>("lastOpen");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("end"); // -1: no window
    QTest::addColumn<int>("offset");
    QTest::newRow("three turns") << 3 << false << 0 << 0 << 3 << 0;
    // The rows show windows of at most five new turns, preceded by up to two already stable turns
    // as context. With next 5 the window runs from 3 to 10, with offset 3. With next 10 it runs
    // from 8 to 12.
    QTest::newRow("twelve turns, first window") << 12 << false << 0 << 0 << 5 << 0;
    QTest::newRow("twelve turns, second window") << 12 << false << 5 << 3 << 10 << 3;
    QTest::newRow("twelve turns, last window") << 12 << false << 10 << 8 << 12 << 8;
    // Two closed turns plus one open turn give the window 0 to 2, so the open turn is never
    // included.
    QTest::newRow("open turn stays outside") << 2 << true << 0 << 0 << 2 << 0;
    // When every closed turn is already stable, or there are no turns at all, there is no window.
    QTest::newRow("all stable") << 4 << true << 4 << 0 << -1 << 0;
    QTest::newRow("no turns") << 0 << false << 0 << 0 << -1 << 0;
}

void tst_StableReconstructionScheduler::windowSelection()
{
    QFETCH(int, closed);
    QFETCH(bool, lastOpen);
    QFETCH(int, next);
    QFETCH(int, first);
    QFETCH(int, end);
    QFETCH(int, offset);
    // Only the isClosed flag is set. The first `closed` entries are closed, and the optional last
    // entry stays open.
    std::vector<SessionTurn> turns(std::size_t(closed + (lastOpen ? 1 : 0)));
    for (std::size_t i = 0; i < turns.size(); ++i)
        turns[i].isClosed = int(i) < closed;
    const auto window = StableTranscriptText::stableWindowSelection(turns, next);
    if (end < 0) {
        QVERIFY(!window);
        return;
    }
    QVERIFY(window);
    QCOMPARE(*window, (StableTranscriptText::StableWindow{first, end, offset}));
}

void tst_StableReconstructionScheduler::backlogIsWorkedOffWindowByWindow()
{
    addClosedTurns(12);
    QVERIFY(waitForStable(12));
    const QList<RecordedRequest> sent = rewrites();
    // Twelve turns give three windows: 0–5 (5 lines), 3–10 (7 lines, two of them context) and 8–12
    // (4 lines).
    QCOMPARE(sent.size(), 3);
    QCOMPARE(transcriptLinesOf(sent[0]).size(), 5);
    QCOMPARE(transcriptLinesOf(sent[1]).size(), 7);
    // Turn 3 was already rewritten by the first request, so the second request sends its cleaned
    // text.
    QCOMPARE(transcriptLinesOf(sent[1]).first(), QStringLiteral("[10:00:03] Clean turn 3."));
    QCOMPARE(transcriptLinesOf(sent[2]).size(), 4);
    QCOMPARE(m_turns->at(11).text, QStringLiteral("Clean turn 11."));
    // Context turns are sent again as they now read.
    QCOMPARE(m_turns->at(3).text, QStringLiteral("Clean Clean turn 3."));
    const QJsonObject body = sent[0].json();
    // The rewrite request asks for 900 max tokens and temperature 0.
    QCOMPARE(body.value("max_tokens").toInt(), 900);
    QCOMPARE(body.value("temperature").toDouble(), 0.0);
}

void tst_StableReconstructionScheduler::repliesThatDoNotFit_data()
{
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("one line too many") << int(Reply::extraLine) << "turn 0.";
    QTest::newRow("not JSON") << int(Reply::notJson) << "turn 0.";
    QTest::newRow("blank texts keep the live text") << int(Reply::blankTexts) << "turn 0.";
    // A reply inside a json code fence is still parsed. The other three rows leave "turn 0."
    // unchanged.
    QTest::newRow("fenced reply is read") << int(Reply::fenced) << "Clean turn 0.";
}

void tst_StableReconstructionScheduler::repliesThatDoNotFit()
{
    QFETCH(int, reply);
    QFETCH(QString, text);
    m_reply = Reply(reply);
    m_turns->applyFinalTranscript(QStringLiteral("turn 0."), true);
    m_turns->setSpeakerLabels(0, QStringLiteral("A"), QStringLiteral("B"));
    addClosedTurns(1);
    QVERIFY(waitForStable(2)); // the window counts as done either way
    QCOMPARE(m_turns->at(0).text, text);
    // A reply that does not fit is not retried: exactly one rewrite request is sent.
    QCOMPARE(rewrites().size(), 1);
}

void tst_StableReconstructionScheduler::aChangedWindowIsNotWrittenBack()
{
    FakeResponseHold answer;
    m_replyHold = &answer;
    addClosedTurns(2);
    QVERIFY(FakeBackend::waitUntil([&] { return rewrites().size() == 1; }));
    // Turn 1 is edited while its rewrite request is held. After the release nothing is written
    // back and the stable index stays at 0.
    m_turns->setText(1, QStringLiteral("turn 1, corrected."));
    answer.release();
    QVERIFY(FakeBackend::waitUntil([&] { return !m_scheduler->isRunning(); }));
    QCOMPARE(m_scheduler->nextStableTurnIndex(), 0);
    QCOMPARE(m_turns->at(0).text, QStringLiteral("turn 0."));
}

void tst_StableReconstructionScheduler::aTranslationThatArrivedMeanwhileIsKept()
{
    FakeResponseHold answer;
    m_replyHold = &answer;
    addClosedTurns(2);
    m_turns->setTranslationText(0, QStringLiteral("old"));
    QVERIFY(FakeBackend::waitUntil([&] { return rewrites().size() == 1; }));
    // The completed translation of turn 1 arrives while the model works.
    m_router->applyTranslationEvent(DeepSeekTranslationEvent::completed(m_turns->at(1).id, QStringLiteral("turn one")));
    answer.release();
    QVERIFY(waitForStable(2));
    QCOMPARE(m_turns->at(1).text, QStringLiteral("Clean turn 1."));
    QCOMPARE(m_turns->at(1).translationText, QStringLiteral("turn one"));
    // The rewrite replaces turn texts but leaves both translations as they stood: the one that
    // arrived during the request and the earlier "old".
    QCOMPARE(m_turns->at(0).translationText, QStringLiteral("old"));
}

void tst_StableReconstructionScheduler::blockTranslationReplacesTranslations()
{
    // With the service ready and translation available, a block translation follows the rewrite.
    // The route answers it with "EN " plus the cleaned text, replacing "live one" and leaving no
    // translation speaker label.
    QVERIFY(m_fixture->startReady());
    m_turns->setTranslationAvailable(true);
    m_turns->applyFinalTranscript(QStringLiteral("eins."), true);
    m_turns->setTranslationText(0, QStringLiteral("live one"));
    QVERIFY(waitForStable(1));
    QCOMPARE(m_turns->at(0).text, QStringLiteral("Clean eins."));
    QCOMPARE(m_turns->at(0).translationText, QStringLiteral("EN Clean eins."));
    QCOMPARE(m_turns->at(0).translationSpeakerLabel, std::nullopt);
}

void tst_StableReconstructionScheduler::newTurnsDoNotCancelARunningRewrite()
{
    // Each answer waits until the next turn has closed.
    std::array<FakeResponseHold, 3> answers;
    m_replyHold = &answers[0];
    addClosedTurns(1);
    // Speech goes on: a turn closes while each request is out.
    for (int round = 1; round <= 3; ++round) {
        QVERIFY(FakeBackend::waitUntil([&] { return rewrites().size() == round; }));
        addClosedTurns(1);
        // After the third round no hold is set, so the fourth request is answered at once.
        m_replyHold = round < 3 ? &answers[std::size_t(round)] : nullptr;
        answers[std::size_t(round - 1)].release();
    }
    QVERIFY(waitForStable(4));
    // Every request was answered and written; none was thrown away by the next closed turn.
    QCOMPARE(rewrites().size(), 4);
    // Turn 0 is in the first three windows (0–1, 0–2, 0–3) and not in the fourth (1–4), so it is
    // cleaned three times.
    QCOMPARE(m_turns->at(0).text, QStringLiteral("Clean Clean Clean turn 0."));
    QCOMPARE(m_turns->at(3).text, QStringLiteral("Clean turn 3."));
}

void tst_StableReconstructionScheduler::aPendingPreviewPostponesTheRun()
{
    addClosedTurns(1);
    // The false flag leaves turn 1 open, and a preview translation is pending on it.
    m_turns->applyFinalTranscript(QStringLiteral("still"), false);
    m_router->applyTranslationEvent(DeepSeekTranslationEvent::preview(m_turns->at(1).id, QStringLiteral("noch")));
    // Ten debounce periods pass and no rewrite is sent while the preview is pending.
    QTest::qWait(100);
    QCOMPARE(rewrites().size(), 0);
    // The completed translation clears the preview, and the run for closed turn 0 goes ahead.
    m_router->applyTranslationEvent(DeepSeekTranslationEvent::completed(m_turns->at(1).id, QStringLiteral("still")));
    QVERIFY(waitForStable(1));
    QCOMPARE(rewrites().size(), 1);
}

// QTEST_GUILESS_MAIN is used because these tests need no widgets.
QTEST_GUILESS_MAIN(tst_StableReconstructionScheduler)
#include "tst_StableReconstructionScheduler.moc"
