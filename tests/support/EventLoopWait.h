#pragma once

// Waits the way the program's own event loop runs. QTest's waits sleep 10 ms whenever the loop
// runs out of events for a moment, and on a busy machine such a sleep lasts far longer: work
// that takes a turn of the loop for each step (a socket's writes, one frame after the other)
// then falls behind the audio it carries. Here the loop runs without pauses and the condition
// is asked every `checkEveryMs`, so a costly one (reading a whole stream) does not hold it up.

#include <functional>

namespace EventLoopWait {

// Whether the condition held before `timeoutMs` were up.
bool until(const std::function<bool()> &condition, int timeoutMs, int checkEveryMs = 50);
// Runs the event loop for that long.
void forMilliseconds(int milliseconds);

} // namespace EventLoopWait
