#include "tests/support/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

long allowed = -1;  // allocations left before they fail; -1: no limit
bool refused = false;

void* allocate(std::size_t size) noexcept {
    if (allowed == 0) {
        refused = true;
        return nullptr;
    }
    if (allowed > 0) --allowed;
    return std::malloc(size ? size : 1);
}

}  // namespace

void failAllocationsAfter(long count) {
    allowed = count;
    refused = false;
}

void allocateFreely() { allowed = -1; }

bool allocationRefused() { return refused; }

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
