// Memory that runs out, in-process: this object library replaces the global
// operator new and delete of the test program that links it (every form, so
// that no allocation goes past it to another allocator). Once told to, every
// allocation from the given one on fails, as when memory is gone for good:
// std::bad_alloc from the throwing forms, nullptr from the nothrow ones.
#pragma once

// From now on, allocations succeed until `count` more have been made; every
// one after those fails.
void failAllocationsAfter(long count);
// Allocations succeed again.
void allocateFreely();
// Whether an allocation was refused since the last failAllocationsAfter.
bool allocationRefused();
