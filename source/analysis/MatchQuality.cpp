#include "analysis/MatchQuality.h"

#include "analysis/FftKernel.h"
#include "analysis/ScratchMemory.h"
#include "analysis/SpectralToolkit.h"
#include "engine/CpuFeatures.h"
#include "engine/FastTanh.h"
#include "engine/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace timbrix
{
namespace
{
// The work is spread over 32 stretches of the capture: 16 vector lanes, each carrying two
// stretches as the real and imaginary parts of one complex signal. Convolution with the real
// equaliser keeps the two parts apart, and the power of both is recovered from one transform
// (|A_k|^2 + |B_k|^2 = (|Z_k|^2 + |Z_(N-k)|^2) / 2 for Z = A + iB).
using Lanes = simd::Float16;
constexpr int LANES = simd::lanes<Lanes>;
using simd::load;
using simd::splat;
using simd::store;
constexpr int STRETCHES = 2 * LANES;
constexpr int N = ANALYSIS_FFT_SIZE;
constexpr int HOP = ANALYSIS_HOP;
constexpr int EDGE = 8192; // samples left out at either end, as the playing analysis does

static_assert (N == 2 * HOP);

// Frames of the analysis: the first at EDGE, hop 4096, the last ending by samples - EDGE.
int frameCount (int32_t samples)
{
    const int64_t span = (int64_t) samples - 2 * EDGE;
    return span < N ? 0 : (int) ((span - N) / HOP + 1);
}

// Which frames each stretch measures: the first `remainder` stretches take one more.
struct FrameShare
{
    int frames = 0;
    int perStretch = 0;
    int remainder = 0;

    explicit FrameShare (int total) : frames (total), perStretch (total / STRETCHES), remainder (total % STRETCHES) {}

    int firstFrame (int s) const { return s * perStretch + std::min (s, remainder); }
    int count (int s) const { return perStretch + (s < remainder ? 1 : 0); }
    int mostFrames() const { return perStretch + (remainder > 0 ? 1 : 0); }
};

// Sums |X_k|^2 of windowed frames, two stretches per lane.
class FramePower
{
public:
    bool allocate()
    {
        re = tryAllocate<Lanes> ((size_t) N);
        im = tryAllocate<Lanes> ((size_t) N);
        acc = tryAllocate<Lanes> ((size_t) N);
        if (! re || ! im || ! acc)
            return false;
        std::fill (acc.get(), acc.get() + N, splat<Lanes> (0.0f));
        return true;
    }

    // Stretch p of the frame is realPart[i * 16 + p], stretch 16 + p imagPart[i * 16 + p], for
    // sample i at ring position (start + i) mod ringSize (a power of two); `owned` (16 floats
    // each, 1 or 0) masks out stretches that have no frame here.
    TIMBRIX_ALWAYS_INLINE void add (const float* realPart, const float* imagPart, int ringSize, int start, const float* ownedReal,
                                    const float* ownedImag)
    {
        const float* w = hannWindowTable();
        const Lanes maskRe = load<Lanes> (ownedReal), maskIm = load<Lanes> (ownedImag);
        for (int i = 0; i < N; ++i)
        {
            const size_t position = (size_t) ((start + i) & (ringSize - 1)) * LANES;
            const Lanes window = splat<Lanes> (w[i]);
            re[(size_t) i] = (load<Lanes> (realPart + position) * maskRe) * window;
            im[(size_t) i] = (load<Lanes> (imagPart + position) * maskIm) * window;
        }

        Lanes* a = acc.get();
        fftkernel::transform<Lanes, false> (re.get(), im.get(), 1, N, sharedTwiddles8192(),
                                            [a] (int position, Lanes r, Lanes i) { a[position] += r * r + i * i; });
    }

    // Mean over `frames` frames of every stretch, in the 4096 bins.
    TIMBRIX_ALWAYS_INLINE void mean (int frames, float* power) const
    {
        for (int k = 0; k < N / 2; ++k)
        {
            const Lanes both = acc[(size_t) k] + acc[(size_t) ((N - k) & (N - 1))];
            double sum = 0.0;
            for (int p = 0; p < LANES; ++p)
                sum += (double) both[p];
            power[k] = (float) (0.5 * sum / (double) frames);
        }
    }

private:
    std::unique_ptr<Lanes[]> re, im, acc;
};

// One lane group of the chain: the scalar steps of the grid's simulation, lane by lane.
struct Section
{
    Lanes b0, b1, b2, a1, a2, z1, z2;

    explicit Section (const BiquadSection& s)
        : b0 (splat<Lanes> (s.b0)),
          b1 (splat<Lanes> (s.b1)),
          b2 (splat<Lanes> (s.b2)),
          a1 (splat<Lanes> (s.a1)),
          a2 (splat<Lanes> (s.a2)),
          z1 (splat<Lanes> (0.0f)),
          z2 (splat<Lanes> (0.0f))
    {
    }

    inline Lanes step (Lanes x)
    {
        const Lanes y = b0 * x + z1;
        z1 = (b1 * x - a1 * y) + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

struct LaneChain
{
    Section highPass, lowPass, post;
    Lanes drive;

    explicit LaneChain (const InstalledChain& c)
        : highPass (c.preHighPass),
          lowPass (c.preLowPass),
          post (c.postHighPass),
          drive (splat<Lanes> (c.drive))
    {
    }

    // `count` samples of every lane's stretch, from stretch-local sample `from` on; stretch p
    // starts at capture[origin[p]]. Samples past the capture enter as silence. Sample i goes to
    // ring[((from + i) mod ringSize) * 16 + p].
    TIMBRIX_ALWAYS_INLINE void run (const float* capture, int32_t samples, const int64_t* origin, int64_t from, int count,
                                    float gain, float* ring, int ringSize)
    {
        alignas (64) float shaped[ENGINE_BLOCK * LANES];
        for (int b = 0; b < count / ENGINE_BLOCK; ++b)
        {
            for (int j = 0; j < ENGINE_BLOCK; ++j)
            {
                Lanes in;
                for (int p = 0; p < LANES; ++p)
                {
                    const int64_t index = origin[p] + from + b * ENGINE_BLOCK + j;
                    in[p] = index < samples ? gain * capture[index] : 0.0f;
                }
                store (shaped + j * LANES, drive * lowPass.step (highPass.step (in)));
            }
            waveshapeBlock (shaped, ENGINE_BLOCK * LANES);
            for (int j = 0; j < ENGINE_BLOCK; ++j)
            {
                const int64_t position = (from + b * ENGINE_BLOCK + j) & (ringSize - 1);
                store (ring + (size_t) position * LANES, post.step (load<Lanes> (shaped + j * LANES)));
            }
        }
    }
};

// The taps as a convolution kernel: the FIR weights taps[1024 - L] at a lag of L samples.
// Transformed once and scaled by 1/8192 for the inverse transform.
bool equaliserSpectrum (const float* taps, float* spectrum)
{
    auto input = tryAllocate<float> (2 * (size_t) N);
    if (! input)
        return false;
    std::fill (input.get(), input.get() + 2 * N, 0.0f);
    for (int lag = 1; lag <= IR_LENGTH; ++lag)
        input[2 * (size_t) lag] = taps[IR_LENGTH - lag];
    fftForward (N, input.get(), sharedTwiddles8192(), spectrum);
    for (int k = 0; k < 2 * N; ++k)
        spectrum[k] *= 1.0f / (float) N;
    return true;
}

bool hasRunningWork (const ToneModelEngine& e)
{
    return e.isCaptureActive() || e.isComputing();
}
} // namespace

BandBins matchBandBins (int band)
{
    const double binHz = (double) ENGINE_RATE / (double) N;
    const double centre = 1000.0 * std::pow (2.0, (double) (band - 10) / 3.0);
    const int first = (int) std::ceil (centre * std::pow (2.0, -1.0 / 6.0) / binHz);
    const int end = (int) std::ceil (centre * std::pow (2.0, 1.0 / 6.0) / binHz);
    return { first, end };
}

float bandDistanceDb (const float* powerA, const float* powerB)
{
    double a[MATCH_BANDS], b[MATCH_BANDS];
    double totalA = 0.0, totalB = 0.0;
    for (int band = 0; band < MATCH_BANDS; ++band)
    {
        const BandBins bins = matchBandBins (band);
        a[band] = b[band] = 0.0;
        for (int k = bins.first; k < bins.end; ++k)
        {
            a[band] += (double) powerA[k];
            b[band] += (double) powerB[k];
        }
        totalA += a[band];
        totalB += b[band];
    }
    if (! (totalA > 0.0 && totalB > 0.0 && std::isfinite (totalA) && std::isfinite (totalB)))
        return std::numeric_limits<float>::quiet_NaN();

    constexpr double floor = 1.0e-12;
    double sumSquares = 0.0;
    for (int band = 0; band < MATCH_BANDS; ++band)
    {
        const double d =
            10.0 * std::log10 (std::max (a[band] / totalA, floor)) - 10.0 * std::log10 (std::max (b[band] / totalB, floor));
        sumSquares += d * d;
    }
    return (float) std::sqrt (sumSquares / MATCH_BANDS);
}

InstalledChain installedChain (const ToneModelEngine& e)
{
    InstalledChain c;
    c.playingGain = e.installedPlayingGain();

    // The post high-pass's state belongs to the audio thread: only its coefficients are read.
    const BiquadSection& post = e.postHighPassState();
    c.postHighPass.type = post.type;
    c.postHighPass.frequency = post.frequency;
    c.postHighPass.q = post.q;
    c.postHighPass.gainDb = post.gainDb;
    c.postHighPass.b0 = post.b0;
    c.postHighPass.b1 = post.b1;
    c.postHighPass.b2 = post.b2;
    c.postHighPass.a0 = post.a0;
    c.postHighPass.a1 = post.a1;
    c.postHighPass.a2 = post.a2;

    const auto installed = std::make_unique<ToneModelEngine::InstalledModel>();
    e.readInstalledModel (*installed);
    c.drive = installed->drive;
    c.preHighPass = installed->preHighPass;
    c.preLowPass = installed->preLowPass;
    std::memcpy (c.taps, installed->taps, sizeof (c.taps));
    return c;
}

namespace
{
constexpr int FIR_REACH = IR_LENGTH;    // lags 1..1024
constexpr int FIR_STEP = N - FIR_REACH; // samples each overlap-save window yields
constexpr int PLAYING_RING = 16384;     // simulated playing: the newest step and the reach before it
constexpr int RENDERED_RING = 32768;    // equalised playing: every frame not yet measured
static_assert (FIR_STEP % ENGINE_BLOCK == 0);
static_assert (FIR_STEP + FIR_REACH <= PLAYING_RING);
static_assert (N + FIR_STEP + HOP <= RENDERED_RING);

// Every stretch is simulated from rest from EDGE samples before its first frame (the first from
// the start of the capture, as a plain run would), so its chain has settled by then: the slowest
// filter, the 40 Hz post high-pass, decays by about e^-29 over the 7168 samples before the
// equaliser reaches back into the frame. The equaliser runs by overlap-save on windows of 8192.
TIMBRIX_ALWAYS_INLINE bool renderedPowerBody (const float* capture, int32_t samples, const InstalledChain& chain, float* power)
{
    const FrameShare share (frameCount (samples));
    if (capture == nullptr || share.frames == 0)
        return false;

    auto equaliser = tryAllocate<float> (2 * (size_t) N);
    auto yRe = tryAllocate<float> ((size_t) PLAYING_RING * LANES);
    auto yIm = tryAllocate<float> ((size_t) PLAYING_RING * LANES);
    auto zRe = tryAllocate<float> ((size_t) RENDERED_RING * LANES);
    auto zIm = tryAllocate<float> ((size_t) RENDERED_RING * LANES);
    auto re = tryAllocate<Lanes> ((size_t) N);
    auto im = tryAllocate<Lanes> ((size_t) N);
    auto spectrumRe = tryAllocate<Lanes> ((size_t) N);
    auto spectrumIm = tryAllocate<Lanes> ((size_t) N);
    FramePower frames;
    if (! equaliser || ! yRe || ! yIm || ! zRe || ! zIm || ! re || ! im || ! spectrumRe || ! spectrumIm || ! frames.allocate()
        || ! equaliserSpectrum (chain.taps, equaliser.get()))
        return false;

    // Silence before the start, as for a plain run from rest.
    std::fill (yRe.get(), yRe.get() + (size_t) PLAYING_RING * LANES, 0.0f);
    std::fill (yIm.get(), yIm.get() + (size_t) PLAYING_RING * LANES, 0.0f);

    int64_t originRe[LANES], originIm[LANES];
    for (int p = 0; p < LANES; ++p)
    {
        originRe[p] = (int64_t) HOP * share.firstFrame (p);
        originIm[p] = (int64_t) HOP * share.firstFrame (LANES + p);
    }

    LaneChain chainRe (chain), chainIm (chain);
    const float* h = equaliser.get();
    const float* twiddles = sharedTwiddles8192();
    const int mostFrames = share.mostFrames();
    Lanes* sRe = spectrumRe.get();
    Lanes* sIm = spectrumIm.get();
    float* outRe = zRe.get();
    float* outIm = zIm.get();

    // Stretch-local time: frame f starts at EDGE + 4096 f and is measured as soon as the
    // equalised playing reaches its end.
    int frame = 0;
    for (int64_t produced = 0; frame < mostFrames; produced += FIR_STEP)
    {
        chainRe.run (capture, samples, originRe, produced, FIR_STEP, chain.playingGain, yRe.get(), PLAYING_RING);
        chainIm.run (capture, samples, originIm, produced, FIR_STEP, chain.playingGain, yIm.get(), PLAYING_RING);

        for (int i = 0; i < N; ++i)
        {
            const size_t position = (size_t) ((produced - FIR_REACH + i) & (PLAYING_RING - 1)) * LANES;
            re[(size_t) i] = load<Lanes> (yRe.get() + position);
            im[(size_t) i] = load<Lanes> (yIm.get() + position);
        }
        fftkernel::transform<Lanes, false> (re.get(), im.get(), 1, N, twiddles,
                                            [sRe, sIm, h] (int k, Lanes r, Lanes i) TIMBRIX_ALWAYS_INLINE_LAMBDA
                                            {
            const float hr = h[2 * k], hi = h[2 * k + 1];
            sRe[k] = r * hr - i * hi;
            sIm[k] = r * hi + i * hr;
        });
        fftkernel::transform<Lanes, true> (sRe, sIm, 1, N, twiddles,
                                           [outRe, outIm, produced] (int n, Lanes r, Lanes i) TIMBRIX_ALWAYS_INLINE_LAMBDA
                                           {
            if (n < FIR_REACH)
                return;
            const int64_t t = produced - FIR_REACH + n;
            const size_t position = (size_t) (t & (RENDERED_RING - 1)) * LANES;
            store (outRe + position, r);
            store (outIm + position, i);
        });

        for (; frame < mostFrames && EDGE + (int64_t) HOP * frame + N <= produced + FIR_STEP; ++frame)
        {
            alignas (64) float ownedRe[LANES], ownedIm[LANES];
            for (int p = 0; p < LANES; ++p)
            {
                ownedRe[p] = frame < share.count (p) ? 1.0f : 0.0f;
                ownedIm[p] = frame < share.count (LANES + p) ? 1.0f : 0.0f;
            }
            frames.add (outRe, outIm, RENDERED_RING, (EDGE + HOP * frame) & (RENDERED_RING - 1), ownedRe, ownedIm);
        }
    }

    frames.mean (share.frames, power);
    return true;
}

TIMBRIX_ALWAYS_INLINE bool dryPowerBody (const float* capture, int32_t samples, float* power)
{
    const int total = frameCount (samples);
    FramePower frames;
    auto ringRe = tryAllocate<float> ((size_t) N * LANES);
    auto ringIm = tryAllocate<float> ((size_t) N * LANES);
    if (capture == nullptr || total == 0 || ! frames.allocate() || ! ringRe || ! ringIm)
        return false;

    // 32 consecutive frames per transform.
    for (int first = 0; first < total; first += STRETCHES)
    {
        alignas (64) float ownedRe[LANES], ownedIm[LANES];
        for (int p = 0; p < LANES; ++p)
        {
            const int fRe = first + p, fIm = first + LANES + p;
            ownedRe[p] = fRe < total ? 1.0f : 0.0f;
            ownedIm[p] = fIm < total ? 1.0f : 0.0f;
            const float* xRe = capture + EDGE + (int64_t) HOP * std::min (fRe, total - 1);
            const float* xIm = capture + EDGE + (int64_t) HOP * std::min (fIm, total - 1);
            for (int i = 0; i < N; ++i)
            {
                ringRe[(size_t) i * LANES + (size_t) p] = xRe[i];
                ringIm[(size_t) i * LANES + (size_t) p] = xIm[i];
            }
        }
        frames.add (ringRe.get(), ringIm.get(), N, 0, ownedRe, ownedIm);
    }

    frames.mean (total, power);
    return true;
}

// Compiled for AVX-512, AVX2 and the baseline, the widest the processor runs picked per call;
// each variant is flattened so that the transform kernel is compiled for its instruction set.
#define TIMBRIX_MATCH_KERNELS(suffix, attributes)                                                                            \
    attributes bool renderedPower##suffix (const float* capture, int32_t samples, const InstalledChain& chain, float* power) \
    {                                                                                                                        \
        return renderedPowerBody (capture, samples, chain, power);                                                           \
    }                                                                                                                        \
    attributes bool dryPower##suffix (const float* capture, int32_t samples, float* power)                                   \
    {                                                                                                                        \
        return dryPowerBody (capture, samples, power);                                                                       \
    }

TIMBRIX_MATCH_KERNELS (Avx512, TIMBRIX_TARGET_AVX512 TIMBRIX_FLATTEN)
TIMBRIX_MATCH_KERNELS (Avx2, TIMBRIX_TARGET_AVX2 TIMBRIX_FLATTEN)
TIMBRIX_MATCH_KERNELS (Baseline, TIMBRIX_FLATTEN)
} // namespace

bool renderedPlayingPower (const float* capture, int32_t samples, const InstalledChain& chain, float* power)
{
    switch (widestInstructionSet())
    {
        case InstructionSet::avx512:
            return renderedPowerAvx512 (capture, samples, chain, power);
        case InstructionSet::avx2:
            return renderedPowerAvx2 (capture, samples, chain, power);
        case InstructionSet::baseline:
            break;
    }
    return renderedPowerBaseline (capture, samples, chain, power);
}

bool dryPlayingPower (const float* capture, int32_t samples, float* power)
{
    switch (widestInstructionSet())
    {
        case InstructionSet::avx512:
            return dryPowerAvx512 (capture, samples, power);
        case InstructionSet::avx2:
            return dryPowerAvx2 (capture, samples, power);
        case InstructionSet::baseline:
            break;
    }
    return dryPowerBaseline (capture, samples, power);
}

namespace
{
template <typename Measure>
float distanceForCapture (const ToneModelEngine& e, Measure measure)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (! e.isModelReady() || hasRunningWork (e))
        return nan;

    const int32_t c = std::clamp (e.capturedSampleCount(), 0, CAPTURE_CAPACITY);
    std::vector<float> power ((size_t) SPECTRUM_BINS);
    if (! measure (e.capturedSamples(), c, power.data()))
        return nan;

    // A capture or computation begun meanwhile may have changed what was read.
    if (hasRunningWork (e) || ! e.isModelReady())
        return nan;
    return bandDistanceDb (power.data(), e.trackSpectrum());
}
} // namespace

float matchDistanceDb (const ToneModelEngine& e)
{
    const InstalledChain chain = installedChain (e);
    return distanceForCapture (e, [&chain] (const float* capture, int32_t c, float* power)
                               { return renderedPlayingPower (capture, c, chain, power); });
}

float dryDistanceDb (const ToneModelEngine& e)
{
    return distanceForCapture (e, dryPlayingPower);
}

namespace
{
// The K filter's two sections as ITU-R BS.1770 gives them at 48 kHz; evaluated at the frequency
// itself they are its defined response, which the 44.1 kHz bins (up to 22.05 kHz) all lie within.
struct KSection
{
    double b0, b1, b2, a1, a2;
};
constexpr KSection kShelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
constexpr KSection kHighPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

double powerResponse (const KSection& section, double hz)
{
    const double w = 2.0 * 3.14159265358979323846 * hz / 48000.0;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const std::complex<double> numerator = section.b0 + section.b1 * z1 + section.b2 * z2;
    const std::complex<double> denominator = 1.0 + section.a1 * z1 + section.a2 * z2;
    return std::norm (numerator) / std::norm (denominator);
}

const std::vector<double>& kWeights()
{
    static const std::vector<double> weights = []
    {
        std::vector<double> w ((size_t) SPECTRUM_BINS);
        for (int k = 0; k < SPECTRUM_BINS; ++k)
        {
            const double hz = (double) k * (double) ENGINE_RATE / (double) N;
            w[(size_t) k] = powerResponse (kShelf, hz) * powerResponse (kHighPass, hz);
        }
        return w;
    }();
    return weights;
}
} // namespace

double kWeightedPower (const float* power)
{
    const std::vector<double>& w = kWeights();
    double sum = 0.0;
    for (int k = 0; k < SPECTRUM_BINS; ++k)
        sum += w[(size_t) k] * (double) power[k];
    return sum;
}

InstalledFigures installedFigures (const ToneModelEngine& e)
{
    InstalledFigures figures;
    if (! e.isModelReady() || hasRunningWork (e))
        return figures;

    const InstalledChain chain = installedChain (e);
    const int32_t c = std::clamp (e.capturedSampleCount(), 0, CAPTURE_CAPACITY);
    std::vector<float> rendered ((size_t) SPECTRUM_BINS), dry ((size_t) SPECTRUM_BINS);
    if (! renderedPlayingPower (e.capturedSamples(), c, chain, rendered.data())
        || ! dryPlayingPower (e.capturedSamples(), c, dry.data()))
        return figures;
    // A capture or computation begun meanwhile may have changed what was read.
    if (hasRunningWork (e) || ! e.isModelReady())
        return figures;

    figures.matchDb = bandDistanceDb (rendered.data(), e.trackSpectrum());
    const double modelled = kWeightedPower (rendered.data()), played = kWeightedPower (dry.data());
    // A model that all but silences the playing would otherwise be raised by as much: the level
    // match stops at the range of the output volume's scale and more (30 dB).
    constexpr double largestMakeUp = 31.622776601683793;
    if (modelled > 0.0 && played > 0.0 && std::isfinite (modelled) && std::isfinite (played))
        figures.makeUpGain = (float) std::clamp (std::sqrt (played / modelled), 1.0 / largestMakeUp, largestMakeUp);
    return figures;
}

float loudnessMakeUpGain (const ToneModelEngine& e)
{
    return installedFigures (e).makeUpGain;
}

} // namespace timbrix
