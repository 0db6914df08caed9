#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace timbrix
{
// Scratch arrays of the analysis, allocated per call: null when the memory cannot be had, so that
// the computation fails instead of throwing.
template <typename T>
std::unique_ptr<T[]> tryAllocate (size_t count)
{
    return std::unique_ptr<T[]> (new (std::nothrow) T[count]);
}

} // namespace timbrix
