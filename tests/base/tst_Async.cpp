/*
 * Checks the QCoro helpers: a cancellable sleep, tasks started by spawnTask and watched through
 * TaskHandle, a SerialChain that runs queued items one at a time, GenerationId, and the callback
 * list of CancellationToken. Most slots write coroutines as lambdas that capture locals by
 * reference. They then spin the event loop with QTRY_* macros until the expected state is reached.
 * Edge cases include cancelling before, during or after a sleep, several waiters on one result,
 * failing or cancelled chain items, callbacks removed or their token destroyed while cancellation
 * runs, and finish callbacks that throw.
 */
#include "base/Async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

// QtTest runs each private slot as a separate test case, in declaration order.
class tst_Async : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sleepWakesAtOnceWhenCancelled();
    void sleepFinishesWhenNotCancelled();
    void cancelledTaskNeverRunsItsRemainder();
    void severalWaitersGetTheResult();
    void waitersSeeTheTasksError();
    void awaitingAFinishedTaskReturnsAtOnce();
    void serialChainKeepsOrder();
    void serialChainSkipsCancelledItemsAndSurvivesFailures();
    void handleIdentity();
    void generationIdMakesOldIdsStale();
    void cancellationCallbacks();
    void callbackRemovedDuringCancelNeverRuns();
    void throwingFinishCallbackStillWakesWaiters();
};

void tst_Async::sleepWakesAtOnceWhenCancelled()
{
    CancellationToken token;
    bool threw = false;
    bool finished = false;
    auto task = [&]() -> QCoro::Task<void> {
        try {
            // A 60 s sleep that only the 20 ms cancel can end early, so the whole wait stays far
            // below the 5 s bound checked after it.
            co_await sleepFor(60s, token);
        } catch (const CancellationError &) {
            threw = true;
        }
        // Runs after the catch, so finished turns true only once the cancellation has been handled
        // inside the coroutine.
        finished = true;
    };
    QElapsedTimer timer;
    timer.start();
    auto running = task();
    // The lambda holds token by reference; QTRY_VERIFY keeps this slot running until finished, so
    // the token is still alive when the timer fires.
    QTimer::singleShot(20, [&] { token.cancel(); });
    QTRY_VERIFY(finished);
    QVERIFY(threw);
    QVERIFY(timer.elapsed() < 5000);

    // Already cancelled: no suspension beyond the throw.
    bool threwAgain = false;
    auto again = [&]() -> QCoro::Task<void> {
        try {
            // token is still cancelled from the first part, so this sleep throws without waiting
            // for any timer.
            co_await cancellableSleep(60s, token);
        } catch (const CancellationError &) {
            threwAgain = true;
        }
    };
    auto second = again();
    QTRY_VERIFY(threwAgain);

    // A yield (no duration) cancelled before the next turn throws there, and only once.
    CancellationToken yieldToken;
    int yieldEnds = 0;
    bool yieldThrew = false;
    auto yielding = [&]() -> QCoro::Task<void> {
        try {
            // A zero duration suspends until the next turn of the event loop, which is why
            // yieldEnds is still 0 right after yielding() returns.
            co_await sleepFor(0ms, yieldToken);
        } catch (const CancellationError &) {
            yieldThrew = true;
        }
        ++yieldEnds;
    };
    auto third = yielding();
    QCOMPARE(yieldEnds, 0);
    // Cancelled before the loop has turned, so the throw must come from the pending yield itself.
    yieldToken.cancel();
    QTRY_COMPARE(yieldEnds, 1);
    QVERIFY(yieldThrew);
    // Lets the turn the yield had scheduled pass; yieldEnds staying at 1 shows the coroutine was
    // not resumed a second time.
    QTest::qWait(10);
    QCOMPARE(yieldEnds, 1);
}

void tst_Async::sleepFinishesWhenNotCancelled()
{
    CancellationToken token;
    bool done = false;
    auto task = [&]() -> QCoro::Task<void> {
        co_await sleepFor(10ms, token);
        done = true;
    };
    auto running = task();
    QVERIFY(!done);
    QTRY_VERIFY(done);
    // Cancelling after the sleep ended must not resume anything twice.
    token.cancel();
    // Gives any stray resumption 20 ms to run while token and done are still alive.
    QTest::qWait(20);
}

void tst_Async::cancelledTaskNeverRunsItsRemainder()
{
    int steps = 0;
    // spawnTask runs the body synchronously up to its first suspension, so steps is already 1 when
    // it returns.
    auto handle = spawnTask([&](CancellationToken token) -> QCoro::Task<void> {
        ++steps;
        co_await sleepFor(30s, token);
        ++steps; // must never run
    });
    QCOMPARE(steps, 1); // starts at once
    QVERIFY(!handle.isFinished());
    // Cancelling the handle cancels the token the body sleeps on; the 30 s sleep ends with
    // CancellationError, the handle reports finished and cancelled, and the second increment never
    // runs.
    handle.cancel();
    QTRY_VERIFY(handle.isFinished());
    QCOMPARE(steps, 1);
    QVERIFY(handle.isCancelled());
}

void tst_Async::severalWaitersGetTheResult()
{
    auto handle = spawnTask([](CancellationToken token) -> QCoro::Task<int> {
        co_await sleepFor(20ms, token);
        co_return 42;
    });
    QList<int> results;
    // Each waiter gets a copy of the handle; copies compare equal to the original, as
    // handleIdentity checks.
    auto waiter = [&](TaskHandle<int> h) -> QCoro::Task<void> {
        const int value = co_await h.result();
        results.append(value);
    };
    auto a = waiter(handle);
    auto b = waiter(handle);
    auto c = waiter(handle);
    int finishedCallbacks = 0;
    // Registered before the 20 ms sleep ends; it must fire exactly once even though three waiters
    // resume.
    handle.onFinished([&] { ++finishedCallbacks; });
    QTRY_COMPARE(results.size(), 3);
    QCOMPARE(results, (QList<int>{42, 42, 42}));
    QCOMPARE(finishedCallbacks, 1);
}

namespace {
// A minimal error whose fixed message lets a waiter prove which failure reached it.
class TestError final : public KavrelError
{
public:
    QString message() const override { return QStringLiteral("boom"); }
};
} // namespace

void tst_Async::waitersSeeTheTasksError()
{
    auto handle = spawnTask([](CancellationToken token) -> QCoro::Task<int> {
        co_await sleepFor(5ms, token);
        // Thrown after the first suspension, so the error is stored in the handle and rethrown
        // from result() inside the waiter.
        throw TestError();
    });
    QString seen;
    auto waiter = [&](TaskHandle<int> h) -> QCoro::Task<void> {
        try {
            co_await h.result();
        } catch (const KavrelError &error) {
            seen = error.message();
        }
    };
    auto a = waiter(handle);
    QTRY_COMPARE(seen, QStringLiteral("boom"));
}

void tst_Async::awaitingAFinishedTaskReturnsAtOnce()
{
    // With no co_await the body ends inside spawnTask, so the handle is already finished.
    auto handle = spawnTask([](CancellationToken) -> QCoro::Task<QString> { co_return QStringLiteral("done"); });
    QVERIFY(handle.isFinished());
    QString value;
    auto waiter = [&]() -> QCoro::Task<void> { value = co_await handle.result(); };
    auto a = waiter();
    // Checked with no event-loop spin: awaiting a finished handle completes inside waiter().
    QCOMPARE(value, QStringLiteral("done"));
}

void tst_Async::serialChainKeepsOrder()
{
    SerialChain chain;
    QStringList log;
    // Earlier items sleep longer, so only the chain can keep them in order.
    for (int i = 0; i < 5; ++i) {
        chain.enqueue([&log, i](CancellationToken token) -> QCoro::Task<void> {
            log.append(QStringLiteral("start %1").arg(i));
            // Sleeps of 25, 20, 15, 10 and 5 ms; run in parallel, item 4 would end first, so only
            // serial execution gives start/end pairs in enqueue order.
            co_await sleepFor(std::chrono::milliseconds(25 - i * 5), token);
            log.append(QStringLiteral("end %1").arg(i));
        });
    }
    // The check relies on the last enqueued item finishing after every earlier one.
    auto last = chain.last();
    QTRY_VERIFY(last.isFinished());
    QStringList expected;
    for (int i = 0; i < 5; ++i)
        expected << QStringLiteral("start %1").arg(i) << QStringLiteral("end %1").arg(i);
    QCOMPARE(log, expected);
}

void tst_Async::serialChainSkipsCancelledItemsAndSurvivesFailures()
{
    SerialChain chain;
    QStringList log;
    chain.enqueue([&](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepFor(20ms, token);
        log.append(QStringLiteral("first"));
        // The first item fails after its sleep; "third" still appearing shows a failure does not
        // halt the chain.
        throw TestError();
    });
    auto skipped = chain.enqueue([&](CancellationToken) -> QCoro::Task<void> {
        log.append(QStringLiteral("skipped"));
        co_return;
    });
    chain.enqueue([&](CancellationToken) -> QCoro::Task<void> {
        log.append(QStringLiteral("third"));
        co_return;
    });
    // Cancelled before the chain reaches it, so its body never runs and "skipped" never reaches
    // log.
    skipped.cancel();
    // Nobody awaits the failed item: the chain must not swallow its failure unreported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("detached task failed")));
    QTRY_VERIFY(chain.last().isFinished());
    QCOMPARE(log, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
}

void tst_Async::handleIdentity()
{
    // A default handle refers to no task.
    TaskHandle<void> empty;
    QVERIFY(!empty.isValid());
    auto a = spawnTask([](CancellationToken token) -> QCoro::Task<void> { co_await sleepFor(10ms, token); });
    auto b = spawnTask([](CancellationToken token) -> QCoro::Task<void> { co_await sleepFor(10ms, token); });
    TaskHandle<void> copy = a;
    // Equality follows the task referred to: a copy equals its source, two spawned tasks differ,
    // and the empty handle differs from both.
    QVERIFY(copy == a);
    QVERIFY(a != b);
    QVERIFY(empty != a);
    // Waits for both 10 ms sleeps so neither task outlives the slot.
    QTRY_VERIFY(a.isFinished() && b.isFinished());
}

void tst_Async::generationIdMakesOldIdsStale()
{
    GenerationId generation;
    const QUuid first = generation.current();
    QVERIFY(generation.isCurrent(first));
    // renew() replaces the current id; from then on only the newly returned id passes isCurrent.
    const QUuid second = generation.renew();
    QVERIFY(first != second);
    QVERIFY(!generation.isCurrent(first));
    QVERIFY(generation.isCurrent(second));
}

void tst_Async::cancellationCallbacks()
{
    CancellationToken token;
    int calls = 0;
    // onCancel returns an id for later removal; this +100 callback is removed before cancelling,
    // so it never adds.
    const auto removed = token.onCancel([&] { calls += 100; });
    token.onCancel([&] { calls += 1; });
    token.removeCallback(removed);
    // The copy shares state with token: cancelling it marks token cancelled, and the second cancel
    // runs no callback again, leaving calls at 1.
    CancellationToken copy = token;
    copy.cancel();
    copy.cancel();
    QVERIFY(token.isCancelled());
    QCOMPARE(calls, 1);
    // Registering after cancellation runs at once.
    token.onCancel([&] { calls += 10; });
    // 11 is the 1 from the cancel plus 10 from the late callback, run synchronously inside
    // onCancel.
    QCOMPARE(calls, 11);
    QVERIFY_THROWS_EXCEPTION(CancellationError, token.throwIfCancelled());
}

void tst_Async::callbackRemovedDuringCancelNeverRuns()
{
    CancellationToken token;
    QStringList log;
    // Still 0 when the first callback is registered; that callback reads it by reference at cancel
    // time, when it holds the real id.
    CancellationToken::CallbackId second = 0;
    token.onCancel([&] {
        log.append(QStringLiteral("first"));
        // The owner of the second callback goes away in reaction to the first.
        token.removeCallback(second);
    });
    second = token.onCancel([&] { log.append(QStringLiteral("second")); });
    token.onCancel([&] { log.append(QStringLiteral("third")); });
    token.cancel();
    // Callbacks run in registration order, and a callback removed by an earlier one is skipped
    // while the rest still run.
    QCOMPARE(log, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));

    // A callback may drop the last token the canceller held.
    auto owned = std::make_unique<CancellationToken>();
    int calls = 0;
    // This callback destroys the very token cancel() was called on; the expected count of 1 shows
    // the following callback still runs.
    owned->onCancel([&] { owned.reset(); });
    owned->onCancel([&] { ++calls; });
    owned->cancel();
    QCOMPARE(calls, 1);
}

void tst_Async::throwingFinishCallbackStillWakesWaiters()
{
    auto handle = spawnTask([](CancellationToken token) -> QCoro::Task<int> {
        co_await sleepFor(5ms, token);
        co_return 7;
    });
    // A finish callback that throws: the expected outcome is a logged warning, a finished handle,
    // and the waiter still receiving 7.
    handle.onFinished([] { throw TestError(); });
    std::optional<int> received;
    // Takes the handle and output pointer as parameters, so the coroutine frame holds copies
    // instead of captures.
    auto waiter = [](TaskHandle<int> h, std::optional<int> *out) -> QCoro::Task<void> {
        *out = co_await h.result();
    };
    waiter(handle, &received);
    // Registered before the loop spins, so it is in place when the callback fails after the 5 ms
    // sleep.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("finish callback failed")));
    QTRY_VERIFY(handle.isFinished());
    QTRY_COMPARE(received, std::optional<int>(7));
}

// Generates a main() that runs this class under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_Async)
#include "tst_Async.moc"
