/*
 * Checks how a task's ending is captured and raced: TaskOutcome, filled by outcomeOf, holding a
 * value or an exception; withTimeout, which ends with the work's result, a given exception after a
 * time limit, or a cancellation; and Continuation and ContinuationSlot, which suspend callers
 * until something resumes or fails them. valueAfter is the common piece of work; timedOut is the
 * common time-out error. Several cases wait after their checks so the losing side's late ending
 * runs while the test's objects are still alive.
 */
#include "base/Continuation.h"
#include "base/TaskOutcome.h"
#include "base/Timeout.h"

#include "support/TaskResult.h"

#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

namespace {

class TestError final : public KavrelError
{
public:
    // The code goes into the message, so TestError(7) reads "failure 7" and a failed outcome's
    // text names the value that failed.
    explicit TestError(int code = 0) : m_code(code) {}
    QString message() const override { return QStringLiteral("failure %1").arg(m_code); }
    int code() const { return m_code; }

private:
    int m_code;
};

class TimedOut final : public KavrelError
{
public:
    QString message() const override { return QStringLiteral("timed out"); }
};

// Sleeps for delay on token, then returns value or, when fail is set, throws TestError(value).
QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, bool fail,
                            CancellationToken token = CancellationToken())
{
    co_await sleepFor(delay, token);
    if (fail)
        throw TestError(value);
    co_return value;
}

// One shared exception every time-out ends with; its message "timed out" is what the table rows
// expect.
const std::exception_ptr timedOut = std::make_exception_ptr(TimedOut());

} // namespace

class tst_AsyncOutcome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomeKeepsValueOrError();
    void timeoutFiresOrNot_data();
    void timeoutFiresOrNot();
    void timeoutEndsAtOnceOnCancel();
    void timeoutAroundAContinuation();
    void continuationResumesEveryWaiterOnce();
    void slotIsEmptyWhenItsCallersResume();
};

void tst_AsyncOutcome::outcomeKeepsValueOrError()
{
    // QCoro::waitFor spins an event loop until the task ends, so each outcome is complete on
    // return.
    const TaskOutcome<int> success = QCoro::waitFor(outcomeOf(valueAfter(0ms, 7, false)));
    QVERIFY(success.succeeded());
    QCOMPARE(success.get(), 7);

    const TaskOutcome<int> failure = QCoro::waitFor(outcomeOf(valueAfter(0ms, 3, true)));
    QVERIFY(failure.failed());
    // A failed outcome holds no value; get() rethrows the stored TestError instead.
    QVERIFY(!failure.value);
    QCOMPARE(failure.errorAs<TestError>()->code(), 3);
    QVERIFY(!failure.errorAs<TimedOut>());
    QVERIFY(!failure.isCancellation());
    QVERIFY_THROWS_EXCEPTION(TestError, failure.get());

    // Throws before any suspension; co_return only makes the lambda a coroutine, and outcomeOf
    // must class the CancellationError as a cancellation.
    auto cancelled = []() -> QCoro::Task<void> { throw CancellationError(); co_return; };
    const TaskOutcome<void> voidOutcome = QCoro::waitFor(outcomeOf(cancelled()));
    QVERIFY(voidOutcome.isCancellation());
}

void tst_AsyncOutcome::timeoutFiresOrNot_data()
{
    QTest::addColumn<int>("workMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("workFails");
    QTest::addColumn<QString>("expected");

    // Rows cover both orders of work and time-out, each with success or failure; when the time-out
    // wins, the work's late failure must not replace "timed out".
    QTest::newRow("work first") << 0 << 5000 << false << "7";
    QTest::newRow("work fails first: its error passes") << 0 << 5000 << true << "failure 7";
    QTest::newRow("time-out first") << 200 << 10 << false << "timed out";
    QTest::newRow("time-out first, late failure dropped") << 200 << 10 << true << "timed out";
}

void tst_AsyncOutcome::timeoutFiresOrNot()
{
    QFETCH(int, workMs);
    QFETCH(int, timeoutMs);
    QFETCH(bool, workFails);
    QFETCH(QString, expected);

    const auto result = runTask(withTimeout(valueAfter(std::chrono::milliseconds(workMs), 7, workFails),
                                            std::chrono::milliseconds(timeoutMs), timedOut));
    QCOMPARE(result.succeeded() ? QString::number(*result.value) : result.errorText(), expected);
    // Whatever ended first, nothing resumes the caller a second time when the work ends.
    QTest::qWait(workMs + 20);
}

void tst_AsyncOutcome::timeoutEndsAtOnceOnCancel()
{
    CancellationToken token;
    // The copied token shares state with the one the work and time-out wait on.
    QTimer::singleShot(10, [token] { token.cancel(); });
    // Work and limit are both 60 s, so only the cancel at 10 ms can end this, as a cancellation
    // rather than timedOut.
    const auto result = runTask(withTimeout(valueAfter(60s, 1, false, token), 60s, timedOut, token));
    QVERIFY(result.isCancellation());

    // token is already cancelled, so even 0 ms work ends as a cancellation.
    const auto alreadyCancelled = runTask(withTimeout(valueAfter(0ms, 1, false), 60s, timedOut, token));
    QVERIFY(alreadyCancelled.isCancellation());
    QTest::qWait(10);
}

void tst_AsyncOutcome::timeoutAroundAContinuation()
{
    const auto continuation = Continuation<QString>::create();
    // Resumed after 5 ms, well inside the 5 s limit, so "hello" passes through.
    QTimer::singleShot(5, [continuation] { continuation->resume(QStringLiteral("hello")); });
    const auto resumed = runTask(withTimeout(Continuation<QString>::wait(continuation), 5s, timedOut));
    QCOMPARE(resumed.value.value_or(QString()), QStringLiteral("hello"));

    const auto never = Continuation<>::create();
    // never is not resumed by anything, so only the 10 ms limit can end this wait.
    const auto expired = runTask(withTimeout(Continuation<>::wait(never), 10ms, timedOut));
    QCOMPARE(expired.errorText(), QStringLiteral("timed out"));
    // Ending it after the time-out changes nothing for the caller that already left.
    never->fail(std::make_exception_ptr(TestError()));
    QTest::qWait(10);
}

void tst_AsyncOutcome::continuationResumesEveryWaiterOnce()
{
    // The same checks run for both resumption modes; only the count right after the calls differs.
    for (const auto resumption : {Continuation<int>::Resumption::onNextTurn, Continuation<int>::Resumption::immediately}) {
        const auto continuation = Continuation<int>::create(resumption);
        QList<int> seen;
        auto waiter = [&seen](Continuation<int>::Pointer pointer) -> QCoro::Task<void> {
            const int value = co_await Continuation<int>::wait(pointer);
            seen.append(value);
        };
        auto first = waiter(continuation);
        auto second = waiter(continuation);
        continuation->resume(4);
        // Only the first ending counts: resume(5) and fail are ignored, so both waiters end up
        // with 4.
        continuation->resume(5);
        continuation->fail(std::make_exception_ptr(TestError()));
        // A deferred resumption never runs inside the call that ended the wait.
        QCOMPARE(seen.size(), resumption == Continuation<int>::Resumption::immediately ? 2 : 0);
        QTRY_COMPARE(seen, (QList<int>{4, 4}));
        // Waiting on a continuation already resumed yields the stored 4 at once in both modes,
        // making seen size 3 without spinning the loop.
        auto late = waiter(continuation);
        QCOMPARE(seen.size(), 3);
    }
}

void tst_AsyncOutcome::slotIsEmptyWhenItsCallersResume()
{
    ContinuationSlot<int> slot;
    // With no caller installed, fail has nothing to end and returns false.
    QVERIFY(!slot.fail(std::make_exception_ptr(TestError())));
    QList<QString> seen;
    auto caller = [&]() -> QCoro::Task<void> {
        try {
            // Both callers install on the same slot; one resume ends both, and each checks the
            // slot is no longer pending when it runs.
            const int value = co_await slot.install();
            seen.append(QString::number(value) + (slot.isPending() ? QStringLiteral(" pending") : QString()));
        } catch (const TestError &error) {
            seen.append(error.message());
        }
    };
    auto first = caller();
    auto joined = caller();
    QVERIFY(slot.isPending());
    QVERIFY(slot.resume(9));
    QCOMPARE(seen, (QList<QString>{QStringLiteral("9"), QStringLiteral("9")}));
    // No caller waits any more, so resume(10) returns false and changes nothing.
    QVERIFY(!slot.resume(10));

    auto failing = caller();
    // A fresh install after the slot emptied makes it usable again; the failure reaches the caller
    // within this fail call.
    QVERIFY(slot.fail(std::make_exception_ptr(TestError(2))));
    QCOMPARE(seen.last(), QStringLiteral("failure 2"));
}

QTEST_GUILESS_MAIN(tst_AsyncOutcome)
#include "tst_AsyncOutcome.moc"
