/*
 * Checks the page-backed float buffer helpers. A freshly allocated buffer reads as zero.
 * zeroFloats clears exactly the given sub-range, wherever it falls against page boundaries.
 * touchPages leaves the stored values as they were.
 */
#include "engine/PageBuffer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

namespace timbrix
{
// zeroFloats hands whole pages back and writes the partial ones at the ends: exactly the range
// reads as zero afterwards, and nothing beside it changes, wherever the range starts and ends.
TEST (PageBuffer, ZeroFloatsClearsExactlyTheRange)
{
    // The page size counted in floats, so the case ranges below can be set against page edges;
    // with 4096-byte pages and 4-byte floats it is 1024.
    const auto page = (size_t) sysconf (_SC_PAGESIZE) / sizeof (float);
    const size_t count = 8 * page;
    const PageBuffer buffer = allocateZeroPages (count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ (buffer[i], 0.0f) << "fresh pages read as zero";

    struct Case
    {
        const char* what;
        size_t begin, length;
    };
    const Case cases[] = {
        { "nothing", page + 3, 0 },
        { "inside one page", page + 3, 10 },
        { "one whole page", 2 * page, page },
        { "a page and a bit either side", page - 1, page + 2 },
        { "from a page start into the next", 3 * page, page + 5 },
        { "up to a page end", page + 7, 2 * page - 7 },
        { "to the end", 5 * page + 1, 3 * page - 1 },
        { "all", 0, 8 * page },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case refills the buffer with i + 1, so every element starts non-zero and distinct.
        // A wrongly cleared element then shows, and zeros from an earlier case cannot hide a fault
        // in a later one.
        for (size_t i = 0; i < count; ++i)
            buffer[i] = (float) i + 1.0f;
        zeroFloats (buffer.get() + c.begin, c.length);
        for (size_t i = 0; i < count; ++i)
        {
            const bool inside = i >= c.begin && i < c.begin + c.length;
            ASSERT_EQ (buffer[i], inside ? 0.0f : (float) i + 1.0f) << i;
        }
    }
}

TEST (PageBuffer, TouchingPagesKeepsTheirValues)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE) / sizeof (float);
    const size_t count = 3 * page + 5;
    const PageBuffer buffer = allocateZeroPages (count);
    buffer[page] = 0.5f;
    buffer[count - 1] = -2.0f;
    touchPages (buffer.get(), count);
    EXPECT_EQ (buffer[page], 0.5f);
    EXPECT_EQ (buffer[count - 1], -2.0f);
    // Only the two written elements are non-zero, so the other count - 2 elements must still read
    // as zero after touching.
    EXPECT_EQ (std::count (buffer.get(), buffer.get() + count, 0.0f), (long) count - 2);
}

} // namespace timbrix
