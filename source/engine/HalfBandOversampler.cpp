#include "engine/HalfBandOversampler.h"

#include <algorithm>
#include <cstring>

namespace
{
// The AVX2 variant works on 8 lanes, the baseline on the 4 of its native registers (wider generic
// vectors would be split and spilled there). Either way each lane is one output sample.
typedef float Vec8 __attribute__ ((vector_size (32)));
typedef float Vec4 __attribute__ ((vector_size (16)));
using Stage = HalfBandOversampler::Stage;

template <typename V>
constexpr int lanes = (int) (sizeof (V) / sizeof (float));

template <typename V>
__attribute__ ((always_inline)) inline V load (const float* p)
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
__attribute__ ((always_inline)) inline void store (float* p, V v) { std::memcpy (p, &v, sizeof v); }

// out[0..2W) = a0 b0 a1 b1 ...
__attribute__ ((always_inline)) inline void storeInterleaved (float* out, Vec8 a, Vec8 b)
{
    store (out, __builtin_shufflevector (a, b, 0, 8, 1, 9, 2, 10, 3, 11));
    store (out + 8, __builtin_shufflevector (a, b, 4, 12, 5, 13, 6, 14, 7, 15));
}

__attribute__ ((always_inline)) inline void storeInterleaved (float* out, Vec4 a, Vec4 b)
{
    store (out, __builtin_shufflevector (a, b, 0, 4, 1, 5));
    store (out + 4, __builtin_shufflevector (a, b, 2, 6, 3, 7));
}

// even[i] = in[2i], odd[i] = in[2i + 1] for W consecutive i.
__attribute__ ((always_inline)) inline void loadDeinterleaved (const float* in, Vec8& even, Vec8& odd)
{
    const Vec8 a = load<Vec8> (in), b = load<Vec8> (in + 8);
    even = __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14);
    odd = __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15);
}

__attribute__ ((always_inline)) inline void loadDeinterleaved (const float* in, Vec4& even, Vec4& odd)
{
    const Vec4 a = load<Vec4> (in), b = load<Vec4> (in + 4);
    even = __builtin_shufflevector (a, b, 0, 2, 4, 6);
    odd = __builtin_shufflevector (a, b, 1, 3, 5, 7);
}

// G vectors of consecutive even-phase outputs: sum = 0, then sum += (older[m] + newer[-m]) * side tap m
// for m = 0..n (side holds each tap 8 times). This is the framework's loop over its shifted state, the
// oldest and newest sample of each symmetric pair, lane by lane.
template <typename V, int G>
__attribute__ ((always_inline)) inline void sideTapSums (const float* older, const float* newer, const float* side, int n,
                                                         V* sums)
{
    constexpr int w = lanes<V>;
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

__attribute__ ((always_inline)) inline Taps tapsOf (const Stage& st)
{
    return { st.sideTapLanes.data(), st.centreLanes, st.halfOrder, st.historyLength, st.blockLength };
}

// Up: even output j from the side taps, odd output j is the centre tap alone on the input n samples
// back; written interleaved. G vectors of outputs from j on.
template <typename V, int G>
__attribute__ ((always_inline)) inline void upGroup (const Taps& t, const float* h, int j, float* out)
{
    constexpr int w = lanes<V>;
    V even[G];
    sideTapSums<V, G> (h + j - t.history, h + j, t.side, t.n, even);
    const V centre = load<V> (t.centre);
    for (int g = 0; g < G; ++g)
        storeInterleaved (out + 2 * (j + w * g), even[g], load<V> (h + j + w * g - t.n) * centre);
}

// Down: the side-tap sum of the even inputs, then the odd input of n + 1 samples back through the centre.
template <typename V, int G>
__attribute__ ((always_inline)) inline void downGroup (const Taps& t, const float* e, const float* o, int j, float* out)
{
    constexpr int w = lanes<V>;
    V sum[G];
    sideTapSums<V, G> (e + j - t.history, e + j, t.side, t.n, sum);
    const V centre = load<V> (t.centre);
    for (int g = 0; g < G; ++g)
        store (out + j + w * g, sum[g] + load<V> (o + j + w * g - t.n - 1) * centre);
}

__attribute__ ((always_inline)) inline void advance (Stage& st)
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

// Outputs are computed 32 at a time, and 16 at a time for the rest (every block length is a multiple of 16).
template <typename V>
constexpr int wideGroup = 32 / lanes<V>;

// blockLength samples in, 2 * blockLength out. The ring holds 2x like the framework's state does.
template <typename V>
__attribute__ ((always_inline)) inline void upStage (Stage& st, const float* in, float* out)
{
    constexpr int w = lanes<V>;
    const Taps t = tapsOf (st);
    float* h = st.ring.data() + t.history + st.writeIndex;
    for (int i = 0; i < t.blockLength; i += w)
        store (h + i, 2.0f * load<V> (in + i));

    int j = 0;
    for (; j + 32 <= t.blockLength; j += 32)
        upGroup<V, wideGroup<V>> (t, h, j, out);
    for (; j < t.blockLength; j += 16)
        upGroup<V, wideGroup<V> / 2> (t, h, j, out);

    advance (st);
}

// 2 * blockLength samples in, blockLength out.
template <typename V>
__attribute__ ((always_inline)) inline void downStage (Stage& st, const float* in, float* out)
{
    constexpr int w = lanes<V>;
    const Taps t = tapsOf (st);
    float* e = st.ring.data() + t.history + st.writeIndex;
    float* o = st.oddRing.data() + t.n + 1 + st.writeIndex;
    for (int i = 0; i < t.blockLength; i += w)
    {
        V even, odd;
        loadDeinterleaved (in + 2 * i, even, odd);
        store (e + i, even);
        store (o + i, odd);
    }

    int j = 0;
    for (; j + 32 <= t.blockLength; j += 32)
        downGroup<V, wideGroup<V>> (t, e, o, j, out);
    for (; j < t.blockLength; j += 16)
        downGroup<V, wideGroup<V> / 2> (t, e, o, j, out);

    advance (st);
}

struct Buffers
{
    float* rate2;
    float* rate4;
    float* rate8;
    float* rate16;
};

template <typename V>
__attribute__ ((always_inline)) inline void upBody (Stage* up, const float* input, const Buffers& b)
{
    upStage<V> (up[0], input, b.rate2);
    upStage<V> (up[1], b.rate2, b.rate4);
    upStage<V> (up[2], b.rate4, b.rate8);
    upStage<V> (up[3], b.rate8, b.rate16);
}

// Each stage overwrites the buffer of the stage below, as the framework's stages do.
template <typename V>
__attribute__ ((always_inline)) inline void downBody (Stage* down, const Buffers& b, float* output)
{
    downStage<V> (down[3], b.rate16, b.rate8);
    downStage<V> (down[2], b.rate8, b.rate4);
    downStage<V> (down[1], b.rate4, b.rate2);
    downStage<V> (down[0], b.rate2, output);
}

// Compiled for AVX2 and for the baseline. (Chosen by hand rather than through ifunc-based target
// clones: the dynamic loader runs ifunc resolvers before ThreadSanitizer's runtime is up.)
__attribute__ ((target ("avx2"))) void upAvx2 (Stage* up, const float* input, const Buffers& b) { upBody<Vec8> (up, input, b); }
void upBaseline (Stage* up, const float* input, const Buffers& b) { upBody<Vec4> (up, input, b); }
__attribute__ ((target ("avx2"))) void downAvx2 (Stage* down, const Buffers& b, float* output) { downBody<Vec8> (down, b, output); }
void downBaseline (Stage* down, const Buffers& b, float* output) { downBody<Vec4> (down, b, output); }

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

HalfBandOversampler::InstructionSet HalfBandOversampler::bestInstructionSet()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0 ? InstructionSet::avx2 : InstructionSet::baseline;
}

HalfBandOversampler::HalfBandOversampler (InstructionSet set) : instructionSet (set)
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

    delay.prepare ({ 0.0, (juce::uint32) ENGINE_BLOCK, 1 });
    delay.setDelay (fractionalDelay);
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
    std::fill (std::begin (rate2), std::end (rate2), 0.0f);
    std::fill (std::begin (rate4), std::end (rate4), 0.0f);
    std::fill (std::begin (rate8), std::end (rate8), 0.0f);
    std::fill (std::begin (rate16), std::end (rate16), 0.0f);
    delay.reset();
}

float* HalfBandOversampler::processSamplesUp (const float* input)
{
    const Buffers b { rate2, rate4, rate8, rate16 };
    if (instructionSet == InstructionSet::avx2)
        upAvx2 (up, input, b);
    else
        upBaseline (up, input, b);
    return rate16;
}

void HalfBandOversampler::processSamplesDown (float* output)
{
    const Buffers b { rate2, rate4, rate8, rate16 };
    if (instructionSet == InstructionSet::avx2)
        downAvx2 (down, b, output);
    else
        downBaseline (down, b, output);

    // The framework's integer-latency compensation: its Thiran fractional delay, sample by sample.
    if (fractionalDelay > 0.0f)
        for (int i = 0; i < ENGINE_BLOCK; ++i)
        {
            delay.pushSample (0, output[i]);
            output[i] = delay.popSample (0);
        }
}
