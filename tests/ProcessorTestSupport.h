#pragma once

#include "processor/ZentropAudioProcessor.h"

#include <cstdint>
#include <memory>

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

// The engine samples the processor has made after `deviceSamples` at a whole-numbered rate: the
// converter's first output needs one input sample, each further one rate / 44,100 more.
inline uint64_t engineSamplesAfter (double rate, uint64_t deviceSamples)
{
    const auto r = (uint64_t) rate;
    return (deviceSamples * 44100 + r - 1) / r;
}
} // namespace testsupport
