#pragma once

#include "engine/ToneModelEngine.h"

namespace testsupport
{
// Installs a model like a computed one (a decaying random response, a high drive) through the
// ordinary hand-over, for measuring and checking the live chain without a computation.
void installTypicalModel (ToneModelEngine& e);
} // namespace testsupport
