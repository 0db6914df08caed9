/*
 * Spectral building blocks of the analysis, mostly on ANALYSIS_FFT_SIZE-point transforms over
 * interleaved complex buffers. Twiddle and Hann tables are built once and then only read.
 * frameAveragedPower windows, transforms and averages frames of a signal into a half spectrum, and
 * FractionalOctaveSmoother averages a spectrum over log-frequency windows. minimumPhaseResponse
 * turns a magnitude into an impulse response through foldToAnalytic, which in turn uses fftForward
 * and fftInverse. The functions that need scratch buffers allocate them per call, so separate
 * calls share no writable buffers.
 */
#include "analysis/SpectralToolkit.h"

#include "analysis/FftKernel.h"
#include "analysis/ScratchMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace timbrix
{
namespace
{
// The three constants stand in the ratio 1:2:3, so for an index e the angles t1, t2 and t3 below
// are one, two and three times the same step.
constexpr double twiddleC1 = 6.283185308;
constexpr double twiddleC2 = 12.566370616;
constexpr double twiddleC3 = 18.849555924;
} // namespace

// Counts the floats buildTwiddles writes: six per entry, and n / (4b) entries for each b = 1, 4,
// 16, ... up to n / 4. For n = 8192 that is 12288 + 3072 + 768 + 192 + 48 + 12 = 16380.
int twiddleTableSize (int n)
{
    int total = 0;
    for (int b = 1; b <= n / 4; b *= 4)
        total += 6 * (n / (4 * b));
    return total;
}

// Writes nothing for an unsupported size. Each stage b holds, for e = 0, b, 2b, ... below n / 4,
// the cosine and sine of t1, t2 and t3, in the layout twiddleTableSize counts.
void buildTwiddles (float* table, int n)
{
    if (! fftkernel::isSupportedSize (n))
        return;

    float* out = table;
    for (int b = 1; b <= n / 4; b *= 4)
    {
        for (int e = 0; e < n / 4; e += b)
        {
            const double de = (double) e;
            const auto t1 = (float) (de * twiddleC1 / (double) n);
            const auto t2 = (float) (de * twiddleC2 / (double) n);
            const auto t3 = (float) (de * twiddleC3 / (double) n);
            *out++ = std::cos (t1);
            *out++ = std::sin (t1);
            *out++ = std::cos (t2);
            *out++ = std::sin (t2);
            *out++ = std::cos (t3);
            *out++ = std::sin (t3);
        }
    }
}

void fftForward (int n, float* input, const float* twiddles, float* output)
{
    if (! fftkernel::isSupportedSize (n))
        return;

    // Real and imaginary parts are read from the interleaved input with stride 2 and written
    // interleaved to output; an unsupported n leaves output untouched.
    fftkernel::transform<float, false> (input, input + 1, 2, n, twiddles,
                                        [output] (int position, float re, float im)
                                        {
        output[2 * position] = re;
        output[2 * position + 1] = im;
    });
}

void fftInverse (float* input, const float* twiddles, float* output)
{
    // Scales by 1/N, the usual normalisation of an inverse transform; the size here is fixed at
    // ANALYSIS_FFT_SIZE.
    constexpr float scale = 1.0f / (float) ANALYSIS_FFT_SIZE;
    fftkernel::transform<float, true> (input, input + 1, 2, ANALYSIS_FFT_SIZE, twiddles,
                                       [output] (int position, float re, float im)
                                       {
        output[2 * position] = re * scale;
        output[2 * position + 1] = im * scale;
    });
}

void realToComplex (int n, const float* input, float* output)
{
    for (int k = 0; k < n; ++k)
    {
        output[2 * k] = input[k];
        output[2 * k + 1] = 0.0f;
    }
}

const float* hannWindowTable()
{
    // Built once on first call; the language runs a function-local static's initialisation once
    // even with concurrent callers.
    static const auto* table = []
    {
        static float w[ANALYSIS_FFT_SIZE];
        for (int n = 0; n < ANALYSIS_FFT_SIZE; ++n)
        {
            // w[n] = sin²(πn/N): zero at n = 0 and 1 at n = N/2. The period is N, so w[N-1] is
            // small but not zero.
            const float s = std::sin (((float) n * 3.1415927f) * (1.0f / (float) ANALYSIS_FFT_SIZE));
            w[n] = s * s;
        }
        return w;
    }();
    return table;
}

void hannWindow (float* frame)
{
    const float* w = hannWindowTable();
    for (int n = 0; n < ANALYSIS_FFT_SIZE; ++n)
        frame[n] *= w[n];
}

void powerSpectrum (const float* bins, int count, float* out)
{
    for (int k = 0; k < count; ++k)
    {
        const float re = bins[2 * k];
        const float im = bins[2 * k + 1];
        out[k] = re * re + im * im;
    }
}

const float* sharedTwiddles8192()
{
    static const auto* table = []
    {
        // TWIDDLE_CAPACITY must be at least twiddleTableSize(ANALYSIS_FFT_SIZE) for buildTwiddles
        // to stay inside this array.
        static float t[TWIDDLE_CAPACITY];
        buildTwiddles (t, ANALYSIS_FFT_SIZE);
        return t;
    }();
    return table;
}

FrameAverage frameAveragedPower (const float* signal, int64_t firstFrameStart, int64_t frameEndLimit, float scale,
                                 float* meanPower, const std::atomic<uint8_t>* cancelFlag, std::atomic<float>* progress,
                                 float progressEnd)
{
    FrameAverage result;
    const float progressStart = progress != nullptr ? progress->load() : 0.0f;
    // span and totalFrames serve only the progress figure. A signal shorter than one frame gives
    // totalFrames 1, so the division stays defined, and the loop below then counts no frame.
    const int64_t span = frameEndLimit - firstFrameStart - ANALYSIS_FFT_SIZE;
    const double totalFrames = span >= 0 ? (double) (span / ANALYSIS_HOP + 1) : 1.0;
    // Zeroed first, so a call that counts no frame, from a short signal or no memory, leaves zeros
    // and frames 0.
    std::fill (meanPower, meanPower + ANALYSIS_FFT_SIZE / 2, 0.0f);

    // Frame buffers of this call alone: analyses of several instances run side by side. Without
    // them no frame is counted, which every caller takes as a failure.
    const auto inputMemory = tryAllocate<float> (2 * (size_t) ANALYSIS_FFT_SIZE);
    const auto outputMemory = tryAllocate<float> (2 * (size_t) ANALYSIS_FFT_SIZE);
    if (inputMemory == nullptr || outputMemory == nullptr)
        return result;
    float* input = inputMemory.get();
    float* output = outputMemory.get();
    const float* twiddles = sharedTwiddles8192();
    const float* w = hannWindowTable();

    for (int64_t start = firstFrameStart; start + ANALYSIS_FFT_SIZE <= frameEndLimit; start += ANALYSIS_HOP)
    {
        const float* x = signal + start;
        for (int n = 0; n < ANALYSIS_FFT_SIZE; ++n)
        {
            // The imaginary parts are zero, so bins above N/2 mirror those below, and only the
            // first N/2 are summed.
            input[2 * n] = (scale * x[n]) * w[n];
            input[2 * n + 1] = 0.0f;
        }

        fftForward (ANALYSIS_FFT_SIZE, input, twiddles, output);

        for (int k = 0; k < ANALYSIS_FFT_SIZE / 2; ++k)
        {
            const float re = output[2 * k];
            const float im = output[2 * k + 1];
            meanPower[k] += re * re + im * im;
        }
        ++result.frames;
        if (progress != nullptr)
            progress->store (std::max (progressStart, (float) (progressEnd * ((double) result.frames / totalFrames))));

        // Cancellation is checked after each frame, so one frame always completes. Progress goes
        // back to its entry value, and the partial sums stay undivided.
        if (cancelFlag != nullptr && cancelFlag->load() != 0)
        {
            if (progress != nullptr)
                progress->store (progressStart);
            result.cancelled = true;
            return result;
        }
    }

    if (result.frames > 0)
    {
        const auto count = (float) result.frames;
        for (int k = 0; k < ANALYSIS_FFT_SIZE / 2; ++k)
            meanPower[k] /= count;
    }
    return result;
}

FractionalOctaveSmoother::FractionalOctaveSmoother (float p, float widthOctaves) : exponent (p)
{
    // Each bin i averages bins from about i / h to i * h, so widthOctaves 1/24 gives h = 2^(1/48),
    // about 1.0145.
    float h = std::pow (2.0f, widthOctaves / 2.0f);
    if (! (h >= 1.0f) || ! std::isfinite (h))
        h = 1.0f; // a negative or undefined width smooths nothing

    // log10 of every bin index the windows can touch, in double as the weights need it.
    double logs[SPECTRUM_BINS + 1];
    logs[0] = 0.0;
    for (int j = 1; j <= SPECTRUM_BINS; ++j)
        logs[j] = std::log10 ((double) j);

    int total = 0;
    for (int i = 2; i < SPECTRUM_BINS; ++i)
    {
        // Bounds are rounded outward and kept within 2..SPECTRUM_BINS-1. Example with width 1/24
        // and i = 100: l = floor(98.57) = 98 and u = ceil(101.46) = 102, giving five weights.
        int l = (int) std::floor ((float) i / h);
        l = std::max (l, 2);
        int u = (int) std::ceil ((float) i * h);
        u = std::clamp (u, 2, SPECTRUM_BINS - 1);
        u = std::max (u, l);
        lo[i] = l;
        hi[i] = u;
        offset[i] = total;
        total += u - l + 1;
    }

    // All windows' weights sit in one array, where offset[i] is the start of bin i's run. On
    // allocation failure weights stays null and apply does nothing.
    weights = new (std::nothrow) double[(size_t) total];
    if (weights == nullptr)
        return;

    for (int i = 2; i < SPECTRUM_BINS; ++i)
    {
        const int l = lo[i], u = hi[i];
        const int c = std::max (i, l);
        // Weights form a triangle in log frequency: from zero at bin l-1 up to 1 at bin c, then
        // down to zero at bin u+1. logs needs SPECTRUM_BINS+1 entries because u+1 can reach
        // SPECTRUM_BINS. For i = 100 above, bin 98 weighs (log 98 - log 97) / (log 100 - log 97),
        // about 0.34.
        const double logBelow = logs[l - 1];
        const double logAbove = logs[u + 1];
        const double riseDen = logs[c] - logBelow;
        const double fallDen = logAbove - logs[c];
        double sum = 0.0;
        for (int j = l; j <= u; ++j)
        {
            double wj;
            if (j <= c)
                wj = std::fpclassify (riseDen) == FP_ZERO ? 1.0 : (logs[j] - logBelow) / riseDen;
            else
                wj = std::fpclassify (fallDen) == FP_ZERO ? 1.0 : (logAbove - logs[j]) / fallDen;
            weights[offset[i] + (j - l)] = wj;
            sum += wj;
        }
        weightSum[i] = sum;
    }
}

FractionalOctaveSmoother::~FractionalOctaveSmoother()
{
    delete[] weights;
}

// Raises the values to the exponent, takes each bin's weighted mean, then applies the inverse
// power. Exponent 1 averages the values themselves; exponent 0.5 averages their square roots and
// squares the result.
void FractionalOctaveSmoother::apply (const float* values, float* out, float* powered) const
{
    if (weights == nullptr)
        return;

    for (int j = 0; j < SPECTRUM_BINS; ++j)
        powered[j] = std::pow (values[j], exponent);

    for (int i = 2; i < SPECTRUM_BINS; ++i)
    {
        const double* wi = weights + offset[i];
        const int l = lo[i], u = hi[i];
        double sum = 0.0;
        for (int j = l; j <= u; ++j)
            sum += wi[j - l] * (double) powered[j];
        out[i] = (float) (sum / weightSum[i]);
    }

    // Bins 0 and 1 have no window and take bin 2's value.
    out[0] = out[1] = out[2];

    const float inverse = 1.0f / exponent;
    for (int k = 0; k < SPECTRUM_BINS; ++k)
        out[k] = std::pow (out[k], inverse);
}

// Builds the whole weight table on each call; a FractionalOctaveSmoother kept by the caller builds
// it once for many spectra.
void smoothFractionalOctave (const float* values, float* out, float exponent, float widthOctaves)
{
    const FractionalOctaveSmoother smoother (exponent, widthOctaves);
    float powered[SPECTRUM_BINS];
    smoother.apply (values, out, powered);
}

// Input and output hold N interleaved complex values. The code keeps bins 0 and N/2, doubles bins
// 1 to N/2-1 and zeroes the rest, so for a real input the output's imaginary part is its Hilbert
// transform. Returns false only when scratch memory is unavailable, and output is then unwritten.
bool foldToAnalytic (const float* input, float* output)
{
    constexpr int n = ANALYSIS_FFT_SIZE;
    auto work = tryAllocate<float> (2 * n);
    auto spectrum = tryAllocate<float> (2 * n);
    if (work == nullptr || spectrum == nullptr)
        return false;

    const float* twiddles = sharedTwiddles8192();
    // Copied so that the transform gets a writable buffer while input stays const.
    std::memcpy (work.get(), input, sizeof (float) * 2 * n);
    fftForward (n, work.get(), twiddles, spectrum.get());

    float* s = spectrum.get();
    for (int k = 1; k < n / 2; ++k)
    {
        s[2 * k] *= 2.0f;
        s[2 * k + 1] *= 2.0f;
    }
    std::fill (s + 2 * (n / 2 + 1), s + 2 * n, 0.0f);

    fftInverse (s, twiddles, output);
    return true;
}

bool minimumPhaseResponse (const float* magnitude, float* out)
{
    constexpr int n = ANALYSIS_FFT_SIZE;
    auto logs = tryAllocate<float> (n);
    auto complexLogs = tryAllocate<float> (2 * n);
    auto folded = tryAllocate<float> (2 * n);
    if (logs == nullptr || complexLogs == nullptr || folded == nullptr)
        return false;

    float* logMagnitude = logs.get();
    for (int k = 0; k < n; ++k)
        logMagnitude[k] = std::fpclassify (magnitude[k]) == FP_ZERO ? -30.0f : (float) std::log ((double) magnitude[k]);

    realToComplex (n, logMagnitude, complexLogs.get());
    if (! foldToAnalytic (complexLogs.get(), folded.get()))
        return false;

    // The folded buffer's imaginary parts become the phase; the spectrum is built over it.
    float* s = complexLogs.get();
    const float* foldedLogs = folded.get();
    for (int k = 0; k < n; ++k)
    {
        // The minimum phase is the negated Hilbert transform of the log magnitude, which is why
        // the folded imaginary part enters with a minus sign.
        const float phase = -foldedLogs[2 * k + 1];
        s[2 * k] = magnitude[k] * std::cos (phase);
        s[2 * k + 1] = magnitude[k] * std::sin (phase);
    }

    float* response = folded.get();
    fftInverse (s, sharedTwiddles8192(), response);
    // Only the real parts of the inverse are kept as the response; magnitude must cover all N
    // bins, both halves.
    for (int k = 0; k < n; ++k)
        out[k] = response[2 * k];
    return true;
}

} // namespace timbrix
