#pragma once

// How long a test waits for a step of the program, of the test services or of the X server before
// it calls the step lost. Every wait ends at the event it waits for, so in a good run this costs
// nothing; the limit is only what a busy machine meets: the sanitizers, a second build or a second
// suite beside the run (a program's start took 30 s there), a small machine. Qt's own default
// (5 s) is no such limit: a monitor change, a process start or a window manager's answer outlasts
// it there.
//
// Every test file gets this header before its own (tests/CMakeLists.txt), so a QTRY_ without a
// limit of its own waits this long, by the wall clock: Qt's counts its steps instead, and when it
// fails waits twice as long again to say by how much.

#include <QTest>

namespace BusyMachine {

inline constexpr int stepLimitMs = 60000;

} // namespace BusyMachine

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr)                                                                                              \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&]() -> bool { return bool(expr); }, BusyMachine::stepLimitMs);                        \
        QVERIFY(expr);                                                                                                 \
    } while (false)
#define QTRY_VERIFY2(expr, messageExpression)                                                                          \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&]() -> bool { return bool(expr); }, BusyMachine::stepLimitMs);                        \
        QVERIFY2(expr, messageExpression);                                                                             \
    } while (false)
#define QTRY_COMPARE(expr, expected)                                                                                   \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&]() -> bool { return (expr) == (expected); }, BusyMachine::stepLimitMs);              \
        QCOMPARE(expr, expected);                                                                                      \
    } while (false)
