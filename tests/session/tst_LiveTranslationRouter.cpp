/*
 * Tests how LiveTranslationRouter routes translation events into a SessionTurnStore and prepares a
 * translation session against a TranslationTest::Fixture. Each test gets a fresh setup from init:
 * preferences in a temporary directory, English UI text, a turn store with a fixed clock, and a
 * router wired to three lambdas. Those lambdas read m_settings, apply the session guard controlled
 * by m_guardChecksLeft, and capture the user-facing notice into m_message. Tests drive the router
 * with preview, completed and failed events, or await prepareTranslation synchronously. They then
 * check turn texts, the on-screen preview, the pending drafts and what the fake relay received.
 */
#include "localization/KavrelLocalizationStore.h"
#include "platform/UserDefaults.h"
#include "session/LiveTranslationRouter.h"
#include "session/SessionTurnStore.h"
#include "speech/TranslationTestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Event = DeepSeekTranslationEvent;

// One test object per run; init and cleanup bracket every slot, so no state carries from one test
// to the next.
class tst_LiveTranslationRouter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void previewsAndCompletedTranslations();
    void promotionAndCommitKeepPreviews();
    void failurePausesAndResets();
    void preparationOpensTheSessionAndBackfillsInOrder();
    void backfillStopsWhenTheSessionStopsHolding();
    void disabledTranslationOpensNothing();
    void preparationThatLosesItsSessionClosesWhatItOpened();
    void historyLeavesOutBlankPairs();

private:
    // A closed turn "text" (index returned) and, when open is true, an open one.
    int closeTurn(const QString &text);
    // Passing false leaves the turn open, so it can receive live previews until it is finalized.
    void openTurn(const QString &text) { m_turns->applyFinalTranscript(text, false); }
    const SessionTurn &turn(int index) const { return m_turns->at(index); }
    // Blocks on the coroutine with the current m_generation, so the guard lambda compares against
    // the generation that init created.
    void prepare() { QCoro::waitFor(m_router->prepareTranslation(m_generation, CancellationToken())); }

    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<KavrelLocalizationStore> m_localization;
    std::unique_ptr<TranslationTest::Fixture> m_fixture;
    std::unique_ptr<SessionTurnStore> m_turns;
    std::unique_ptr<LiveTranslationRouter> m_router;
    LiveTranslationRouter::Settings m_settings;
    QUuid m_generation;
    // How many more checks of the session guard hold (-1: all).
    int m_guardChecksLeft = -1;
    // Holds whatever the router last reported to the user; nullopt means the router cleared the
    // notice.
    std::optional<QString> m_message;
};

void tst_LiveTranslationRouter::init()
{
    m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("preferences.ini")));
    m_localization = std::make_unique<KavrelLocalizationStore>(*m_defaults);
    m_localization->setLanguage(KavrelAppLanguage::english);
    m_fixture = std::make_unique<TranslationTest::Fixture>();
    // A fixed clock keeps turn timestamps identical across runs.
    m_turns = std::make_unique<SessionTurnStore>([] { return QDateTime(QDate(2026, 5, 4), QTime(10, 0)); });
    m_settings = LiveTranslationRouter::Settings();
    m_generation = QUuid::createUuid();
    m_guardChecksLeft = -1;
    m_message.reset();
    // The guard returns false on every call once the counter reaches 0. A positive counter is
    // decremented and the generation is still compared, and -1 never changes. With 3, three checks
    // compare generations and every later one fails.
    m_router = std::make_unique<LiveTranslationRouter>(
        m_fixture->service.get(), m_turns.get(), *m_localization, [this] { return m_settings; },
        [this](const QUuid &generation) {
            if (m_guardChecksLeft == 0)
                return false;
            if (m_guardChecksLeft > 0)
                --m_guardChecksLeft;
            return generation == m_generation;
        },
        [this](const std::optional<QString> &message) { m_message = message; });
}

void tst_LiveTranslationRouter::cleanup()
{
    // The router holds the turn store and the fixture's service, so it is destroyed before either
    // of them.
    m_router.reset();
    m_turns.reset();
    m_fixture.reset();
}

int tst_LiveTranslationRouter::closeTurn(const QString &text)
{
    m_turns->applyFinalTranscript(text, true);
    // The turn just closed is taken to be the last one, so callers close turns before opening any.
    return m_turns->count() - 1;
}

void tst_LiveTranslationRouter::previewsAndCompletedTranslations()
{
    const int closed = closeTurn(QStringLiteral("Guten Tag."));
    openTurn(QStringLiteral("Wie geht"));
    const QUuid openID = turn(1).id;
    const QUuid unknown = QUuid::createUuid();

    // A preview for no turn is kept and shown; one for a closed turn is dropped.
    m_router->applyTranslationEvent(Event::preview(unknown, QStringLiteral(" ghost ")));
    // The on-screen preview is trimmed, while the pending draft keeps the raw text, as the check
    // below shows.
    QCOMPARE(m_turns->liveTranslationPreview(), QStringLiteral("ghost"));
    m_router->applyTranslationEvent(Event::preview(turn(closed).id, QStringLiteral("late")));
    QCOMPARE(m_turns->liveTranslationPreview(), QStringLiteral("ghost"));
    // A closed turn takes no more previews, so no draft is recorded for it either.
    QVERIFY(!m_router->pendingTranslationDrafts().contains(turn(closed).id));

    // A newer preview of the same turn replaces the older one.
    m_router->applyTranslationEvent(Event::preview(openID, QStringLiteral("How")));
    m_router->applyTranslationEvent(Event::preview(openID, QStringLiteral("How are ")));
    // The draft keeps the trailing space; only the displayed preview is trimmed.
    QCOMPARE(m_router->pendingTranslationDrafts().value(openID), QStringLiteral("How are "));
    QCOMPARE(m_turns->liveTranslationPreview(), QStringLiteral("How are"));

    // A completed translation of another turn leaves the preview on screen.
    m_router->applyTranslationEvent(Event::completed(turn(closed).id, QStringLiteral(" Good day. ")));
    // A completed translation is trimmed before it is stored on the turn.
    QCOMPARE(turn(closed).translationText, QStringLiteral("Good day."));
    QCOMPARE(m_turns->liveTranslationPreview(), QStringLiteral("How are"));

    // A blank completed translation empties the turn's translation.
    m_router->applyTranslationEvent(Event::completed(turn(closed).id, QStringLiteral("  ")));
    QCOMPARE(turn(closed).translationText, QString());

    // The turn's own completed translation clears its preview.
    m_router->applyTranslationEvent(Event::completed(openID, QStringLiteral("How are you")));
    QCOMPARE(m_turns->liveTranslationPreview(), QString());
    // The router no longer names any turn as the one whose preview is on screen.
    QCOMPARE(m_router->translationPreviewTurnID(), std::nullopt);
    QCOMPARE(turn(1).translationText, QStringLiteral("How are you"));
    QVERIFY(!m_router->pendingTranslationDrafts().contains(openID));
}

void tst_LiveTranslationRouter::promotionAndCommitKeepPreviews()
{
    openTurn(QStringLiteral("Erstens"));
    const QUuid first = turn(0).id;
    m_router->applyTranslationEvent(Event::preview(first, QStringLiteral(" First ")));
    // Finalizing the open turn promotes its pending preview, trimmed, into the turn's translation
    // and takes it off screen.
    m_turns->finalizeCurrentTurnIfNeeded();
    QCOMPARE(turn(0).translationText, QStringLiteral("First"));
    QCOMPARE(m_turns->liveTranslationPreview(), QString());
    // The completed translation replaces the promoted preview.
    m_router->applyTranslationEvent(Event::completed(first, QStringLiteral("Firstly")));
    QCOMPARE(turn(0).translationText, QStringLiteral("Firstly"));

    // A blank pending preview is dropped at close and the translation stays.
    openTurn(QStringLiteral("Zweitens"));
    m_turns->setTranslationText(1, QStringLiteral("Secondly"));
    m_router->applyTranslationEvent(Event::preview(turn(1).id, QStringLiteral("  ")));
    m_turns->finalizeCurrentTurnIfNeeded();
    QCOMPARE(turn(1).translationText, QStringLiteral("Secondly"));
    QVERIFY(m_router->pendingTranslationDrafts().isEmpty());

    // At stop a preview is appended to the translation its turn already has.
    openTurn(QStringLiteral("Drittens"));
    m_turns->setTranslationText(2, QStringLiteral("Third"));
    m_router->applyTranslationEvent(Event::preview(turn(2).id, QStringLiteral("ly, we ")));
    m_router->applyTranslationEvent(Event::preview(QUuid::createUuid(), QStringLiteral("orphan")));
    m_router->commitPendingTranslationDrafts();
    // The existing "Third" and the trimmed preview "ly, we" are joined with one space. The orphan
    // preview for an unknown turn lands on no turn.
    QCOMPARE(turn(2).translationText, QStringLiteral("Third ly, we"));
    QVERIFY(!m_router->hasPendingPreview());
    QCOMPARE(m_router->translationPreviewTurnID(), std::nullopt);
}

void tst_LiveTranslationRouter::failurePausesAndResets()
{
    // The service must be ready so the failure has something to shut down.
    QVERIFY(m_fixture->startReady());
    m_turns->setTranslationAvailable(true);
    openTurn(QStringLiteral("eins"));
    const QUuid other = QUuid::createUuid();
    m_router->applyTranslationEvent(Event::preview(other, QStringLiteral("other")));
    m_router->applyTranslationEvent(Event::preview(turn(0).id, QStringLiteral("one")));

    // A failure pauses translation. The notice is built from the English localization plus the
    // failure reason.
    m_router->applyTranslationEvent(Event::failed(QStringLiteral("quota exceeded")));
    QVERIFY(!m_turns->isTranslationAvailable());
    QCOMPARE(m_turns->liveTranslationPreview(), QString());
    QCOMPARE(m_message, std::optional<QString>(QStringLiteral("English translation was paused: quota exceeded")));
    // Only the preview on screen is forgotten.
    QCOMPARE(m_router->pendingTranslationDrafts().keys(), QList<QUuid>{other});
    // Teardown runs as a background task, so the service state is checked only after that task
    // finishes.
    QVERIFY(FakeBackend::waitUntil([&] { return m_router->lastBackgroundTask().isFinished(); }));
    QVERIFY(!m_fixture->service->isReady());
    QVERIFY(!m_fixture->service->hasConfiguredSession());
}

void tst_LiveTranslationRouter::preparationOpensTheSessionAndBackfillsInOrder()
{
    // These options reach the relay as the "de" and "fr" codes checked below.
    m_settings.source = SourceLanguageOption::german;
    m_settings.target = TranslationLanguageOption::french;
    const int done = closeTurn(QStringLiteral("Schon übersetzt."));
    m_turns->setTranslationText(done, QStringLiteral("Déjà traduit."));
    closeTurn(QStringLiteral("Noch nicht."));
    openTurn(QStringLiteral("Und jetzt"));
    // A stale notice that a successful preparation must clear.
    m_message = QStringLiteral("old notice");

    prepare();
    QVERIFY(m_turns->isTranslationAvailable());
    QCOMPARE(m_message, std::nullopt);
    // Only the turn that already has both source text and translation goes into the emergency
    // history.
    QCOMPARE(m_fixture->service->emergencyHistory(),
             (QList<DeepSeekTranslationHistoryTurn>{{QStringLiteral("Schon übersetzt."), QStringLiteral("Déjà traduit.")}}));

    // Backfill sends exactly one final, for the untranslated closed turn, plus a preview for the
    // open turn.
    QVERIFY(FakeBackend::waitUntil([&] { return m_fixture->relay->allV2Received(QStringLiteral("translate_final")).size() == 1
                                                && !m_fixture->relay->allV2Received(QStringLiteral("translate_preview")).isEmpty(); }));
    const QJsonObject configure = m_fixture->relay->allV2Received(QStringLiteral("configure")).first();
    QCOMPARE(configure.value("sourceLanguage").toString(), QStringLiteral("de"));
    QCOMPARE(configure.value("targetLanguage").toString(), QStringLiteral("fr"));
    QCOMPARE(m_fixture->relay->allV2Received(QStringLiteral("translate_final")).first().value("turnId").toString(),
             TranslationTurnKey::fromUuid(turn(1).id));
    QCOMPARE(m_fixture->relay->allV2Received(QStringLiteral("translate_preview")).first().value("turnId").toString(),
             TranslationTurnKey::fromUuid(turn(2).id));

    // The relay's answers land in the turns.
    QVERIFY(FakeBackend::waitUntil([&] { return !turn(1).translationText.isEmpty(); }));
}

// Three untranslated closed turns would normally produce three backfill finals.
void tst_LiveTranslationRouter::backfillStopsWhenTheSessionStopsHolding()
{
    closeTurn(QStringLiteral("Eins."));
    closeTurn(QStringLiteral("Zwei."));
    closeTurn(QStringLiteral("Drei."));
    // The guard holds at the start, after the session opened and before the first send only.
    m_guardChecksLeft = 3;
    prepare();
    // The first final arrives; the guard then fails, so the backfill loop must stop.
    QTRY_COMPARE(m_fixture->relay->allV2Received(QStringLiteral("translate_final")).size(), 1);
    // The backfill has stopped: none follows.
    QTest::qWait(100);
    const QList<QJsonObject> finals = m_fixture->relay->allV2Received(QStringLiteral("translate_final"));
    QCOMPARE(finals.size(), 1);
    QCOMPARE(finals.first().value("turnId").toString(), TranslationTurnKey::fromUuid(turn(0).id));
}

void tst_LiveTranslationRouter::disabledTranslationOpensNothing()
{
    // With translation switched off, preparation must still clear the notice yet connect nothing.
    m_settings.isTranslationEnabled = false;
    m_message = QStringLiteral("old");
    closeTurn(QStringLiteral("Hallo."));
    prepare();
    QVERIFY(!m_router->isTranslationAvailable());
    QCOMPARE(m_message, std::nullopt);
    QTest::qWait(50);
    // No v2 socket was ever opened to the relay.
    QCOMPARE(m_fixture->relay->v2ConnectionCount(), 0);
}

void tst_LiveTranslationRouter::preparationThatLosesItsSessionClosesWhatItOpened()
{
    // The session ends while the client is being started.
    m_guardChecksLeft = 1;
    prepare();
    QVERIFY(!m_router->isTranslationAvailable());
    QVERIFY(!m_fixture->service->isReconnecting());
    QVERIFY(!m_fixture->service->isReady());
    QTest::qWait(50);
    // The relay either never got a connection, or the one it got has been closed again.
    QVERIFY(m_fixture->relay->v2ConnectionCount() == 0 || !m_fixture->relay->v2Session()->isConnected());
}

void tst_LiveTranslationRouter::historyLeavesOutBlankPairs()
{
    // Source and translation are both trimmed in the history, giving "Eins." and "One.".
    const int a = closeTurn(QStringLiteral("  Eins. "));
    m_turns->setTranslationText(a, QStringLiteral(" One. "));
    // Has no translation, and the blank translation of "Drei." below, leave both pairs out.
    closeTurn(QStringLiteral("Zwei."));
    const int c = closeTurn(QStringLiteral("Drei."));
    m_turns->setTranslationText(c, QStringLiteral("   "));
    openTurn(QStringLiteral("Vier"));
    // The open turn's pair counts too.
    m_turns->setTranslationText(3, QStringLiteral("Four"));
    QCOMPARE(m_router->translationHistoryTurns(),
             (QList<DeepSeekTranslationHistoryTurn>{{"Eins.", "One."}, {"Vier", "Four"}}));

    // Only the newest pairs the clients keep, oldest first; blank pairs do not take a place.
    m_turns->finalizeCurrentTurnIfNeeded();
    for (const QString &word : {QStringLiteral("Fünf"), QStringLiteral("Sechs"), QStringLiteral("Sieben")}) {
        const int index = closeTurn(word);
        m_turns->setTranslationText(index, word + QStringLiteral("!"));
    }
    // "Acht." has no translation, so it takes no place. That leaves five non-blank pairs, and only
    // the newest four come back, so "Eins."/"One." falls out.
    closeTurn(QStringLiteral("Acht."));
    QCOMPARE(m_router->translationHistoryTurns(),
             (QList<DeepSeekTranslationHistoryTurn>{
                 {"Vier", "Four"}, {"Fünf", "Fünf!"}, {"Sechs", "Sechs!"}, {"Sieben", "Sieben!"}}));
}

// Runs the test under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_LiveTranslationRouter)
#include "tst_LiveTranslationRouter.moc"
