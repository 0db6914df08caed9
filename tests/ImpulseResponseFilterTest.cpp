#include "engine/ImpulseResponseFilter.h"
#include "engine/SplitImpulseResponse.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace timbrix
{
using testsupport::noise;

namespace
{
std::vector<float> run (ImpulseResponseFilter& f, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (size_t b = 0; b + 16 <= in.size(); b += 16)
        processImpulseResponse16 (f, in.data() + b, out.data() + b);
    return out;
}
} // namespace

TEST (ImpulseResponseFilter, IdentityStateDelaysByOneSample)
{
    ImpulseResponseFilter f;
    EXPECT_EQ (f.length, 1024);
    EXPECT_EQ (f.indexBits, 11);
    EXPECT_EQ (f.writeIndex, 0);

    const auto in = noise (16 * 100, 1);
    const auto out = run (f, in);
    EXPECT_EQ (out[0], 0.0f);
    for (size_t n = 1; n < in.size(); ++n)
        ASSERT_EQ (out[n], in[n - 1]) << n;
}

// Every output must be the causal convolution with lags 1..1008, summed in increasing tap order,
// across many trips round the ring (the ring wraps inside a block for most taps).
TEST (ImpulseResponseFilter, MatchesTheSequentialRingFormulaBitForBit)
{
    auto taps = noise (1024, 42);
    for (int i = 0; i < 16; ++i)
        taps[(size_t) i] = 0.0f;

    ImpulseResponseFilter f;
    loadTaps (f, taps.data());

    const auto in = noise (16 * 200, 9);
    const auto out = run (f, in);

    for (size_t n = 0; n < in.size(); ++n)
    {
        float sum = 0.0f;
        for (int i = 0; i < 1024; ++i)
        {
            const long lag = 1024 - i; // tap i weights the input `lag` samples back
            const long source = (long) n - lag;
            // Taps 0..15 meet samples that are not in the past; they are zero here.
            const float x = (i >= 16 && source >= 0) ? in[(size_t) source] : 0.0f;
            sum += taps[(size_t) i] * x;
        }
        ASSERT_EQ (out[n], sum) << "sample " << n;
    }
}

// The split sums (a loaded model file's G1) are the same filter: equal up to rounding, in place too,
// through the wrap of the ring.
TEST (ImpulseResponseFilter, SplitSumsEqualTheSequentialOnesUpToRounding)
{
    auto taps = noise (1024, 7);
    ImpulseResponseFilter sequential, split;
    loadTaps (sequential, taps.data());
    loadTaps (split, taps.data());

    const auto in = noise (16 * 300, 5);
    const auto expected = run (sequential, in);
    std::vector<float> out (in);
    for (size_t b = 0; b + 16 <= out.size(); b += 16)
        processImpulseResponse16Split (split, out.data() + b, out.data() + b);
    // Sums of about a thousand products of order one: the rounding of the partial sums, some 1e-5;
    // a tap at the wrong lag would be off by the order of the sum itself.
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_NEAR (out[n], expected[n], 2.0e-4f) << "sample " << n;
}

// The pipelined sums are the plain filter's bit for bit: through the wrap of the ring, in place, and
// after the taps change or the history restarts (the pipeline cleared each time), where sums carried
// over from the old taps or history would show.
TEST (ImpulseResponseFilter, PipelinedSumsEqualThePlainOnesBitForBit)
{
    struct Change
    {
        int block;
        bool newTaps, restart;
    };
    const Change changes[] = { { 70, true, false }, { 141, false, true }, { 190, true, true }, { 191, true, false } };

    auto taps = noise (1024, 3);
    for (int i = 0; i < 16; ++i)
        taps[(size_t) i] = 0.0f;
    ImpulseResponseFilter plain, pipelined;
    ImpulseResponsePipeline pipeline;
    loadTaps (plain, taps.data());
    loadTaps (pipelined, taps.data());

    auto in = noise (16 * 260, 12);
    const auto changeAt = [&] (int block) -> const Change*
    {
        for (const Change& c : changes)
            if (c.block == block)
                return &c;
        return nullptr;
    };
    std::vector<float> expected (in.size());
    for (int b = 0; b * 16 < (int) in.size(); ++b)
    {
        if (const Change* c = changeAt (b))
        {
            if (c->newTaps)
            {
                taps = noise (1024, (uint32_t) (100 + b));
                loadTaps (plain, taps.data());
                loadTaps (pipelined, taps.data());
            }
            if (c->restart)
                for (ImpulseResponseFilter* f : { &plain, &pipelined })
                {
                    std::fill (std::begin (f->history), std::end (f->history), 0.0f);
                    f->writeIndex = 0;
                }
            pipeline.valid = false;
        }
        float* x = in.data() + 16 * b;
        processImpulseResponse16 (plain, x, expected.data() + 16 * b);
        processImpulseResponse16Pipelined (pipelined, pipeline, x, x); // in place
    }
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ (in[n], expected[n]) << "sample " << n;
}

TEST (ImpulseResponseFilter, InPlaceMatchesSeparateArrays)
{
    auto taps = noise (1024, 4);
    ImpulseResponseFilter a, b;
    loadTaps (a, taps.data());
    loadTaps (b, taps.data());

    auto in = noise (16 * 70, 8);
    const auto separate = run (a, in);
    for (size_t i = 0; i < in.size(); i += 16)
        processImpulseResponse16 (b, in.data() + i, in.data() + i);
    EXPECT_EQ (in, separate);
}

TEST (ImpulseResponseFilter, LoadAndResetTaps)
{
    const std::vector<float> ones (1024, 1.0f);
    ImpulseResponseFilter f;

    loadTaps (f, ones.data());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (f.taps[i], 0.0f) << i;
    for (int i = 16; i < 1024; ++i)
        ASSERT_EQ (f.taps[i], 1.0f) << i;

    loadTaps (f, nullptr);
    EXPECT_EQ (f.taps[100], 1.0f);

    // History survives a change of taps; after resetTaps the filter is a one-sample delay again.
    const auto in = noise (64, 3);
    run (f, in);
    resetTaps (f);
    for (int i = 0; i < 1023; ++i)
        ASSERT_EQ (f.taps[i], 0.0f);
    EXPECT_EQ (f.taps[1023], 1.0f);

    const auto more = noise (32, 5);
    const auto out = run (f, more);
    EXPECT_EQ (out[0], in.back());
    for (size_t n = 1; n < more.size(); ++n)
        EXPECT_EQ (out[n], more[n - 1]);
}

} // namespace timbrix
