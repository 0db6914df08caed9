#pragma once

#include "engine/ToneModelEngine.h"

#include <functional>
#include <memory>

namespace timbrix
{
namespace testsupport
{
// Installs a model like a computed one (a decaying random response, a high drive) through the
// ordinary hand-over, for measuring and checking the live chain without a computation.
void installTypicalModel (ToneModelEngine& e);

// The installed model as it is, changed by `change` and installed again through the engine's own
// operation (a model made by hand, without a grid).
void changeInstalledModel (ToneModelEngine& e, const std::function<void (ToneModelEngine::InstalledModel&)>& change,
                           ModelStart start = ModelStart::continuing);

// The installed model as the controls see it, read whole (the pre-filters' states at rest).
std::unique_ptr<ToneModelEngine::InstalledModel> installedModel (const ToneModelEngine& e);

// The installed model made a ready one, its grid whatever the candidate table holds (a test's own).
void makeModelReady (ToneModelEngine& e, ModelStart start = ModelStart::continuing);
} // namespace testsupport

} // namespace timbrix
