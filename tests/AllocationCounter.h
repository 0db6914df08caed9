#pragma once

// Counts heap allocations made by the calling thread while armed. The interposed allocator lives in
// AllocationCounter.cpp; sanitizer builds bring their own allocator, so there it is unavailable.
namespace allocationcounter
{
bool available();
void arm();
long disarm(); // returns the allocations seen since arm()
} // namespace allocationcounter
