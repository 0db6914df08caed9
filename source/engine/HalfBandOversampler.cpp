#include "engine/HalfBandOversampler.h"

#include "engine/SimdLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace timbrix
{
namespace
{
// The AVX2 variant works on 8 lanes, the baseline on the 4 of its native registers (wider generic
// vectors would be split and spilled there). Either way each lane is one output sample.
using simd::Float4;
using simd::Float8;
using simd::lanes;
using simd::load;
using simd::store;
using Stage = HalfBandOversampler::Stage;

// out[0..2W) = a0 b0 a1 b1 ...
TIMBRIX_ALWAYS_INLINE void storeInterleaved (float* out, Float8 a, Float8 b)
{
    store (out, __builtin_shufflevector (a, b, 0, 8, 1, 9, 2, 10, 3, 11));
    store (out + 8, __builtin_shufflevector (a, b, 4, 12, 5, 13, 6, 14, 7, 15));
}

TIMBRIX_ALWAYS_INLINE void storeInterleaved (float* out, Float4 a, Float4 b)
{
    store (out, __builtin_shufflevector (a, b, 0, 4, 1, 5));
    store (out + 4, __builtin_shufflevector (a, b, 2, 6, 3, 7));
}

// The even and the odd lanes of a followed by b.
TIMBRIX_ALWAYS_INLINE void deinterleave (Float8 a, Float8 b, Float8& even, Float8& odd)
{
    even = __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    odd = __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}

TIMBRIX_ALWAYS_INLINE void deinterleave (Float4 a, Float4 b, Float4& even, Float4& odd)
{
    even = __builtin_shufflevector (a, b, 0, 2, 4, 6);
    odd = __builtin_shufflevector (a, b, 1, 3, 5, 7);
}

// G vectors of consecutive even-phase outputs: sum = 0, then sum += (older[m] + newer[-m]) * side tap m
// for m = 0..n (side holds each tap 8 times). This is the framework's loop over its shifted state, the
// oldest and newest sample of each symmetric pair, lane by lane.
template <typename V, int G, int N>
TIMBRIX_ALWAYS_INLINE void sideTapSums (const float* older, const float* newer, const float* side, int runtimeN, V* sums)
{
    constexpr int w = lanes<V>;
    const int n = N >= 0 ? N : runtimeN;
    for (int g = 0; g < G; ++g)
        sums[g] = V {};
    for (int m = 0; m <= n; ++m)
    {
        const V c = load<V> (side + 8 * m);
        for (int g = 0; g < G; ++g)
            sums[g] += (load<V> (older + w * g + m) + load<V> (newer + w * g - m)) * c;
    }
}

// A stage's constants, read once per block (stores through float pointers could alias the stage).
struct Taps
{
    const float* side;
    const float* centre;
    int n;
    int history;
    int blockLength;
};

TIMBRIX_ALWAYS_INLINE Taps tapsOf (const Stage& st)
{
    return { st.sideTapLanes.data(), st.centreLanes, st.halfOrder, st.historyLength, st.blockLength };
}

// Where a stage's block of input goes: behind the history in its ring(s).
TIMBRIX_ALWAYS_INLINE float* ringInput (Stage& st)
{
    return st.ring.data() + st.historyLength + st.writeIndex;
}
TIMBRIX_ALWAYS_INLINE float* oddRingInput (Stage& st)
{
    return st.oddRing.data() + st.halfOrder + 1 + st.writeIndex;
}

// Up: even output j from the side taps, odd output j is the centre tap alone on the input n samples
// back; G vectors of outputs from j on, written interleaved. A stage that feeds the next one writes
// straight into its ring, doubled as the framework's next stage doubles what it reads.
template <typename V, int G, int N, bool IntoNextStage>
TIMBRIX_ALWAYS_INLINE void upGroup (const Taps& t, const float* h, int j, float* out)
{
    constexpr int w = lanes<V>;
    V even[(size_t) G];
    sideTapSums<V, G, N> (h + j - t.history, h + j, t.side, t.n, even);
    const V centre = load<V> (t.centre);
    for (int g = 0; g < G; ++g)
    {
        V e = even[g];
        V o = load<V> (h + j + w * g - t.n) * centre;
        if constexpr (IntoNextStage)
        {
            e = 2.0f * e;
            o = 2.0f * o;
        }
        storeInterleaved (out + 2 * (j + w * g), e, o);
    }
}

// Down: the side-tap sum of the even inputs, then the odd input of n + 1 samples back through the
// centre. A stage that feeds the next one writes its even and odd outputs straight into that stage's rings.
template <typename V, int G, int N, bool IntoNextStage>
TIMBRIX_ALWAYS_INLINE void downGroup (const Taps& t, const float* e, const float* o, int j, float* out, float* nextOdd)
{
    constexpr int w = lanes<V>;
    V y[(size_t) G];
    sideTapSums<V, G, N> (e + j - t.history, e + j, t.side, t.n, y);
    const V centre = load<V> (t.centre);
    for (int g = 0; g < G; ++g)
        y[g] = y[g] + load<V> (o + j + w * g - t.n - 1) * centre;

    if constexpr (IntoNextStage)
    {
        for (int g = 0; g < G; g += 2)
        {
            V even, odd;
            deinterleave (y[g], y[g + 1], even, odd);
            store (out + j / 2 + w * g / 2, even);
            store (nextOdd + j / 2 + w * g / 2, odd);
        }
    }
    else
    {
        for (int g = 0; g < G; ++g)
            store (out + j + w * g, y[g]);
    }
}

TIMBRIX_ALWAYS_INLINE void advance (Stage& st)
{
    st.writeIndex += st.blockLength;
    if (st.writeIndex < st.ringLength)
        return;

    // The next block starts the ring again: the ring's end becomes its history, in front of it.
    float* r = st.ring.data();
    std::memcpy (r, r + st.ringLength, sizeof (float) * (size_t) st.historyLength);
    if (! st.oddRing.empty())
    {
        float* o = st.oddRing.data();
        std::memcpy (o, o + st.ringLength, sizeof (float) * (size_t) (st.halfOrder + 1));
    }
    st.writeIndex = 0;
}

// Outputs are computed 32 at a time, and 16 at a time for the rest (every block length is a multiple
// of 16). The tap count is a constant for the framework's stages.
template <typename V>
constexpr int wideGroup = 32 / lanes<V>;

template <typename V, bool IntoNextStage, int N>
TIMBRIX_ALWAYS_INLINE void upGroups (const Taps& t, const float* h, float* out)
{
    int j = 0;
    for (; j + 32 <= t.blockLength; j += 32)
        upGroup<V, wideGroup<V>, N, IntoNextStage> (t, h, j, out);
    for (; j < t.blockLength; j += 16)
        upGroup<V, wideGroup<V> / 2, N, IntoNextStage> (t, h, j, out);
}

template <typename V, bool IntoNextStage, int N>
TIMBRIX_ALWAYS_INLINE void downGroups (const Taps& t, const float* e, const float* o, float* out, float* nextOdd)
{
    int j = 0;
    for (; j + 32 <= t.blockLength; j += 32)
        downGroup<V, wideGroup<V>, N, IntoNextStage> (t, e, o, j, out, nextOdd);
    for (; j < t.blockLength; j += 16)
        downGroup<V, wideGroup<V> / 2, N, IntoNextStage> (t, e, o, j, out, nextOdd);
}

// The stage's block of input is already in its ring; 2 * blockLength outputs go to out.
template <typename V, bool IntoNextStage>
TIMBRIX_ALWAYS_INLINE void upStage (Stage& st, float* out)
{
    const Taps t = tapsOf (st);
    const float* h = ringInput (st);
    switch (t.n)
    {
        case 18:
            upGroups<V, IntoNextStage, 18> (t, h, out);
            break;
        case 8:
            upGroups<V, IntoNextStage, 8> (t, h, out);
            break;
        case 7:
            upGroups<V, IntoNextStage, 7> (t, h, out);
            break;
        case 5:
            upGroups<V, IntoNextStage, 5> (t, h, out);
            break;
        default:
            upGroups<V, IntoNextStage, -1> (t, h, out);
            break;
    }
    advance (st);
}

// The stage's block of input is already in its rings; blockLength outputs go to out (or, split into
// even and odd, to out and nextOdd).
template <typename V, bool IntoNextStage>
TIMBRIX_ALWAYS_INLINE void downStage (Stage& st, float* out, float* nextOdd)
{
    const Taps t = tapsOf (st);
    const float* e = ringInput (st);
    const float* o = oddRingInput (st);
    switch (t.n)
    {
        case 12:
            downGroups<V, IntoNextStage, 12> (t, e, o, out, nextOdd);
            break;
        case 5:
            downGroups<V, IntoNextStage, 5> (t, e, o, out, nextOdd);
            break;
        case 4:
            downGroups<V, IntoNextStage, 4> (t, e, o, out, nextOdd);
            break;
        case 3:
            downGroups<V, IntoNextStage, 3> (t, e, o, out, nextOdd);
            break;
        default:
            downGroups<V, IntoNextStage, -1> (t, e, o, out, nextOdd);
            break;
    }
    advance (st);
}

template <typename V>
TIMBRIX_ALWAYS_INLINE void upBody (Stage* up, const float* input, float* output)
{
    float* h = ringInput (up[0]);
    for (int i = 0; i < ENGINE_BLOCK; i += lanes<V>)
        store (h + i, 2.0f * load<V> (input + i));

    upStage<V, true> (up[0], ringInput (up[1]));
    upStage<V, true> (up[1], ringInput (up[2]));
    upStage<V, true> (up[2], ringInput (up[3]));
    upStage<V, false> (up[3], output);
}

template <typename V>
TIMBRIX_ALWAYS_INLINE void downBody (Stage* down, const float* input, float* output)
{
    float* e = ringInput (down[3]);
    float* o = oddRingInput (down[3]);
    for (int i = 0; i < down[3].blockLength; i += lanes<V>)
    {
        V even, odd;
        deinterleave (load<V> (input + 2 * i), load<V> (input + 2 * i + lanes<V>), even, odd);
        store (e + i, even);
        store (o + i, odd);
    }

    downStage<V, true> (down[3], ringInput (down[2]), oddRingInput (down[2]));
    downStage<V, true> (down[2], ringInput (down[1]), oddRingInput (down[1]));
    downStage<V, true> (down[1], ringInput (down[0]), oddRingInput (down[0]));
    downStage<V, false> (down[0], output, nullptr);
}

// Compiled for AVX2 and for the baseline; an AVX-512 processor runs the AVX2 variant.
TIMBRIX_TARGET_AVX2 void upAvx2 (Stage* up, const float* input, float* output)
{
    upBody<Float8> (up, input, output);
}
void upBaseline (Stage* up, const float* input, float* output)
{
    upBody<Float4> (up, input, output);
}
TIMBRIX_TARGET_AVX2 void downAvx2 (Stage* down, const float* input, float* output)
{
    downBody<Float8> (down, input, output);
}
void downBaseline (Stage* down, const float* input, float* output)
{
    downBody<Float4> (down, input, output);
}

// The framework's filter for one stage, as plain side taps, centre and rings for blocks of blockLength.
void initStage (Stage& st, const juce::dsp::FIR::Coefficients<float>& design, int blockLength, bool hasOddRing)
{
    const int taps = (int) design.getFilterOrder() + 1; // 4n + 3
    jassert (taps % 4 == 3);
    const int centre = taps / 2;
    const float* fir = design.getRawCoefficients();

    st.sideTapLanes.clear();
    for (int k = 0; k < centre; k += 2)
        st.sideTapLanes.insert (st.sideTapLanes.end(), 8, fir[k]);
    std::fill (std::begin (st.centreLanes), std::end (st.centreLanes), fir[centre]);
    st.halfOrder = centre / 2;
    st.blockLength = blockLength;
    st.historyLength = centre;
    st.ringLength = blockLength * ((centre + blockLength - 1) / blockLength);
    st.ring.assign ((size_t) (st.historyLength + st.ringLength), 0.0f);
    if (hasOddRing)
        st.oddRing.assign ((size_t) (st.halfOrder + 1 + st.ringLength), 0.0f);
    st.writeIndex = 0;
}
} // namespace

HalfBandOversampler::HalfBandOversampler (InstructionSet set) : instructionSet (std::min (set, InstructionSet::avx2))
{
    using Design = juce::dsp::FilterDesign<float>;

    // The framework's transition widths and stop-band levels of each stage, in its own float arithmetic,
    // and its latency sum.
    size_t order = 1;
    for (int s = 0; s < stageCount; ++s)
    {
        const float twUp = 0.12f * (s == 0 ? 0.5f : 1.0f);
        const float twDown = 0.15f * (s == 0 ? 0.5f : 1.0f);
        const float dbUp = -70.0f + 8.0f * (float) s;
        const float dbDown = -60.0f + 8.0f * (float) s;
        const auto designUp = Design::designFIRLowpassHalfBandEquirippleMethod (twUp, dbUp);
        const auto designDown = Design::designFIRLowpassHalfBandEquirippleMethod (twDown, dbDown);

        initStage (up[s], *designUp, ENGINE_BLOCK << s, false);
        initStage (down[s], *designDown, ENGINE_BLOCK << s, true);

        order *= 2;
        const float stageLatency = (float) (designUp->getFilterOrder() + designDown->getFilterOrder()) * 0.5f;
        latency += stageLatency / (float) order;
    }

    fractionalDelay = 1.0f - (latency - std::floor (latency));
    if (juce::approximatelyEqual (fractionalDelay, 1.0f))
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    // The delay line's split of that delay: fractionalDelay lies in [0.618, 1.618) (or is 0, and then
    // nothing is delayed), so its whole part always ends up 0 and the output is
    // y[t] = x[t - 1] + alpha * (x[t] - y[t - 1]).
    int delayInt = (int) std::floor (fractionalDelay);
    float delayFrac = fractionalDelay - (float) delayInt;
    if (delayFrac < 0.618f && delayInt >= 1)
    {
        delayFrac++;
        delayInt--;
    }
    jassert (delayInt == 0 || fractionalDelay == 0.0f);
    thiranAlpha = (1 - delayFrac) / (1 + delayFrac);

    reset();
}

void HalfBandOversampler::reset()
{
    for (Stage* st : { up, down })
        for (int s = 0; s < stageCount; ++s)
        {
            std::fill (st[s].ring.begin(), st[s].ring.end(), 0.0f);
            std::fill (st[s].oddRing.begin(), st[s].oddRing.end(), 0.0f);
            st[s].writeIndex = 0;
        }
    std::fill (std::begin (upsampled), std::end (upsampled), 0.0f);
    previousInput = 0.0f;
    previousOutput = 0.0f;
}

float* HalfBandOversampler::processSamplesUp (const float* input) noexcept
{
    if (instructionSet == InstructionSet::avx2)
        upAvx2 (up, input, upsampled);
    else
        upBaseline (up, input, upsampled);
    return upsampled;
}

void HalfBandOversampler::processSamplesDown (float* output) noexcept
{
    if (instructionSet == InstructionSet::avx2)
        downAvx2 (down, upsampled, output);
    else
        downBaseline (down, upsampled, output);

    if (fractionalDelay > 0.0f)
    {
        float x1 = previousInput, y1 = previousOutput;
        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            const float x = output[i];
            y1 = x1 + thiranAlpha * (x - y1);
            x1 = x;
            output[i] = y1;
        }
        previousInput = x1;
        previousOutput = y1;
    }
}

} // namespace timbrix
