#include "cli/parallel_run.h"

#include <system_error>
#include <thread>

#include "platform/host.h"

void RunAtOnce(const std::vector<std::function<void()>>& tasks) {
    RunAtOnce(Clock(), tasks);
}

void RunAtOnce(CClock& clock, const std::vector<std::function<void()>>& tasks) {
    std::vector<std::thread> threads;
    std::vector<const std::function<void()>*> notStarted;
    threads.reserve(tasks.size());
    for (const std::function<void()>& task : tasks) {
        // Counted before it starts, so that time cannot move on without it.
        clock.AddPausingThread();
        try {
            threads.emplace_back([&clock, &task, nPlace = threads.size()] {
                clock.BeginPausingThread(nPlace);
                task();
                clock.RemovePausingThread();
            });
        } catch (const std::system_error&) {
            clock.RemovePausingThread();
            notStarted.push_back(&task);
        }
    }
    for (const std::function<void()>* pTask : notStarted) {
        (*pTask)();
    }
    clock.RemovePausingThread();
    for (std::thread& thread : threads) {
        thread.join();
    }
    clock.AddPausingThread();
}
