/*
 * Waits by running a QEventLoop of their own: until() asks the condition on a repeating timer and
 * quits when it holds or the deadline passes, and forMilliseconds() quits on a single-shot timer.
 */
#include "support/EventLoopWait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace EventLoopWait {

bool until(const std::function<bool()> &condition, int timeoutMs, int checkEveryMs)
{
    // A condition that already holds returns at once, without running a loop.
    if (condition())
        return true;
    QEventLoop loop;
    const QDeadlineTimer deadline(timeoutMs);
    bool held = false;
    QTimer check;
    check.setInterval(checkEveryMs);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        held = condition();
        if (held || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return held;
}

void forMilliseconds(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace EventLoopWait
