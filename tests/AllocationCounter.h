#pragma once

// Counts heap allocations and mutex locks (taken or tried) made by the calling thread while armed.
// The interposed allocator and pthread_mutex_lock live in AllocationCounter.cpp; sanitizer builds
// bring their own, so there the counter is unavailable.
namespace allocationcounter
{
bool available();
void arm();
long disarm(); // returns the allocations seen since arm()
long locks();  // the locks seen between the last arm() and disarm()
} // namespace allocationcounter
