#pragma once

#include <cstddef>
#include <memory>

namespace timbrix
{
// The engine's large buffers (the track, the capture) come straight from the operating system as
// zero pages: an instance holds memory only for what has been written. They are still allocated
// once, with the engine, so the audio thread never allocates.

struct PageRelease
{
    size_t bytes = 0;
    void operator() (float* pages) const;
};

using PageBuffer = std::unique_ptr<float[], PageRelease>;

// `count` floats reading as zero, none of them resident yet. Throws std::bad_alloc as new does.
PageBuffer allocateZeroPages (size_t count);

// Sets floats of a PageBuffer to zero. Whole pages go back to the system (they read as zero and
// cost nothing until written again); only the partial pages at the two ends are written.
void zeroFloats (float* begin, size_t count);

// Writes every page of the range once, leaving the values as they are, so that a later writer
// (the audio thread) finds them in memory instead of faulting them in.
void touchPages (float* begin, size_t count);

} // namespace timbrix
