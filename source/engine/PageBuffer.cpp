/*
 * Gets zeroed float buffers from anonymous private mappings on Linux and from calloc elsewhere,
 * and frees them through a deleter that keeps the mapped size. zeroFloats and touchPages work page
 * by page.
 */
#include "engine/PageBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace timbrix
{
namespace
{
size_t pageBytes()
{
#if defined(__linux__)
    static const auto bytes = (size_t) sysconf (_SC_PAGESIZE);
    return bytes;
#else
    return 4096;
#endif
}
} // namespace

void PageRelease::operator() (float* pages) const
{
#if defined(__linux__)
    if (pages != nullptr)
        munmap (pages, bytes);
#else
    std::free (pages);
#endif
}

PageBuffer allocateZeroPages (size_t count)
{
    // A count of 0 still maps one float, since a mapping cannot be empty.
    const size_t bytes = std::max<size_t> (count, 1) * sizeof (float);
#if defined(__linux__)
    void* pages = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
#else
    void* pages = std::calloc (count, sizeof (float));
    if (pages == nullptr)
        throw std::bad_alloc();
#endif
    return PageBuffer (static_cast<float*> (pages), PageRelease { bytes });
}

void zeroFloats (float* begin, size_t count)
{
    auto* first = reinterpret_cast<char*> (begin);
    char* const end = first + count * sizeof (float);
#if defined(__linux__)
    // Private anonymous pages given up with MADV_DONTNEED read as zero afterwards.
    const auto page = (uintptr_t) pageBytes();
    // With 4096-byte pages, the range 0x1010..0x3020 hands page 0x2000..0x3000 to madvise and
    // writes only the two ends; a range within one page, or a failed madvise, is written in full.
    auto* wholeFirst = reinterpret_cast<char*> (((uintptr_t) first + page - 1) & ~(page - 1));
    auto* wholeEnd = reinterpret_cast<char*> ((uintptr_t) end & ~(page - 1));
    if (wholeFirst < wholeEnd && madvise (wholeFirst, (size_t) (wholeEnd - wholeFirst), MADV_DONTNEED) == 0)
    {
        std::memset (first, 0, (size_t) (wholeFirst - first));
        std::memset (wholeEnd, 0, (size_t) (end - wholeEnd));
        return;
    }
#endif
    std::memset (first, 0, (size_t) (end - first));
}

void touchPages (float* begin, size_t count)
{
    const size_t step = std::max<size_t> (1, pageBytes() / sizeof (float));
    // The volatile pointer keeps the same-value writes from being dropped; the last float covers
    // the final page when the step skips past it.
    volatile float* v = begin;
    for (size_t i = 0; i < count; i += step)
        v[i] = v[i];
    if (count > 0)
        v[count - 1] = v[count - 1];
}

} // namespace timbrix
