/*
 * Each helper works on a heap copy of the engine's installed model, read whole with
 * readInstalledModel, edited, then installed again with installModelSet. installTypicalModel and
 * makeModelReady are both built on changeInstalledModel, so every model a test makes passes
 * through the engine's own hand-over.
 */
#include "support/Models.h"

#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace timbrix
{
namespace testsupport
{
void installTypicalModel (ToneModelEngine& e)
{
    auto taps = noise (IR_LENGTH, 3, 1.0f);
    // About the length of a computed response's tail: 150 samples to fall by 1/e.
    for (int i = 0; i < IR_LENGTH; ++i)
        taps[(size_t) i] *= 0.2f * std::exp (-((float) IR_LENGTH - 1.0f - (float) i) / 150.0f);
    changeInstalledModel (e,
                          [&] (ToneModelEngine::InstalledModel& m)
                          {
        m.drive = 57.0f;
        m.preHighPass.frequency = 199.0f;
        designBiquad (m.preHighPass);
        m.preLowPass.frequency = 19845.0f;
        designBiquad (m.preLowPass);
        std::copy (taps.begin(), taps.end(), m.taps);
        m.playingGain = 2.0f;
        m.modelReady = true;
    });
}

void changeInstalledModel (ToneModelEngine& e, const std::function<void (ToneModelEngine::InstalledModel&)>& change,
                           ModelStart start)
{
    const auto model = std::make_unique<ToneModelEngine::InstalledModel>();
    // Read whole first, so every field `change` leaves alone is installed again as it was.
    e.readInstalledModel (*model);
    change (*model);
    e.installModelSet (*model, start);
}

std::unique_ptr<ToneModelEngine::InstalledModel> installedModel (const ToneModelEngine& e)
{
    auto model = std::make_unique<ToneModelEngine::InstalledModel>();
    e.readInstalledModel (*model);
    return model;
}

void makeModelReady (ToneModelEngine& e, ModelStart start)
{
    changeInstalledModel (
        e, [] (ToneModelEngine::InstalledModel& m) { m.modelReady = true; }, start);
}

} // namespace testsupport

} // namespace timbrix
