/*
 * Measures the two channels' smoothed powers and cross product over the samples loud enough to
 * count, turns them into a target gain with target(), and moves the applied gain towards it sample
 * by sample. prepare turns the per-second and per-millisecond rates into per-sample factors and
 * must run before process; reset restarts the measurement and the young phase.
 */
#include "engine/InputMix.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace timbrix
{
namespace
{
constexpr double measureSeconds = 0.04;
constexpr double sumBelowCorrelation = 0.6;
constexpr double onceAboveCorrelation = 0.9;
constexpr double glideDbPer10ms = 0.4;
constexpr double youngSeconds = 0.005;
constexpr double youngGlideDbPerMs = 6.0;
// -80 dBFS, and 40 dB under the recent peak, in power; +60 dBFS, which no device delivers.
constexpr double quietestSignal = 1.0e-8;
constexpr double loudestSignal = 1.0e6;
constexpr double belowPeak = 1.0e-4;
constexpr double peakFallDbPerSecond = 3.0;
// Once the measurement is settled the target is worked out every this many samples.
constexpr int updateInterval = 16;

double dbToFactor (double db)
{
    return std::pow (10.0, db / 20.0);
}
} // namespace

void InputMix::prepare (double deviceRate) noexcept
{
    // A zero or negative rate counts as 1 Hz. At 48 kHz: smoothing ≈ 1/1920, glide 0.4 dB per 480
    // samples, youngSamples 240; peakFall doubles the dB because peak is a power.
    const double rate = std::max (deviceRate, 1.0);
    smoothing = 1.0 - std::exp (-1.0 / (measureSeconds * rate));
    peakFall = dbToFactor (-2.0 * peakFallDbPerSecond / rate);
    glide = (float) dbToFactor (glideDbPer10ms / (0.01 * rate));
    youngGlide = (float) dbToFactor (youngGlideDbPerMs / (0.001 * rate));
    youngSamples = std::max (1, (int) std::lround (youngSeconds * rate));
    reset();
}

void InputMix::reset() noexcept
{
    first2 = second2 = cross = 0.0;
    peak = 0.0;
    current = goal = 1.0f;
    signalSamples = 0;
    untilUpdate = 0;
}

float InputMix::target() const noexcept
{
    const double product = first2 * second2;
    if (! (product > 0.0))
        return 1.0f; // a lone channel
    const double correlation = cross / std::sqrt (product);
    // s runs from 0 at correlation 0.6 to 1 at 0.9. At 0.75, s = 0.5 and the gain is the square
    // root of once; identical channels give s ≈ 1.33 and once = sqrt(P / 4P) = 0.5.
    const double s = (correlation - sumBelowCorrelation) / (onceAboveCorrelation - sumBelowCorrelation);
    if (s <= 0.0)
        return 1.0f;
    // With a positive correlation the sum is at least as loud as the louder channel: this is <= 1.
    const double once = std::sqrt (std::max (first2, second2) / (first2 + second2 + 2.0 * cross));
    return (float) (s >= 1.0 ? once : std::pow (once, s));
}

void InputMix::process (float* first, const float* second, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double a = first[i];
        const double b = second[i];
        const double power = a * a + b * b;
        const bool young = signalSamples < youngSamples;

        // A NaN fails every comparison.
        peak *= peakFall;
        if (power >= quietestSignal && power >= belowPeak * peak && power <= loudestSignal)
        {
            peak = std::max (peak, power);
            first2 += smoothing * (a * a - first2);
            second2 += smoothing * (b * b - second2);
            cross += smoothing * (a * b - cross);

            if (young)
            {
                goal = target();
                current = signalSamples == 0 ? goal : std::clamp (goal, current / youngGlide, current * youngGlide);
                ++signalSamples;
            }
            else if (--untilUpdate <= 0)
            {
                goal = target();
                untilUpdate = updateInterval;
            }
        }

        // After the young phase, current moves by at most one glide factor per sample, whether or
        // not the sample counted, and stops exactly on the goal.
        if (! young && ! juce::exactlyEqual (current, goal))
            current = goal > current ? std::min (goal, current * glide) : std::max (goal, current / glide);
        first[i] = current * (first[i] + second[i]);
    }
}

} // namespace timbrix
