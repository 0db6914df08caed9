#pragma once

#include "processor/ZentropAudioProcessor.h"

#include <memory>

namespace timbrix
{
namespace testsupport
{
// A device (re)start at this setting. The engine carries on, as it does in the app; tables reuse one
// processor this way, since building the engine's large buffers is what makes a test slow.
inline void prepare (ZentropAudioProcessor& p, double rate, int blockSize)
{
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}

inline std::unique_ptr<ZentropAudioProcessor> preparedProcessor (double rate, int blockSize)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    prepare (*p, rate, blockSize);
    return p;
}
} // namespace testsupport

} // namespace timbrix
