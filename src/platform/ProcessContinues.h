#pragma once

#include <QtGlobal>

// When the process was last continued after a stop (SIGCONT: a shell's `fg`, a debugger,
// `kill -CONT`). The signal goes to the whole process and every thread goes on at once: a handler
// run by whichever thread took the signal first may run after the main thread has already
// handled what waited for the stop (a key pressed meanwhile). So no thread takes it: it waits,
// pending, until the main thread reads it, as its event loop runs and whenever it asks.
// Main thread only.
namespace ProcessContinues {

// Leaves the signal to the main thread. The first thing main() does, before any thread starts:
// threads keep the signal mask of the thread that started them, and one started earlier would
// take the signal, which would then be lost. Programs started by fork() (QProcess::startDetached,
// and so the desktop's URL opener) get the signal as usual.
void keepForTheMainThread();

// Notes each continue as the event loop comes to it, from now on; once per application.
void watch();

// When the process was last continued, in monotonicMs(), and 0 when it was not since the last
// call. A continue the event loop has not come to yet counts as now.
qint64 take();

// Milliseconds of the monotonic clock, the clock of the windowing system's key times.
qint64 monotonicMs();

} // namespace ProcessContinues
