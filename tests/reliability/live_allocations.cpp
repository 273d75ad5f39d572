// Replaces the program's operator new and delete to count live blocks, so a
// long run can show that it does not grow. Aligned forms are left to the
// library: they are paired with their own delete and not counted.
#include "tests/reliability/live_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_nLive{0};

void* Allocate(std::size_t nSize) noexcept {
    void* p = std::malloc(nSize == 0 ? 1 : nSize);
    if (p != nullptr) {
        g_nLive.fetch_add(1, std::memory_order_relaxed);
    }
    return p;
}

void Release(void* p) noexcept {
    if (p != nullptr) {
        g_nLive.fetch_sub(1, std::memory_order_relaxed);
        std::free(p);
    }
}
} // namespace

long LiveAllocations() {
    return g_nLive.load(std::memory_order_relaxed);
}

void* operator new(std::size_t nSize) {
    void* p = Allocate(nSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void* operator new[](std::size_t nSize) {
    return operator new(nSize);
}
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept {
    return Allocate(nSize);
}
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept {
    return Allocate(nSize);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
