// The version-2 client's fallback over chat completions while no socket is ready, against the
// fake backend's chat proxy: the preview lane's pause and follow-up runs, the final lane's order
// and its two runs per final, which results are still delivered, the two completed events of
// one turn, and the exact request of translateStableBlock.

#include "TranslationTestSupport.h"

#include <QJsonArray>
#include <QTest>

using namespace TranslationTest;

namespace {

// A client that never gets a ready socket: the relay refuses every upgrade.
struct Offline : Fixture
{
    // previewPause becomes emergencyPreviewDelay, the time the preview lane waits to gather
    // interim texts before it sends one chat request; the other fast timings stay as they are.
    explicit Offline(std::chrono::milliseconds previewPause = 80ms)
    {
        relay->setV2UpgradeStatus(503);
        auto timings = fastTimings();
        timings.emergencyPreviewDelay = previewPause;
        service->setTimings(timings);
    }

    // Takes the content of the last message of each recorded chat request, in request order. That
    // message holds the text being translated, so the system instruction and any context turns are
    // ignored.
    QStringList chatTexts() const
    {
        QStringList texts;
        for (const QJsonObject &request : relay->chatRequests())
            texts.append(request.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content")).toString());
        return texts;
    }
};

// Turn 3 is padded with whitespace and turn 4's translation is blank. stableBlockRequestIsExact
// expects s3/t3 trimmed, s4 left out without an older turn taking its place, and s1 and s2 outside
// the last four turns.
QList<DeepSeekTranslationHistoryTurn> sixTurns()
{
    return {
        {QStringLiteral("s1"), QStringLiteral("t1")}, {QStringLiteral("s2"), QStringLiteral("t2")},
        {QStringLiteral(" s3 "), QStringLiteral("\tt3\n")}, {QStringLiteral("s4"), QStringLiteral("  ")},
        {QStringLiteral("s5"), QStringLiteral("t5")}, {QStringLiteral("s6"), QStringLiteral("t6")},
    };
}

} // namespace

class tst_KavrelLiveTranslationV2Emergency : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // All three interims arrive within the 80 ms pause, so a single request carries only the
    // latest text, abc; a and ab never reach the proxy.
    void previewPauseGathersTexts()
    {
        Offline f;
        f.start();
        f.enqueueInterim(1, QStringLiteral("a"));
        f.enqueueInterim(1, QStringLiteral("ab"));
        f.enqueueInterim(1, QStringLiteral("abc"));
        QTRY_COMPARE(f.events.size(), 1);
        QCOMPARE(f.events.first(), DeepSeekTranslationEvent::preview(turn(1), QStringLiteral("chat: abc")));
        QCOMPARE(f.chatTexts(), QStringList{QStringLiteral("abc")});
    }

    // While the held request for a is running, b and then bc arrive. After the release, a's result
    // is still delivered, and exactly one more run sends the newest text, bc, so b is never sent.
    void textDuringARequestGivesOneMoreRun()
    {
        Offline f;
        FakeResponseHold chatAnswers;
        f.relay->holdChatAnswers(&chatAnswers);
        f.start();
        f.enqueueInterim(1, QStringLiteral("a"));
        QTRY_COMPARE(f.relay->chatRequests().size(), 1);
        f.enqueueInterim(1, QStringLiteral("b"));
        f.enqueueInterim(1, QStringLiteral("bc"));
        chatAnswers.release();
        QTRY_COMPARE(f.events.size(), 2);
        const QList<DeepSeekTranslationEvent> expected = {
            DeepSeekTranslationEvent::preview(turn(1), QStringLiteral("chat: a")),
            DeepSeekTranslationEvent::preview(turn(1), QStringLiteral("chat: bc")),
        };
        QCOMPARE(f.events, expected);
        QCOMPARE(f.chatTexts(), (QStringList{QStringLiteral("a"), QStringLiteral("bc")}));
    }

    // Turn 2's interim arrives while turn 1's preview request is held. Turn 1's answer is logged
    // as stale and discarded, and only turn 2's preview reaches the handler.
    void anotherTurnMakesTheRunningPreviewStale()
    {
        LogCapture log;
        Offline f;
        FakeResponseHold chatAnswers;
        f.relay->holdChatAnswers(&chatAnswers);
        f.start();
        f.enqueueInterim(1, QStringLiteral("first turn"));
        QTRY_COMPARE(f.relay->chatRequests().size(), 1);
        f.enqueueInterim(2, QStringLiteral("second turn"));
        chatAnswers.release();
        QTRY_COMPARE(f.events.size(), 1);
        QCOMPARE(f.events.first(), DeepSeekTranslationEvent::preview(turn(2), QStringLiteral("chat: second turn")));
        QVERIFY(log.contains(QStringLiteral("discarded stale emergency preview turn=") + key(1)));
    }

    void withoutHandlerOnlyFinalsAreTranslated()
    {
        Offline f;
        // With a null handler, turn 1's interim produces no chat request and only turn 2's final
        // is sent.
        QCoro::waitFor(f.service->startSession(QStringLiteral("ru"), QStringLiteral("Russian"), QStringLiteral("en"),
                                               QStringLiteral("English"), nullptr));
        f.enqueueInterim(1, QStringLiteral("interim"));
        f.enqueueFinal(2, QStringLiteral("final"));
        QTRY_COMPARE(f.relay->chatRequests().size(), 1);
        // The pause leaves time for a preview request to show up in chatTexts if one had been
        // made.
        QTest::qWait(200);
        QCOMPARE(f.chatTexts(), QStringList{QStringLiteral("final")});
    }

    void finalsOldestFirstAndTwiceAtMost()
    {
        Offline f;
        // The first two chat requests answer with errors.
        f.relay->failNextChatRequests(2);
        f.start();
        // Turn 2 sorts after turn 1 but is enqueued first.
        f.enqueueFinal(2, QStringLiteral("enqueued first"));
        f.enqueueFinal(1, QStringLiteral("enqueued second"));
        QTRY_COMPARE(f.events.size(), 1);
        // The recorded order below shows turn 2's text sent and failing twice before turn 1's, so
        // this first event is turn 1's completion.
        QCOMPARE(f.events.first(), DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("chat: enqueued second")));

        // A final that failed twice is not tried a third time.
        f.enqueueFinal(3, QStringLiteral("third"));
        QTRY_COMPARE(f.events.size(), 2);
        QCOMPARE(f.events.last(), DeepSeekTranslationEvent::completed(turn(3), QStringLiteral("chat: third")));
        // Leaves time for a third try of turn 2 to appear among the requests if the lane made one.
        QTest::qWait(100);
        QCOMPARE(f.chatTexts(), (QStringList{QStringLiteral("enqueued first"), QStringLiteral("enqueued first"),
                                             QStringLiteral("enqueued second"), QStringLiteral("third")}));
        // Its failures reach the engine as nothing at all; it waits for the server.
        QCOMPARE(f.events.size(), 2);
    }

    // A second final for the same turn arrives while the first is in flight. The held answer for
    // "first words" yields no event, and one more run sends the new text, so only "better words"
    // completes.
    void resultOfAReplacedFinalIsDropped()
    {
        Offline f;
        FakeResponseHold chatAnswers;
        f.relay->holdChatAnswers(&chatAnswers);
        f.start();
        f.enqueueFinal(1, QStringLiteral("first words"));
        QTRY_COMPARE(f.relay->chatRequests().size(), 1);
        f.enqueueFinal(1, QStringLiteral("better words"));
        chatAnswers.release();
        QTRY_COMPARE(f.events.size(), 1);
        QCOMPARE(f.events.first(), DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("chat: better words")));
        QCOMPARE(f.chatTexts(), (QStringList{QStringLiteral("first words"), QStringLiteral("better words")}));
    }

    void fallbackAndServerBothComplete()
    {
        Offline f;
        f.start();
        f.enqueueFinal(1, QStringLiteral("hello"));
        QTRY_COMPARE(f.events.size(), 1);
        // The fallback's translation does not settle the final: the server gets it once it is back.
        f.relay->setV2UpgradeStatus(0);
        QTRY_COMPARE(f.events.size(), 2);
        const QList<DeepSeekTranslationEvent> expected = {
            DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("chat: hello")),
            DeepSeekTranslationEvent::completed(turn(1), QStringLiteral("en: hello")),
        };
        QCOMPARE(f.events, expected);
        QCOMPARE(f.relay->v2Received(0, QStringLiteral("translate_final")).size(), 1);
    }

    void readyStopsTheFallback()
    {
        Offline f;
        // The fallback's answers wait until the server is ready, however long it takes to get back.
        FakeResponseHold chatAnswers;
        // The chat answers are held so that neither fallback request can finish before the socket
        // is ready.
        f.relay->holdChatAnswers(&chatAnswers);
        f.start();
        f.enqueueInterim(1, QStringLiteral("open turn"));
        f.enqueueFinal(2, QStringLiteral("closed turn"));
        QTRY_COMPARE(f.relay->chatRequests().size(), 2);
        f.relay->setV2UpgradeStatus(0);
        QTRY_VERIFY(f.service->isReady());
        // Ready gives up both fallback requests: their connections end unanswered.
        QTRY_COMPARE(f.backend.openConnectionCount(), 0);
        chatAnswers.release();
        // Both events come from the server: the closed turn's completion, then the open turn's
        // preview. The released chat answers add nothing.
        QTRY_COMPARE(f.events.size(), 2);
        const QList<DeepSeekTranslationEvent> expected = {
            DeepSeekTranslationEvent::completed(turn(2), QStringLiteral("en: closed turn")),
            DeepSeekTranslationEvent::preview(turn(1), QStringLiteral("en~ open turn")),
        };
        QCOMPARE(f.events, expected);
    }

    void cancelledRunsLeaveNewerRunsAlone_data()
    {
        QTest::addColumn<bool>("previewLane");
        QTest::newRow("preview lane") << true;
        QTest::newRow("final lane") << false;
    }

    void cancelledRunsLeaveNewerRunsAlone()
    {
        // A run cancelled during its chat request ends after a newer run was stored. It must not
        // drop the newer run's handle, or the lane would start a second run beside it.
        QFETCH(bool, previewLane);
        Offline f;
        FakeResponseHold chatAnswers;
        f.relay->holdChatAnswers(&chatAnswers);
        f.start();
        if (previewLane) {
            f.enqueueInterim(1, QStringLiteral("a"));
            QTRY_COMPARE(f.relay->chatRequests().size(), 1);
            // The final cancels turn 1's preview run; turn 2 wants one of its own.
            f.enqueueFinal(1, QStringLiteral("a, done"));
            f.enqueueInterim(2, QStringLiteral("b"));
        } else {
            f.enqueueFinal(1, QStringLiteral("a"));
            QTRY_COMPARE(f.relay->chatRequests().size(), 1);
            // In the final lane, reset and start cancel turn 1's held run, and turn 2's final
            // starts a new run while the old one is still waiting on its request.
            f.reset();
            f.start();
            f.enqueueFinal(2, QStringLiteral("b"));
        }
        chatAnswers.release();
        QTRY_VERIFY(!f.eventsOf(DeepSeekTranslationEvent::Kind::preview).isEmpty()
                    || !f.eventsOf(DeepSeekTranslationEvent::Kind::completed).isEmpty());
        // Gives a duplicate run for turn 2 time to send a second "b" request or a second event;
        // the counts below would then fail.
        QTest::qWait(500);
        QCOMPARE(f.chatTexts().count(QStringLiteral("b")), 1);
        int eventsForTurn2 = 0;
        for (const DeepSeekTranslationEvent &event : f.events)
            eventsForTurn2 += event.turnID == turn(2) ? 1 : 0;
        QCOMPARE(eventsForTurn2, 1);
    }

    void stableBlockRequestIsExact()
    {
        // Uses the plain Fixture rather than Offline, and checks the request that
        // translateStableBlock sends to the chat proxy.
        Fixture f;
        f.start();
        const QString block = QStringLiteral("  00:01 [Speaker 1] Привет\n00:02 [Speaker 2] Да\t\n");
        const QString translation = QCoro::waitFor(f.service->translateStableBlock(block, sixTurns()));
        // The block's leading spaces and its trailing tab and newline are trimmed. This shows both
        // in the last message of the request and in the reply, which the fake builds by prefixing
        // the text with "chat: ".
        QCOMPARE(translation, QStringLiteral("chat: 00:01 [Speaker 1] Привет\n00:02 [Speaker 2] Да"));

        const QList<RecordedRequest> requests = f.backend.requests(QString::fromLatin1(FakeTranslationRelay::chatPath));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QByteArray("POST"));
        QCOMPARE(requests.first().header("Authorization"), QByteArray("Bearer test-access-token"));
        // The last four turns of context, without the one lacking a translation (and nothing
        // older in its place), between the fixed instruction and the block.
        const QByteArray expected = QStringLiteral(
            "{\"max_tokens\":768,\"messages\":["
            "{\"content\":\"Translate from Russian to English. Preserve timestamps, speaker labels, and line order. "
            "Return only the translation.\",\"role\":\"system\"},"
            "{\"content\":\"s3\",\"role\":\"user\"},{\"content\":\"t3\",\"role\":\"assistant\"},"
            "{\"content\":\"s5\",\"role\":\"user\"},{\"content\":\"t5\",\"role\":\"assistant\"},"
            "{\"content\":\"s6\",\"role\":\"user\"},{\"content\":\"t6\",\"role\":\"assistant\"},"
            "{\"content\":\"00:01 [Speaker 1] Привет\\n00:02 [Speaker 2] Да\",\"role\":\"user\"}],"
            "\"model\":\"deepseek-chat\",\"stream\":false,\"temperature\":0}").toUtf8();
        // Compared byte for byte, so any change to key order, max_tokens 768, temperature 0,
        // stream false, the model or the instruction wording fails the test.
        QCOMPARE(requests.first().body, expected);
    }

    void stableBlockFailures_data()
    {
        QTest::addColumn<QString>("block");
        // The reply column picks how the fake proxy answers.
        QTest::addColumn<QString>("reply"); // "null", "blank" or "error"
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        const QString empty = QStringLiteral("The AI backend returned an empty translation response.");
        // A whitespace-only block fails with the empty-response message before any request is
        // made, so no reply is set for this row.
        QTest::newRow("blank block") << QStringLiteral(" \n\t ") << QString() << empty << 0;
        // Null content and whitespace-only content each cost one request and give the same
        // empty-response message.
        QTest::newRow("null content") << QStringLiteral("text") << QStringLiteral("null") << empty << 1;
        QTest::newRow("blank reply") << QStringLiteral("text") << QStringLiteral("blank") << empty << 1;
        // A 500 from the proxy surfaces the message "upstream unavailable".
        QTest::newRow("proxy error") << QStringLiteral("text") << QStringLiteral("error") << QStringLiteral("upstream unavailable") << 1;
    }

    void stableBlockFailures()
    {
        QFETCH(QString, block);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(int, requests);
        Fixture f;
        f.start();
        if (reply == QLatin1String("null"))
            f.relay->setChatReplyContent(std::optional<QString>());
        else if (reply == QLatin1String("blank"))
            f.relay->setChatReplyContent(std::optional<QString>(QStringLiteral(" \n ")));
        else if (reply == QLatin1String("error"))
            f.relay->failNextChatRequests(1, 500);
        // Called with no context turns. failureOf yields the exception the task ended with, which
        // errorMessage then turns into text.
        const std::exception_ptr failure = failureOf(f.service->translateStableBlock(block, {}));
        QVERIFY(failure);
        QCOMPARE(errorMessage(failure), message);
        QCOMPARE(f.relay->chatRequests().size(), requests);
    }
};

QTEST_GUILESS_MAIN(tst_KavrelLiveTranslationV2Emergency)
#include "tst_KavrelLiveTranslationV2Emergency.moc"
