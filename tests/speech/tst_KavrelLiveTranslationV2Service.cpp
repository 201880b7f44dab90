// The version-2 translation client against the fake relay over real sockets: the handshake
// and its time-outs, configure against resume, the flush after ready, previews and finals and
// what the client accepts of the server's answers, protocol errors by scope, pings, and the
// session rules of start and reset.

#include "TranslationTestSupport.h"

#include <QRegularExpression>
#include <QTest>

using namespace TranslationTest;
using Kind = DeepSeekTranslationEvent::Kind;

namespace {

// Builds a relay script in which the relay answers no preview and no final on its own, so each
// test sends every answer itself through sendV2. That lets a test pick the answer's session,
// connection, turn and revision. The tests that use it still reach ready, so the handshake
// messages are left as the script has them.
FakeTranslationRelay::V2Script manualAnswers()
{
    FakeTranslationRelay::V2Script script;
    script.translatePreviews = false;
    script.translateFinals = false;
    return script;
}

} // namespace

// Each test slot builds its own Fixture and relay, so no state carries from one test to the next.
// Each slot ending in _data feeds rows to the slot of the same name without the suffix.
class tst_KavrelLiveTranslationV2Service : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The "open" row has its own message. The "hello" and "ready" rows share one message, so the
    // log checks alone cannot tell those two apart; the per-stage checks further down do.
    void handshakeTimeouts_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QString>("error");
        QTest::newRow("open") << QStringLiteral("open") << QStringLiteral("The v2 translation WebSocket upgrade did not complete in time.");
        QTest::newRow("hello") << QStringLiteral("hello") << QStringLiteral("Live translation did not respond in time.");
        QTest::newRow("ready") << QStringLiteral("ready") << QStringLiteral("Live translation did not respond in time.");
    }

    // Makes one handshake stage silent and checks that its time-out ends that attempt, starts a
    // reconnect, and reports nothing to the engine.
    void handshakeTimeouts()
    {
        QFETCH(QString, stage);
        QFETCH(QString, error);
        // Declared before the fixture, so the capture already exists when the service starts
        // logging.
        LogCapture log;
        Fixture f;
        // Only the stage that stays silent is short: the stages before it have as long as a busy
        // machine needs, so the time-out seen is that stage's own.
        const auto limitFor = [&stage](const char *name) {
            // For the "hello" row this gives openTimeout = stepLimitMs, helloTimeout = 150 ms and
            // readyTimeout = stepLimitMs. Only the hello wait can then run out, and the error
            // logged is the hello stage's.
            return stage == QLatin1String(name) ? 150ms : std::chrono::milliseconds(BusyMachine::stepLimitMs);
        };
        // Starts from the fixture's short timings and overrides only the three handshake limits.
        auto timings = fastTimings();
        timings.openTimeout = limitFor("open");
        timings.helloTimeout = limitFor("hello");
        timings.readyTimeout = limitFor("ready");
        f.service->setTimings(timings);
        FakeTranslationRelay::V2Script script;
        // Each stage is made silent in its own way: the upgrade is never answered, hello is never
        // sent, or ready is never sent.
        if (stage == QLatin1String("open"))
            f.relay->setV2UpgradeNeverAnswered(true);
        else if (stage == QLatin1String("hello"))
            script.sendHello = false;
        else
            script.sendReady = false;
        f.relay->setV2Script(script);

        f.start();
        // At least two "setup failed" lines: the first attempt's and at least one more, which
        // shows the client keeps retrying after a time-out.
        QTRY_VERIFY(log.count(QStringLiteral("v2 websocket setup failed")) >= 2);
        QVERIFY(log.contains(QStringLiteral("error=") + error));
        // The first reconnect attempt fails with the same stage's error, because the relay stays
        // silent at that stage on every connection.
        QVERIFY(log.contains(QStringLiteral("v2 reconnect failed attempt=1 error=") + error));
        QVERIFY(!f.service->isReady());
        QVERIFY(f.service->isReconnecting());
        // A time-out is not the end: no failure reaches the engine.
        QVERIFY(f.events.isEmpty());

        // The "open" row is left out here: its upgrade never completes, so there is no socket the
        // client could close with a code.
        if (stage != QLatin1String("open")) {
            // The client closes the stalled socket itself with code 1001 (going away), then opens
            // a second connection.
            QTRY_COMPARE(f.relay->v2Session(0)->clientCloseCode(), 1001);
            QTRY_VERIFY(f.relay->v2ConnectionCount() >= 2);
        }
        if (stage == QLatin1String("ready")) {
            // Never ready, so every attempt configures afresh.
            QTRY_COMPARE(f.relay->v2Received(1, QStringLiteral("configure")).size(), 1);
            QCOMPARE(f.relay->allV2Received(QStringLiteral("resume")).size(), 0);
        }
    }

    // Checks the configure frame on the first socket, the resume frame with pending finals after
    // the server drops the socket, and that a reset ends the logical session so the next start
    // configures a new one.
    void configureThenResumeWithPendingFinals()
    {
        Fixture f;
        FakeTranslationRelay::V2Script script;
        // Finals go unanswered here, so both of them are still pending when the socket is dropped
        // and must show up in the resume's pendingFinals.
        script.translateFinals = false;
        f.relay->setV2Script(script);
        QVERIFY(f.startReady());

        const QString sessionId = f.service->logicalSessionID();
        // The session id is an upper-case UUID without braces. Lower-case hex or braces would fail
        // this pattern.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(sessionId).hasMatch());
        // The frame is compared byte for byte, so the key order and the absence of white space in
        // the JSON are part of what is checked.
        QCOMPARE(f.relay->v2Session(0)->textFrames().first(),
                 QByteArray(R"({"type":"configure","protocolVersion":2,"sessionId":")") + sessionId.toUtf8()
                     + QByteArray(R"(","sourceLanguage":"ru","targetLanguage":"en"})"));
        // The connection id comes from the relay's ready message. In these tests the relay numbers
        // its connections conn-1, conn-2 and so on.
        QCOMPARE(f.service->connectionID(), std::optional<QString>(QStringLiteral("conn-1")));

        // Turn 2 is enqueued before turn 1, so every order checked below follows the enqueue order
        // and not the turn number.
        f.enqueueFinal(2, QStringLiteral("second turn"));
        f.enqueueFinal(1, QStringLiteral("first turn"));
        // Waits until two messages, counting both listed types together, have reached the relay on
        // the first socket.
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("final_ack")).size() + f.relay->v2Received(0, QStringLiteral("translate_final")).size(), 2);

        // The server drops the socket: the same logical session is resumed on the next one.
        f.relay->v2Session(0)->abort();
        QTRY_COMPARE(f.relay->v2ConnectionCount(), 2);
        QTRY_VERIFY(f.service->isReady());
        // The resumed socket gets both finals again, because neither was answered on the first
        // one.
        QTRY_COMPARE(f.relay->v2Received(1, QStringLiteral("translate_final")).size(), 2);
        const QList<QJsonObject> second = f.relay->v2Received(1);
        QCOMPARE(text(second.at(0), "type"), QStringLiteral("resume"));
        // The resume frame carries the same session id and languages as the configure frame, plus
        // the pending finals: turn 2 before turn 1, each at clientRevision 1.
        QCOMPARE(f.relay->v2Session(1)->textFrames().first(),
                 QByteArray(R"({"type":"resume","protocolVersion":2,"sessionId":")") + sessionId.toUtf8()
                     + QByteArray(R"(","sourceLanguage":"ru","targetLanguage":"en","pendingFinals":[{"turnId":")") + key(2).toUtf8()
                     + QByteArray(R"(","clientRevision":1},{"turnId":")") + key(1).toUtf8() + QByteArray(R"(","clientRevision":1}]})"));
        // The flush sends the finals again, in enqueue order and with their own revisions.
        QCOMPARE(text(second.at(1), "turnId"), key(2));
        QCOMPARE(text(second.at(1), "sourceText"), QStringLiteral("second turn"));
        QCOMPARE(text(second.at(2), "turnId"), key(1));
        QCOMPARE(integer(second.at(2), "clientRevision"), 1);
        QCOMPARE(f.service->connectionID(), std::optional<QString>(QStringLiteral("conn-2")));

        // A reset completes the session and closes normally; the next start configures anew.
        const QString legacySession = f.service->legacyFallbackService()->liveSessionID();
        f.reset();
        // A reset closes with 1000 (normal closure), where a time-out or a lost socket uses 1001.
        QTRY_COMPARE(f.relay->v2Session(1)->clientCloseCode(), 1000);
        // complete_session is the last frame before the close, and it names the session the reset
        // ends.
        QCOMPARE(text(f.relay->v2Received(1).last(), "type"), QStringLiteral("complete_session"));
        QCOMPARE(text(f.relay->v2Received(1).last(), "sessionId"), sessionId);
        QVERIFY(f.service->legacyFallbackService()->liveSessionID() != legacySession);
        QVERIFY(f.startReady());
        // A third connection that configures with a new session id, so the old logical session
        // cannot be resumed after a reset.
        QCOMPARE(f.relay->v2ConnectionCount(), 3);
        QCOMPARE(text(f.relay->v2Received(2).first(), "type"), QStringLiteral("configure"));
        QVERIFY(text(f.relay->v2Received(2).first(), "sessionId") != sessionId);
    }

    // Checks what the client holds back while it waits for ready and in what order it sends it
    // once ready arrives.
    void flushAfterReady()
    {
        Fixture f;
        FakeTranslationRelay::V2Script script = manualAnswers();
        // Without ready the client stays in the handshake. The test sends ready itself once
        // everything is queued.
        script.sendReady = false;
        f.relay->setV2Script(script);
        f.start();
        QTRY_COMPARE(f.relay->v2ConnectionCount(), 1);
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("configure")).size(), 1);

        // While not ready everything is stored; interim texts take no revision yet.
        f.enqueueInterim(3, QStringLiteral("three"));
        f.enqueueInterim(1, QStringLiteral("one, early"));
        f.enqueueInterim(1, QStringLiteral("one, newest"));
        f.enqueueFinal(4, QStringLiteral("four"));
        f.enqueueInterim(2, QStringLiteral("two"));
        f.enqueueFinal(2, QStringLiteral("two, done"));
        f.enqueueFinal(5, QStringLiteral("five"));
        // Only configure has been sent so far. Nothing else leaves before ready.
        QCOMPARE(f.relay->v2Received(0).size(), 1);

        // Ready is sent on socket 0 with the client's own logical session id and the connection id
        // the later checks expect.
        f.relay->sendV2(FakeTranslationRelay::ready(f.service->logicalSessionID(), QStringLiteral("conn-1"), false), 0);
        // 1 configure + 3 finals + 2 previews = 6 frames.
        QTRY_COMPARE(f.relay->v2Received(0).size(), 6);
        const QList<QJsonObject> sent = f.relay->v2Received(0).mid(1);
        // Finals are sent before previews. Turn 1's preview comes before turn 3's here, although
        // turn 3 was enqueued first.
        const QList<QPair<QString, QString>> expected = {
            {QStringLiteral("translate_final"), key(4)},   {QStringLiteral("translate_final"), key(2)},
            {QStringLiteral("translate_final"), key(5)},   {QStringLiteral("translate_preview"), key(1)},
            {QStringLiteral("translate_preview"), key(3)},
        };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(text(sent.at(i), "type"), expected.at(i).first);
            QCOMPARE(text(sent.at(i), "turnId"), expected.at(i).second);
            // Every message is at revision 1. The interims took no revision while the client
            // waited, so turn 2's final is 1 and not 2.
            QCOMPARE(integer(sent.at(i), "clientRevision"), 1);
        }
        // Turn 1's preview carries only its newest text. The earlier text "one, early" is never
        // sent.
        QCOMPARE(text(sent.at(3), "sourceText"), QStringLiteral("one, newest"));
        QCOMPARE(text(sent.at(1), "sourceText"), QStringLiteral("two, done"));
    }

    // Only an answer that matches the session, the connection, the exact turn id and the revision
    // in flight is accepted. An empty translated text still counts as an answer.
    void previewAcceptance_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("answer to the revision in flight") << QStringLiteral("match") << true;
        QTest::newRow("empty text is still an answer") << QStringLiteral("empty") << true;
        QTest::newRow("other session") << QStringLiteral("session") << false;
        QTest::newRow("other connection") << QStringLiteral("connection") << false;
        QTest::newRow("older revision") << QStringLiteral("older") << false;
        QTest::newRow("newer revision") << QStringLiteral("newer") << false;
        QTest::newRow("final pending") << QStringLiteral("final") << false;
        QTest::newRow("turn id in other letter case") << QStringLiteral("case") << false;
    }

    // Sends one answer for turn 1, changed in a single field per row, and checks whether it
    // becomes a preview event.
    void previewAcceptance()
    {
        QFETCH(QString, variant);
        QFETCH(bool, accepted);
        Fixture f;
        f.relay->setV2Script(manualAnswers());
        QVERIFY(f.startReady());
        f.enqueueInterim(1, QStringLiteral("hello"));
        // Turn 2 is a sentinel. Its answer is sent after the one under test on the same socket, so
        // its event shows that the first answer has been handled.
        f.enqueueInterim(2, QStringLiteral("sentinel"));
        // Both previews are now in flight at revision 1, the revision the matching answer names.
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_preview")).size(), 2);
        const QString session = f.service->logicalSessionID();

        QString sessionId = session;
        QString connectionId = QStringLiteral("conn-1");
        QString turnId = key(1);
        qint64 revision = 1;
        QString translated = QStringLiteral("hallo");
        // The "final" row changes no field. It enqueues a final for turn 1 instead, and the
        // pending final makes the preview answer unwanted.
        if (variant == QLatin1String("empty"))
            translated.clear();
        else if (variant == QLatin1String("session"))
            sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        else if (variant == QLatin1String("connection"))
            connectionId = QStringLiteral("conn-9");
        else if (variant == QLatin1String("older"))
            revision = 0;
        else if (variant == QLatin1String("newer"))
            revision = 2;
        else if (variant == QLatin1String("case"))
            turnId = key(1).toLower();
        else if (variant == QLatin1String("final"))
            f.enqueueFinal(1, QStringLiteral("hello there"));

        f.relay->sendV2(FakeTranslationRelay::translation(QStringLiteral("translation_preview"), sessionId, connectionId, turnId,
                                                          revision, translated));
        // The sentinel's answer comes after it on the same socket.
        f.relay->sendV2(FakeTranslationRelay::translation(QStringLiteral("translation_preview"), session, QStringLiteral("conn-1"),
                                                          key(2), 1, QStringLiteral("wächter")));
        // Waits until the sentinel's event has arrived. By then the answer under test has been
        // read as well.
        QTRY_VERIFY(!f.events.isEmpty() && f.events.last().turnID == turn(2));

        QList<DeepSeekTranslationEvent> expected;
        if (accepted)
            expected.append(DeepSeekTranslationEvent::preview(turn(1), translated));
        expected.append(DeepSeekTranslationEvent::preview(turn(2), QStringLiteral("wächter")));
        // A rejected answer leaves no trace in the events, not even a failure event.
        QCOMPARE(f.events, expected);
    }

    // Checks that only one preview per turn is in flight, that only the newest text follows it,
    // and that texts already sent are not sent again.
    void onlyTheNewestPreviewTextIsSent()
    {
        Fixture f;
        f.relay->setV2Script(manualAnswers());
        QVERIFY(f.startReady());
        const QString session = f.service->logicalSessionID();
        // Collects (sourceText, clientRevision) pairs of turn 1's previews on the first socket, in
        // the order they were sent.
        const auto previewsOfTurn1 = [&f] {
            QList<QPair<QString, qint64>> result;
            for (const QJsonObject &message : f.relay->v2Received(0, QStringLiteral("translate_preview"))) {
                if (text(message, "turnId") == key(1))
                    result.append({text(message, "sourceText"), integer(message, "clientRevision")});
            }
            return result;
        };
        // Answers turn 1's preview at the given revision with the text "t" followed by the
        // revision, e.g. "t2".
        const auto answer = [&](qint64 revision) {
            f.relay->sendV2(FakeTranslationRelay::translation(QStringLiteral("translation_preview"), session, QStringLiteral("conn-1"),
                                                              key(1), revision, QStringLiteral("t%1").arg(revision)));
        };

        // Trace: "a" goes out at revision 1. "b", "c" and "  d  " arrive while revision 1 is in
        // flight, so only the newest text is kept. answer(1) frees the turn, and that text goes
        // out trimmed as "d" at revision 2. "b" and "c" are never sent.
        f.enqueueInterim(1, QStringLiteral("a"));
        QTRY_COMPARE(previewsOfTurn1().size(), 1);
        // One revision is in flight: these only replace the newest text.
        f.enqueueInterim(1, QStringLiteral("b"));
        f.enqueueInterim(1, QStringLiteral("c"));
        f.enqueueInterim(1, QStringLiteral("  d  "));
        answer(1);
        QTRY_COMPARE(previewsOfTurn1().size(), 2);
        answer(2);
        QTRY_COMPARE(f.eventsOf(Kind::preview).size(), 2);

        // The same text (also in another Unicode composition) is not sent again.
        f.enqueueInterim(1, QStringLiteral("d"));
        f.enqueueInterim(1, QStringLiteral("caf\u00e9"));
        QTRY_COMPARE(previewsOfTurn1().size(), 3);
        answer(3);
        QTRY_COMPARE(f.eventsOf(Kind::preview).size(), 3);
        // The decomposed "café" equals the last text sent once normalised, and the blank text has
        // nothing left after trimming. Neither is sent, and neither takes a revision.
        f.enqueueInterim(1, QStringLiteral("cafe\u0301"));
        f.enqueueInterim(1, QStringLiteral("   "));
        // The final takes the next revision of the turn's one counter.
        f.enqueueFinal(1, QStringLiteral("café, final"));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_final")).size(), 1);

        const QList<QPair<QString, qint64>> expected = {
            {QStringLiteral("a"), 1}, {QStringLiteral("d"), 2}, {QStringLiteral("caf\u00e9"), 3}};
        QCOMPARE(previewsOfTurn1(), expected);
        // The final is at revision 4 (3 + 1), which shows the two skipped texts did not advance
        // the counter.
        QCOMPARE(integer(f.relay->v2Received(0, QStringLiteral("translate_final")).first(), "clientRevision"), 4);
    }

    // Checks which answers settle a final, that final_missing makes the client resend the same
    // frame, that final_failed ends a turn, and that a settled turn takes no more texts.
    void finalAcceptanceAndResend()
    {
        Fixture f;
        f.relay->setV2Script(manualAnswers());
        QVERIFY(f.startReady());
        const QString session = f.service->logicalSessionID();
        const auto finalAnswer = [&](int number, qint64 revision, const QString &value) {
            return FakeTranslationRelay::translation(QStringLiteral("translation_final"), session, QStringLiteral("conn-1"), key(number),
                                                     revision, value);
        };
        // Collects the raw translate_final frames so that a resend can be compared byte for byte.
        const auto finalFrames = [&f] {
            QList<QByteArray> frames;
            for (const QByteArray &frame : f.relay->v2Session(0)->textFrames()) {
                if (frame.contains("\"translate_final\""))
                    frames.append(frame);
            }
            return frames;
        };

        f.enqueueFinal(1, QStringLiteral("first"));
        QTRY_COMPARE(finalFrames().size(), 1);
        // Only revision 1 is in flight. The answer for revision 2 and the final_missing for
        // revision 2 are ignored; the final_missing for revision 1 makes the client resend.
        f.relay->sendV2(finalAnswer(1, 2, QStringLiteral("wrong revision")));
        f.relay->sendV2(FakeTranslationRelay::turnMessage(QStringLiteral("final_missing"), key(1), 2));
        f.relay->sendV2(FakeTranslationRelay::turnMessage(QStringLiteral("final_missing"), key(1), 1));
        QTRY_COMPARE(finalFrames().size(), 2);
        // The resend is identical to the first frame, so the revision is not raised for it.
        QCOMPARE(finalFrames().at(1), finalFrames().at(0));

        // The first matching answer settles turn 1 as "erste". The second answer and the later
        // final_missing arrive for a settled turn and change nothing.
        f.relay->sendV2(finalAnswer(1, 1, QStringLiteral("erste")));
        f.relay->sendV2(finalAnswer(1, 1, QStringLiteral("second answer")));
        f.relay->sendV2(FakeTranslationRelay::turnMessage(QStringLiteral("final_missing"), key(1), 1));
        QTRY_COMPARE(f.events.size(), 1);
        // A settled turn takes no further texts.
        f.enqueueFinal(1, QStringLiteral("again"));
        f.enqueueInterim(1, QStringLiteral("more"));

        f.enqueueFinal(2, QStringLiteral("second"));
        QTRY_COMPARE(finalFrames().size(), 3);
        // Turn 2 fails at revision 99, a revision the client never sent. The later answer "too
        // late" is then ignored.
        f.relay->sendV2(FakeTranslationRelay::turnMessage(QStringLiteral("final_failed"), key(2), 99));
        f.relay->sendV2(finalAnswer(2, 1, QStringLiteral("too late")));

        f.enqueueFinal(3, QStringLiteral("third"));
        QTRY_COMPARE(finalFrames().size(), 4);
        f.relay->sendV2(finalAnswer(3, 1, QStringLiteral("dritte")));
        // Three events: turn 1 completed, turn 2 failed, turn 3 completed.
        QTRY_COMPARE(f.events.size(), 3);

        // The failure event names the turn's key but carries no turn id of its own.
        const QList<DeepSeekTranslationEvent> expected = {
            DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("erste")),
            DeepSeekTranslationEvent::failed(QStringLiteral("Final translation failed for turn ") + key(2) + QStringLiteral(".")),
            DeepSeekTranslationEvent::completed(turn(3), QStringLiteral("dritte")),
        };
        QCOMPARE(f.events, expected);
        QCOMPARE(f.relay->v2Received(0, QStringLiteral("translate_preview")).size(), 0);
        // 4 frames: two for turn 1 (the first send and the resend), then one each for turns 2 and
        // 3.
        QCOMPARE(finalFrames().size(), 4);
    }

    // A settled turn keeps no record in the client: whatever still comes for it, from the server
    // or from the engine, changes nothing, and the turns after it go on as before.
    void lateMessagesForASettledTurn_data()
    {
        QTest::addColumn<QString>("late");
        QTest::newRow("the final's answer again") << QStringLiteral("final answer, same revision");
        QTest::newRow("an answer for a newer revision") << QStringLiteral("final answer, next revision");
        QTest::newRow("final_missing") << QStringLiteral("final missing");
        QTest::newRow("final_ack") << QStringLiteral("final ack");
        QTest::newRow("a preview answer") << QStringLiteral("preview answer");
        QTest::newRow("a preview error without revision") << QStringLiteral("preview error");
        QTest::newRow("a recoverable final error") << QStringLiteral("final error");
        QTest::newRow("an interim text from the engine") << QStringLiteral("interim");
        QTest::newRow("a final text from the engine") << QStringLiteral("final");
    }

    // Settles turn 1, then sends one late message per row and checks that nothing leaves the
    // client and that turn 2 behaves normally.
    void lateMessagesForASettledTurn()
    {
        QFETCH(QString, late);
        Fixture f;
        f.relay->setV2Script(manualAnswers());
        QVERIFY(f.startReady());
        const QString session = f.service->logicalSessionID();
        const auto answer = [&](const QString &type, int number, qint64 revision, const QString &value) {
            f.relay->sendV2(FakeTranslationRelay::translation(type, session, QStringLiteral("conn-1"), key(number), revision, value));
        };
        // What the client sent besides pings (its heartbeat may send some of its own).
        const auto sentFrames = [&f] {
            qsizetype count = 0;
            for (const QJsonObject &frame : f.relay->v2Received(0))
                count += text(frame, "type") == QLatin1String("ping") ? 0 : 1;
            return count;
        };

        // Trace: preview "one" goes out at revision 1 and is never answered. The final "one two"
        // goes out at revision 2 and is answered at revision 2, which settles the turn.
        f.enqueueInterim(1, QStringLiteral("one"));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_preview")).size(), 1);
        f.enqueueFinal(1, QStringLiteral("one two"));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_final")).size(), 1);
        answer(QStringLiteral("translation_final"), 1, 2, QStringLiteral("eins zwei"));
        QTRY_COMPARE(f.events.size(), 1);
        // The baseline for the check that the late message causes no frame.
        const qsizetype framesBefore = sentFrames();

        // Each late message names turn 1. The revision-2 entries match what the turn had last in
        // flight; the others are a newer or an earlier revision.
        if (late == QLatin1String("final answer, same revision"))
            answer(QStringLiteral("translation_final"), 1, 2, QStringLiteral("again"));
        else if (late == QLatin1String("final answer, next revision"))
            answer(QStringLiteral("translation_final"), 1, 3, QStringLiteral("newer"));
        else if (late == QLatin1String("final missing"))
            f.relay->sendV2(FakeTranslationRelay::turnMessage(QStringLiteral("final_missing"), key(1), 2));
        else if (late == QLatin1String("final ack"))
            f.relay->sendV2(FakeTranslationRelay::ack(QStringLiteral("final_ack"), key(1), 2));
        else if (late == QLatin1String("preview answer"))
            answer(QStringLiteral("translation_preview"), 1, 1, QStringLiteral("eins"));
        else if (late == QLatin1String("preview error"))
            f.relay->sendV2(FakeTranslationRelay::error(QStringLiteral("preview_failed"), QStringLiteral("try later"), true,
                                                        QStringLiteral("preview"), key(1)));
        else if (late == QLatin1String("final error"))
            f.relay->sendV2(FakeTranslationRelay::error(QStringLiteral("final_error"), QStringLiteral("later"), true,
                                                        QStringLiteral("final"), key(1), 2));
        else if (late == QLatin1String("interim"))
            f.enqueueInterim(1, QStringLiteral("one two three"));
        else
            f.enqueueFinal(1, QStringLiteral("one two three"));
        // A ping after it marks when it has been handled; the preview retry pause is 30 ms.
        f.relay->sendV2(FakeTranslationRelay::envelope(QStringLiteral("ping")));
        // The client has answered the relay's ping, so every frame sent before it has been read.
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("ping")).size(), 1);
        // 100 ms is longer than the 30 ms preview retry pause, so a retry, if there were one,
        // would have shown by now.
        QTest::qWait(100);
        QCOMPARE(sentFrames(), framesBefore);

        // The next turn starts at its own first revision and settles as usual.
        f.enqueueFinal(2, QStringLiteral("three"));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_final")).size(), 2);
        // Turn 2's final is at revision 1: each turn counts its own revisions.
        QCOMPARE(integer(f.relay->v2Received(0, QStringLiteral("translate_final")).last(), "clientRevision"), 1);
        answer(QStringLiteral("translation_final"), 2, 1, QStringLiteral("drei"));
        QTRY_COMPARE(f.events.size(), 2);
        const QList<DeepSeekTranslationEvent> expected = {
            DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("eins zwei")),
            DeepSeekTranslationEvent::completed(turn(2), QStringLiteral("drei")),
        };
        QCOMPARE(f.events, expected);
        // Still one connection: no late message was taken as a broken socket.
        QCOMPARE(f.relay->v2ConnectionCount(), 1);
    }

    // A preview error makes the client retry a turn's preview only when it clearly names that
    // turn's revision in flight, or a turn with nothing in flight. A revision of -1 means the
    // error carries none.
    void previewScopeErrors_data()
    {
        QTest::addColumn<QString>("turnId");
        QTest::addColumn<qint64>("revision"); // -1: absent
        QTest::addColumn<bool>("retried");
        QTest::newRow("the preview in flight") << key(1) << qint64(1) << true;
        QTest::newRow("another revision") << key(1) << qint64(7) << false;
        QTest::newRow("no revision, turn in flight") << key(1) << qint64(-1) << false;
        QTest::newRow("no revision, turn not in flight") << key(3) << qint64(-1) << true;
        QTest::newRow("no turn") << QString() << qint64(1) << false;
    }

    // Sends a recoverable preview error of the row's scope and counts the previews that follow.
    void previewScopeErrors()
    {
        QFETCH(QString, turnId);
        QFETCH(qint64, revision);
        QFETCH(bool, retried);
        Fixture f;
        f.relay->setV2Script(manualAnswers());
        QVERIFY(f.startReady());
        f.enqueueInterim(1, QStringLiteral("one"));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_preview")).size(), 1);
        // For the turn-3 row both turns are answered first, so turn 3 has nothing in flight when
        // its error comes.
        if (turnId == key(3)) {
            // A turn that waits for no answer: its last-sent text is forgotten, so it goes again.
            f.relay->sendV2(FakeTranslationRelay::translation(QStringLiteral("translation_preview"), f.service->logicalSessionID(),
                                                              QStringLiteral("conn-1"), key(1), 1, QStringLiteral("eins")));
            QTRY_COMPARE(f.events.size(), 1);
            f.enqueueInterim(3, QStringLiteral("three"));
            QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_preview")).size(), 2);
            f.relay->sendV2(FakeTranslationRelay::translation(QStringLiteral("translation_preview"), f.service->logicalSessionID(),
                                                              QStringLiteral("conn-1"), key(3), 1, QStringLiteral("drei")));
            QTRY_COMPARE(f.events.size(), 2);
        }
        // The preview count before the error, taken after the extra turn-3 traffic.
        const int before = int(f.relay->v2Received(0, QStringLiteral("translate_preview")).size());
        // The turn id and the revision are left out of the error when the row says so.
        f.relay->sendV2(FakeTranslationRelay::error(QStringLiteral("preview_failed"), QStringLiteral("try later"), true,
                                                    QStringLiteral("preview"),
                                                    turnId.isEmpty() ? std::nullopt : std::optional<QString>(turnId),
                                                    revision < 0 ? std::nullopt : std::optional<qint64>(revision)));
        // A ping after the error marks when it has been handled.
        f.relay->sendV2(FakeTranslationRelay::envelope(QStringLiteral("ping")));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("ping")).size(), 1);
        // A retried preview comes after the 30 ms pause. Otherwise the test waits past that pause
        // and expects nothing.
        if (retried)
            QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_preview")).size(), before + 1);
        else
            QTest::qWait(100); // the retry pause is 30 ms: none comes
        const QList<QJsonObject> previews = f.relay->v2Received(0, QStringLiteral("translate_preview"));
        QCOMPARE(previews.size(), before + (retried ? 1 : 0));
        if (retried) {
            QCOMPARE(text(previews.last(), "turnId"), turnId);
            // The retry takes a new revision, 2, instead of sending revision 1 again.
            QCOMPARE(integer(previews.last(), "clientRevision"), 2);
        }
        // Preview errors never cost the socket.
        QCOMPARE(f.relay->v2ConnectionCount(), 1);
    }

    // A recoverable final error leaves the turn open, so the later answer completes it. A
    // non-recoverable error that names the turn gives the turn up. Without a turn id the same
    // error is not tied to the final, and the answer still completes it.
    void finalScopeErrors_data()
    {
        QTest::addColumn<bool>("recoverable");
        QTest::addColumn<bool>("withTurn");
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("recoverable") << true << true << false;
        QTest::newRow("not recoverable") << false << true << true;
        QTest::newRow("not recoverable, no turn") << false << false << false;
    }

    void finalScopeErrors()
    {
        QFETCH(bool, recoverable);
        QFETCH(bool, withTurn);
        QFETCH(bool, givenUp);
        Fixture f;
        f.relay->setV2Script(manualAnswers());
        QVERIFY(f.startReady());
        f.enqueueFinal(1, QStringLiteral("one"));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("translate_final")).size(), 1);
        // The error carries revision 1, the final in flight. The answer that follows also names
        // revision 1, so it is accepted only if the turn was not given up.
        f.relay->sendV2(FakeTranslationRelay::error(QStringLiteral("final_error"), QStringLiteral("the final failed"), recoverable,
                                                    QStringLiteral("final"),
                                                    withTurn ? std::optional<QString>(key(1)) : std::nullopt, 1));
        f.relay->sendV2(FakeTranslationRelay::translation(QStringLiteral("translation_final"), f.service->logicalSessionID(),
                                                          QStringLiteral("conn-1"), key(1), 1, QStringLiteral("eins")));
        f.relay->sendV2(FakeTranslationRelay::envelope(QStringLiteral("ping")));
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("ping")).size(), 1);

        // A turn that was given up reports the server's own message as the failure.
        const QList<DeepSeekTranslationEvent> expected = givenUp
            ? QList<DeepSeekTranslationEvent>{DeepSeekTranslationEvent::failed(QStringLiteral("the final failed"))}
            : QList<DeepSeekTranslationEvent>{DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("eins"))};
        // The client's own heartbeat can answer the wait above before the relay's messages are
        // read on a loaded machine: wait for the outcome itself.
        QTRY_COMPARE(f.events, expected);
    }

    // An error during the handshake always makes the client reconnect. After ready, only a
    // recoverable one does. An unknown scope is logged and otherwise ignored.
    void connectionScopeErrors_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("beforeReady");
        QTest::addColumn<bool>("recoverable");
        QTest::newRow("connection, during the handshake") << QStringLiteral("connection") << true << false;
        QTest::newRow("session, during the handshake") << QStringLiteral("session") << true << true;
        QTest::newRow("connection, ready, recoverable") << QStringLiteral("connection") << false << true;
        QTest::newRow("session, ready, not recoverable") << QStringLiteral("session") << false << false;
        QTest::newRow("unknown scope") << QStringLiteral("galaxy") << false << false;
    }

    void connectionScopeErrors()
    {
        QFETCH(QString, scope);
        QFETCH(bool, beforeReady);
        QFETCH(bool, recoverable);
        LogCapture log;
        Fixture f;
        // In the before-ready rows this script withholds ready, yet the reconnect below becomes
        // ready, so it governs only the first connection.
        FakeTranslationRelay::V2Script first;
        first.sendReady = !beforeReady;
        f.relay->queueV2Script(first);
        f.start();
        QTRY_COMPARE(f.relay->v2ConnectionCount(), 1);
        if (beforeReady)
            QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("configure")).size(), 1);
        else
            QTRY_VERIFY(f.service->isReady());

        // The error is followed by a ping. Its answer shows the error was read when the client
        // stays connected.
        f.relay->sendV2(FakeTranslationRelay::error(QStringLiteral("E1"), QStringLiteral("relay trouble"), recoverable, scope), 0);
        f.relay->sendV2(FakeTranslationRelay::envelope(QStringLiteral("ping")), 0);

        // The rows where the client should drop the socket and connect again.
        const bool reconnects = beforeReady || recoverable;
        if (reconnects) {
            QTRY_COMPARE(f.relay->v2Session(0)->clientCloseCode(), 1001);
            QTRY_COMPARE(f.relay->v2ConnectionCount(), 2);
            QTRY_VERIFY(f.service->isReady());
            // Configured only once the server said ready.
            QCOMPARE(text(f.relay->v2Received(1).first(), "type"),
                     beforeReady ? QStringLiteral("configure") : QStringLiteral("resume"));
            // Errors that lead to a reconnect are not reported to the engine.
            QVERIFY(f.events.isEmpty());
            // During the handshake the error becomes the attempt's setup error, with the server's
            // text wrapped in the backend message.
            if (beforeReady)
                QVERIFY(log.contains(QStringLiteral("error=The AI backend returned an error: relay trouble")));
        } else {
            // No reconnect: the ping is answered on the same socket and the client stays ready.
            QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("ping")).size(), 1);
            QCOMPARE(f.relay->v2ConnectionCount(), 1);
            QVERIFY(f.service->isReady());
            // A "session" error after ready that is not recoverable reaches the engine as a
            // failure. The unknown "galaxy" scope produces no event.
            const QList<DeepSeekTranslationEvent> expected = scope == QLatin1String("galaxy")
                ? QList<DeepSeekTranslationEvent>()
                : QList<DeepSeekTranslationEvent>{DeepSeekTranslationEvent::failed(QStringLiteral("relay trouble"))};
            QCOMPARE(f.events, expected);
        }
        // Every row logs the code and the scope as received.
        QVERIFY(log.contains(QStringLiteral("v2 protocol error code=E1 scope=") + scope));
    }

    // Checks the ping answer's shape, that unknown message types and binary frames leave the
    // socket alone, and that an unreadable frame costs the socket.
    void pingsAndUnknownMessages()
    {
        Fixture f;
        QVERIFY(f.startReady());
        QJsonObject ping = FakeTranslationRelay::envelope(QStringLiteral("ping"));
        // The nonce is not echoed. The answer holds exactly two keys, which QJsonObject lists in
        // sorted order.
        ping.insert(QStringLiteral("nonce"), 5);
        f.relay->sendV2(ping);
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("ping")).size(), 1);
        const QJsonObject answer = f.relay->v2Received(0, QStringLiteral("ping")).first();
        QCOMPARE(answer.keys(), (QStringList{QStringLiteral("clientTime"), QStringLiteral("type")}));
        const QString clientTime = text(answer, "clientTime");
        // clientTime is UTC to whole seconds with a trailing Z and no fraction of a second.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(clientTime).hasMatch(),
                 qPrintable(clientTime));
        // The time must lie within 60 seconds of now, so it is the current time and not a fixed
        // value.
        QVERIFY(qAbs(QDateTime::fromString(clientTime, Qt::ISODate).secsTo(QDateTime::currentDateTimeUtc())) < 60);

        // Types the client does not know, in any letter case, leave the socket alone.
        for (const char *type : {"pong", "session_completed", "Hello", "READY", "something_new"})
            f.relay->sendV2(FakeTranslationRelay::envelope(QString::fromLatin1(type)));
        // A binary frame holding UTF-8 JSON counts like a text frame.
        f.relay->v2Session()->sendBinary(R"({"type":"ping"})");
        // Two answered pings, the second for the binary frame, show that all these frames were
        // read without a reconnect.
        QTRY_COMPARE(f.relay->v2Received(0, QStringLiteral("ping")).size(), 2);
        QCOMPARE(f.relay->v2ConnectionCount(), 1);

        // A frame that does not read is a broken socket: closed, and the session resumed.
        f.relay->sendV2(QJsonObject{{QStringLiteral("type"), QStringLiteral("final_missing")},
                                    {QStringLiteral("turnId"), key(1)},
                                    {QStringLiteral("clientRevision"), QStringLiteral("1")}});
        // The client closes with 1001, connects again and resumes, and reports nothing to the
        // engine.
        QTRY_COMPARE(f.relay->v2Session(0)->clientCloseCode(), 1001);
        QTRY_COMPARE(f.relay->v2ConnectionCount(), 2);
        QTRY_COMPARE(f.relay->v2Received(1, QStringLiteral("resume")).size(), 1);
        QVERIFY(f.events.isEmpty());
    }

    // Checks what a second start does with the same languages, with other languages, and after a
    // reset.
    void startSessionRules()
    {
        Fixture f;
        QVERIFY(f.startReady());
        const QString session = f.service->logicalSessionID();

        // Same codes (up to white space): only the handler changes.
        QList<DeepSeekTranslationEvent> second;
        // " ru\n" and "en " are trimmed to "ru" and "en", the running session's codes. The session
        // stays and only the event handler is replaced.
        QCoro::waitFor(f.service->startSession(QStringLiteral(" ru\n"), QStringLiteral("Russian"), QStringLiteral("en "),
                                               QStringLiteral("English"),
                                               [&second](const DeepSeekTranslationEvent &event) { second.append(event); }));
        QCOMPARE(f.service->logicalSessionID(), session);
        f.enqueueFinal(1, QStringLiteral("hello"));
        QTRY_COMPARE(second.size(), 1);
        QCOMPARE(second.first(), DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("en: hello")));
        // The first handler gets nothing once it has been replaced.
        QVERIFY(f.events.isEmpty());

        // Other codes while a socket exists: refused, nothing changes.
        const auto refused = errorAs<DeepSeekTranslationError>(failureOf(f.service->startSession(
            QStringLiteral("de"), QStringLiteral("German"), QStringLiteral("en"), QStringLiteral("English"), f.handler())));
        QVERIFY(refused);
        QCOMPARE(refused->message(), QStringLiteral("Live translation is already connected."));
        QCOMPARE(f.service->logicalSessionID(), session);
        QVERIFY(f.service->isReady());

        // The reset leaves the client not ready. The next start may then use other languages and
        // gets a new session on a new connection.
        f.reset();
        QVERIFY(!f.service->isReady());
        QVERIFY(f.startReady(QStringLiteral("de"), QStringLiteral("fr")));
        QVERIFY(f.service->logicalSessionID() != session);
        QCOMPARE(text(f.relay->v2Received(1).first(), "sourceLanguage"), QStringLiteral("de"));
        // Revisions start again at 1 after a reset.
        f.enqueueInterim(1, QStringLiteral("hallo"));
        QTRY_COMPARE(f.relay->v2Received(1, QStringLiteral("translate_preview")).size(), 1);
        QCOMPARE(integer(f.relay->v2Received(1, QStringLiteral("translate_preview")).first(), "clientRevision"), 1);
    }

    // A start made while a reset still waits for its last frame to leave (a stalled network)
    // takes effect after the reset instead of being undone by it, for the same languages and
    // for new ones.
    void startWaitsForAResetUnderWay_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::newRow("same languages") << QStringLiteral("ru") << QStringLiteral("en");
        QTest::newRow("other languages") << QStringLiteral("de") << QStringLiteral("fr");
    }

    // Makes the reset wait on a stalled socket, starts a session meanwhile, and checks that the
    // start lands after the reset.
    void startWaitsForAResetUnderWay()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        Fixture f;
        QVERIFY(f.startReady());
        // The relay stops reading socket 0, so the client's outgoing frames pile up in the
        // buffers.
        QVERIFY(f.backend.stallReading(f.relay->v2Session(0)));
        // A final big enough to fill the buffers on the way, so the reset's frame waits behind it.
        spawnTask([&f](CancellationToken) -> QCoro::Task<void> {
            // 16 * 1024 * 1024 characters, enough that the reset's complete_session frame has to
            // wait behind it.
            co_await f.service->enqueueFinalChunk(QString(16 * 1024 * 1024, QLatin1Char('x')), turn(1));
        });
        bool resetDone = false;
        spawnTask([&f, &resetDone](CancellationToken) -> QCoro::Task<void> {
            co_await f.service->resetSession();
            resetDone = true;
        });
        // After 50 ms the reset is still waiting for its frame to leave.
        QTest::qWait(50);
        QVERIFY(!resetDone);

        QList<DeepSeekTranslationEvent> fresh;
        KavrelLiveTranslationV2Service::EventHandler handler = [&fresh](const DeepSeekTranslationEvent &event) {
            fresh.append(event);
        };
        // The start is issued while the reset is still pending.
        const auto started = startTask([&f, source, target, handler] {
            return f.service->startSession(source, QStringLiteral("Source"), target, QStringLiteral("Target"), handler);
        });
        // Reading resumes, the buffers drain, the reset finishes, and then the start proceeds.
        f.backend.resumeReading(f.relay->v2Session(0));
        QTRY_VERIFY(resetDone && started->finished);
        QVERIFY2(!started->error, qPrintable(errorMessage(started->error)));

        QTRY_VERIFY(f.service->isReady());
        // The start opened a second connection with the languages it was given, instead of being
        // undone by the reset.
        QCOMPARE(f.relay->v2ConnectionCount(), 2);
        QCOMPARE(text(f.relay->v2Received(1).first(), "sourceLanguage"), source);
        f.enqueueFinal(2, QStringLiteral("hello"));
        QTRY_COMPARE(fresh.size(), 1);
        // The event reaches the handler given to the new start. Its text carries the target
        // language passed to that start.
        QCOMPARE(fresh.first(), DeepSeekTranslationEvent::completed(turn(2), target + QStringLiteral(": hello")));
    }

    void resetWithoutSocketSilencesTheSession()
    {
        // The loop gave up (signed out meanwhile) while an emergency final was still asking the
        // chat proxy: the reset must still stop it, so nothing reaches the stopped session.
        Fixture f;
        // The v2 upgrade is refused with 503, so the final goes to the chat proxy, where the held
        // answer keeps it waiting.
        f.relay->setV2UpgradeStatus(503);
        FakeResponseHold chatAnswers;
        f.relay->holdChatAnswers(&chatAnswers);
        f.start();
        f.enqueueFinal(1, QStringLiteral("late"));
        QTRY_COMPARE(f.relay->chatRequests().size(), 1);
        // Signing out ends the reconnect loop, and the engine gets the sign-in failure.
        QCoro::waitFor(f.auth->deleteSavedSession());
        QTRY_VERIFY(!f.service->isReconnecting());
        QCOMPARE(f.events, QList<DeepSeekTranslationEvent>{DeepSeekTranslationEvent::failed(QStringLiteral("Sign in to use live translation."))});

        // The events are cleared after the reset, so any event from the released answer would
        // show.
        f.reset();
        f.events.clear();
        // The reset gave the request up: its connection ends unanswered, and the answer let go
        // now reaches no one.
        chatAnswers.release();
        // No connection remains open, and the released answer produced no event.
        QTRY_COMPARE(f.backend.openConnectionCount(), 0);
        QVERIFY(f.events.isEmpty());

        // Saving the default session again signs the client back in, so the next start can send a
        // final through the chat proxy.
        TestAuth::secretStoreOf(f.auth.get())
            ->setValue(QString::fromLatin1(AuthService::sessionAccount), TestAuth::defaultSession().toJsonBytes());
        f.start();
        f.enqueueFinal(2, QStringLiteral("fresh"));
        QTRY_VERIFY(!f.events.isEmpty());
        // The upgrade is still refused, so the new final is answered through the chat proxy and
        // reaches the new session.
        QCOMPARE(f.events, QList<DeepSeekTranslationEvent>{DeepSeekTranslationEvent::completed(turn(2), QStringLiteral("chat: fresh"))});
    }

    // A reset before any start keeps the logical session id, starts no reconnect, and sends no
    // upgrade request to the v2 path.
    void resetOnIdleClient()
    {
        Fixture f;
        const QString session = f.service->logicalSessionID();
        f.reset();
        QCOMPARE(f.service->logicalSessionID(), session);
        QVERIFY(!f.service->isReconnecting());
        QCOMPARE(f.backend.upgradeRequests(QString::fromLatin1(FakeTranslationRelay::v2Path)).size(), 0);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(tst_KavrelLiveTranslationV2Service)
#include "tst_KavrelLiveTranslationV2Service.moc"
