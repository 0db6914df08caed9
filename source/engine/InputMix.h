#pragma once

namespace timbrix
{
// The mono sum of a device's two inputs, as a continuous function of what they carry. One source
// often reaches both inputs (the stand-alone player copies a device's only active input onto every
// input, hosts feed a mono track to both channels, a pan a hair off centre, dither per channel):
// summed, it would enter 6 dB hot. Two different sources must still sum at unity each, and x and
// -x must still cancel. So both inputs get one gain g, out = g * (first + second), chosen from the
// channels' powers and correlation over the last 40 ms:
//
//  - correlation up to 0.6: g = 1, the plain sum (unrelated sources, a lone channel, x and -x);
//  - correlation from 0.9: g brings the sum to the louder channel's level, so a copy enters once
//    (g = 0.5 for identical channels, 1 / (1 + k) for a copy scaled by k <= 1);
//  - in between, g moves from the one to the other, geometrically with the correlation.
//
// g glides towards that target at 0.4 dB per 10 ms at most. Only while the measurement is young,
// the first 5 ms of signal after a start, may it move faster (6 dB per ms); the very first signal
// sample sets it. Samples below -80 dBFS, or 40 dB below the recent peak (which falls 3 dB per
// second), decide nothing: dither, hiss and pauses keep the mix as it was. Neither do samples that
// are not finite or above +60 dBFS.
//
// Audio thread only.
class InputMix
{
public:
    void prepare (double deviceRate) noexcept;
    void reset() noexcept;

    // first[i] = g * (first[i] + second[i]).
    void process (float* first, const float* second, int numSamples) noexcept;

    float gain() const noexcept { return current; }

private:
    float target() const noexcept;

    // Exponentially weighted means of first², second² and first·second over the samples that count.
    double first2 = 0.0, second2 = 0.0, cross = 0.0;
    double smoothing = 0.0;
    // Recent peak of first² + second², falling by peakFall a sample.
    double peak = 0.0;
    double peakFall = 1.0;
    float glide = 1.0f, youngGlide = 1.0f;
    float current = 1.0f;
    float goal = 1.0f;
    int signalSamples = 0; // counted up to youngSamples
    int youngSamples = 1;
    int untilUpdate = 0;
};

} // namespace timbrix
