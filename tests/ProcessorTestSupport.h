#pragma once

#include "processor/ZentropAudioProcessor.h"

#include <memory>

namespace testsupport
{
inline std::unique_ptr<ZentropAudioProcessor> preparedProcessor (double rate, int blockSize)
{
    auto p = std::make_unique<ZentropAudioProcessor>();
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    return p;
}

// The number of engine samples the processor makes of one device block of n samples.
inline int engineSamplesFor (double rate, int n)
{
    const auto ratio = (float) (rate / 44100.0);
    return (int) ((float) n / ratio);
}
} // namespace testsupport
