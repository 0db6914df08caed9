#include "support/Models.h"

#include "support/Signals.h"

#include <cmath>
#include <mutex>

namespace testsupport
{
void installTypicalModel (ToneModelEngine& e)
{
    auto taps = noise (IR_LENGTH, 3, 1.0f);
    // About the length of a computed response's tail: 150 samples to fall by 1/e.
    for (int i = 0; i < IR_LENGTH; ++i)
        taps[(size_t) i] *= 0.2f * std::exp (-((float) IR_LENGTH - 1.0f - (float) i) / 150.0f);
    const std::lock_guard<std::mutex> lock (e.modelWriteMutex);
    e.drive = 57.0f;
    e.preHighPass.frequency = 199.0f;
    designBiquad (e.preHighPass);
    e.preLowPass.frequency = 19845.0f;
    designBiquad (e.preLowPass);
    loadTaps (e.irFilter, taps.data());
    e.playingGain = 2.0f;
    e.modelReady = 1;
    publishModel (e);
}
} // namespace testsupport
