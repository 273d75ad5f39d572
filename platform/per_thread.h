// A value kept per thread of one object: the last error text of a host, which
// the threads of /all call at once, each reading what its own failed call
// left, never another device's.
#pragma once

#include <map>
#include <mutex>
#include <thread>

template <class T> class CPerThread {
public:
    void Set(const T& value) {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_values[std::this_thread::get_id()] = value;
    }
    // The calling thread's value; T() when it set none.
    T Get() const {
        const std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_values.find(std::this_thread::get_id());
        return it == m_values.end() ? T() : it->second;
    }

private:
    mutable std::mutex m_lock;
    // A thread's entry stays after it ends: a run has a thread per device.
    std::map<std::thread::id, T> m_values;
};
