// Work that runs on several threads at once: the runs of several devices.
#pragma once

#include <functional>
#include <vector>

class CClock;

// Runs each task on a thread of its own and returns once every one has
// ended. The clock is told of each thread, and of this one only waiting,
// so a virtual clock keeps the times of tasks that truly run at once (and
// runs them one at a time, the same way on every run). A task whose thread
// cannot be started runs on this thread.
void RunAtOnce(const std::vector<std::function<void()>>& tasks);
// The same on a clock of the caller's, not the installed one.
void RunAtOnce(CClock& clock, const std::vector<std::function<void()>>& tasks);
