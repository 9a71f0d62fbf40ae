// The programs' global allocation functions; linked into opl and obr, not into the engine
// library, so that the tests keep the standard allocator.
#include <cstdlib>
#include <new>

#include "common/fatal_stop.h"

// Exhausted memory ends the run with the size that was asked for.
void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    opl::allocationFailed(size);
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The library's nothrow forms (std::stable_sort's buffer) must pair with the frees below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
