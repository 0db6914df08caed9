#include "engine/ImpulseResponseFilter.h"
#include "engine/TargetClones.h"

#include <algorithm>
#include <cstring>
#include <iterator>

ImpulseResponseFilter::ImpulseResponseFilter()
{
    resetImpulseResponseFilter (*this);
}

void resetImpulseResponseFilter (ImpulseResponseFilter& f)
{
    f.writeIndex = 0;
    f.length = 1024;
    f.indexBits = 11;
    std::fill (std::begin (f.history), std::end (f.history), 0.0f);
    resetTaps (f);
}

void loadTaps (ImpulseResponseFilter& f, const float* source)
{
    if (source == nullptr)
        return;

    const int n = std::clamp (f.length, 0, 1024);
    for (int i = 16; i < n; ++i)
        f.taps[i] = source[i];
    std::fill (f.taps, f.taps + 16, 0.0f);
}

void resetTaps (ImpulseResponseFilter& f)
{
    const int n = std::clamp (f.length, 0, 1024);
    std::fill (f.taps, f.taps + n, 0.0f);
    if (n > 0)
        f.taps[n - 1] = 1.0f;
}

namespace
{
typedef float Vec8 __attribute__ ((vector_size (32)));

// The 16 outputs are accumulated in lanes, each in increasing tap order, so every output's sum is
// formed exactly as the plain sequential loop forms it. Cloned for AVX2 where the CPU has it.
TIMBRIX_TARGET_CLONES
void dotProducts16 (const float* taps, const float* history, int writeIndex, float* out)
{
    Vec8 acc0 = {}, acc1 = {};
    for (int i = 0; i < 1024; ++i)
    {
        const float* h = history + ((writeIndex + i) & 1023);
        Vec8 h0, h1;
        std::memcpy (&h0, h, sizeof (Vec8));
        std::memcpy (&h1, h + 8, sizeof (Vec8));
        const float t = taps[i];
        const Vec8 tv = { t, t, t, t, t, t, t, t };
        acc0 += tv * h0;
        acc1 += tv * h1;
    }
    std::memcpy (out, &acc0, sizeof (Vec8));
    std::memcpy (out + 8, &acc1, sizeof (Vec8));
}
} // namespace

void processImpulseResponse16 (ImpulseResponseFilter& f, const float* input, float* output)
{
    float block[16];
    std::memcpy (block, input, sizeof (block)); // input and output may alias

    const int w = f.writeIndex;

    if (f.length == 1024 && f.indexBits == 11)
    {
        std::memcpy (f.history + w, block, sizeof (block));
        if (w == 0)
            std::memcpy (f.history + 1024, block, sizeof (block));
        dotProducts16 (f.taps, f.history, w, output);
    }
    else
    {
        // Shorter filters keep the general ring arithmetic.
        const int mask = (1 << (f.indexBits - 1)) - 1;
        std::memcpy (f.history + w, block, sizeof (block));
        for (int j = 0; j < 16; ++j)
        {
            float sum = 0.0f;
            for (int i = 0; i < f.length; ++i)
                sum += f.taps[i] * f.history[(w + j + i) & mask];
            output[j] = sum;
        }
    }

    f.writeIndex = (w + 16) & (f.length - 1);
}
