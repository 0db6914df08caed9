#pragma once

#include "engine/EngineConstants.h"

#include <atomic>
#include <cstdint>

namespace timbrix
{
// Single-precision spectral routines of the analysis: FFTs, Hann window, frame-averaged power
// spectra, fractional-octave smoothing and minimum-phase design. Complex arrays are interleaved
// (real, imaginary). Everything runs on the model-computation worker; nothing here is real-time.

constexpr int ANALYSIS_FFT_SIZE = 8192;
constexpr int ANALYSIS_HOP = 4096;
constexpr int MAX_FFT_SIZE = 65536;
constexpr int TWIDDLE_CAPACITY = 131088;
static_assert (SPECTRUM_BINS == ANALYSIS_FFT_SIZE / 2, "a spectrum holds the bins below Nyquist of one frame");

// Floats a twiddle table for size n needs (six per entry, one block per radix-4 stride).
int twiddleTableSize (int n);

// Fills `table` for a transform of size n (a power of two, 4..65536): per stride b = 1, 4, 16, ...
// (b <= n/4) and entry e = 0, b, 2b, ... < n/4, cos and sin of e*C1/n, e*C2/n, e*C3/n, where the
// angles are formed in double with ten-digit constants, rounded to float, and the functions are
// evaluated in float.
void buildTwiddles (float* table, int n);

// Radix-4 decimation-in-frequency forward transform, natural-order output, not normalised.
// `input` is destroyed. Sizes outside 4..65536 or not a power of two leave `output` untouched.
void fftForward (int n, float* input, const float* twiddles, float* output);

// Inverse transform of 8192 points, scaled by 1/8192. `input` is destroyed.
void fftInverse (float* input, const float* twiddles, float* output);

// output[k] = (input[k], 0) for k < n.
void realToComplex (int n, const float* input, float* output);

// frame[n] *= w[n] for the periodic Hann window of 8192 points.
void hannWindow (float* frame);

// The window itself, computed once per process: w[n] = s*s, s = sin((n * 3.1415927) / 8192).
const float* hannWindowTable();

// out[k] = re^2 + im^2 for `count` complex bins.
void powerSpectrum (const float* bins, int count, float* out);

struct FrameAverage
{
    int frames = 0;
    bool cancelled = false;
};

// Mean power per bin (4096 bins) of the 8192-sample Hann-windowed frames of `scale * signal`
// starting at firstFrameStart, hop 4096, while a frame ends at or before frameEndLimit. No frame is
// counted when its scratch memory cannot be had. When `cancelFlag` is given it is tested after every frame and a set flag
// ends the loop at once (the mean is then not formed). When `progress` is given it moves towards
// `progressEnd` in proportion to the frames done, never below the value it had (a cancel puts
// that value back).
FrameAverage frameAveragedPower (const float* signal, int64_t firstFrameStart, int64_t frameEndLimit, float scale,
                                 float* meanPower, const std::atomic<uint8_t>* cancelFlag = nullptr,
                                 std::atomic<float>* progress = nullptr, float progressEnd = 0.0f);

// Log-frequency triangular smoothing of a 4096-bin power spectrum: exponent p, total width in
// octaves. Bins 0 and 1 take the value of bin 2.
void smoothFractionalOctave (const float* values, float* out, float exponent, float widthOctaves);

// The weights of smoothFractionalOctave for one (exponent, width), so that many spectra can be
// smoothed with the same arithmetic without recomputing logarithms.
class FractionalOctaveSmoother
{
public:
    FractionalOctaveSmoother (float exponent, float widthOctaves);
    ~FractionalOctaveSmoother();

    bool isValid() const { return weights != nullptr; }

    // scratch: 4096 floats (the powered values).
    void apply (const float* values, float* out, float* scratch) const;

private:
    float exponent;
    int lo[SPECTRUM_BINS] = {};
    int hi[SPECTRUM_BINS] = {};
    int offset[SPECTRUM_BINS] = {};
    double weightSum[SPECTRUM_BINS] = {};
    double* weights = nullptr;

    FractionalOctaveSmoother (const FractionalOctaveSmoother&) = delete;
    FractionalOctaveSmoother& operator= (const FractionalOctaveSmoother&) = delete;
};

// Analytic-signal fold of an 8192-point complex input: forward transform, bins 1..4095 doubled,
// 4097..8191 cleared, inverse transform. `input` is left intact. False if its scratch memory
// could not be obtained (output then untouched).
bool foldToAnalytic (const float* input, float* output);

// Real minimum-phase impulse response (8192 samples) of a magnitude over the full circle of 8192
// bins. A zero magnitude takes a log of -30. False if scratch memory could not be obtained.
bool minimumPhaseResponse (const float* magnitude, float* out);

// A twiddle table for 8192 points built once per process and never changed afterwards; the
// routines that would otherwise build an identical private table on every call read it instead.
const float* sharedTwiddles8192();

} // namespace timbrix
