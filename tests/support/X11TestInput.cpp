/*
 * Drives the mouse and keyboard of the current X display by running xdotool with one chained
 * command per call, so input reaches the program through the X server as a person's would. Each
 * public function builds the argument list and returns true only when xdotool started, finished
 * within BusyMachine::stepLimitMs and exited with status 0.
 */
#include "X11TestInput.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

namespace X11TestInput {

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(BusyMachine::stepLimitMs))
        return false;
    // The program under test goes on handling its events meanwhile, as it would for a person.
    if (!QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, BusyMachine::stepLimitMs))
        return false;
    // A crash or a nonzero exit code both count as failure.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

bool click(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool movePointer(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

bool tap(QPoint global, int heldMs)
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                          QStringLiteral("mousedown"), QStringLiteral("1")};
    // A hold of zero or less omits the sleep, so press and release come back to back; xdotool
    // sleeps in seconds, so 250 ms becomes "0.250".
    if (heldMs > 0)
        arguments << QStringLiteral("sleep") << QString::number(heldMs / 1000.0, 'f', 3);
    arguments << QStringLiteral("mouseup") << QStringLiteral("1");
    return xdotool(arguments);
}

bool drag(QPoint from, QPoint to)
{
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("mousedown"), QStringLiteral("1")};
    constexpr int steps = 6;
    for (int step = 1; step <= steps; ++step) {
        // Each point is taken from the start, not the last step, so rounding never adds up; from
        // (0,0) to (60,30) gives (10,5), (20,10) and so on to exactly (60,30).
        const QPoint at = from + (to - from) * step / steps;
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
                  << QString::number(at.x()) << QString::number(at.y());
    }
    // The short pause lets the last motion be handled before the button is released.
    arguments << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    return xdotool(arguments);
}

bool click(const QWidget *widget)
{
    // A null or hidden widget returns false without running xdotool; otherwise the click lands on
    // its centre in global coordinates.
    return widget && widget->isVisible() && click(widget->mapToGlobal(widget->rect().center()));
}

bool keys(const QStringList &keys)
{
    // 80 ms between keys unless the caller gives another spacing.
    return X11TestInput::keys(keys, 80);
}

bool keys(const QStringList &keys, int apartMs)
{
    // xdotool waits half the delay after each press and half after each release.
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(apartMs)} + keys);
}

bool holdKey(const QString &key, int heldMs)
{
    // The hold is passed to xdotool in seconds with three decimals, as in tap().
    return xdotool({QStringLiteral("keydown"), key, QStringLiteral("sleep"), QString::number(heldMs / 1000.0, 'f', 3),
                    QStringLiteral("keyup"), key});
}

} // namespace X11TestInput
