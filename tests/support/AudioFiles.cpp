#include "support/AudioFiles.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace timbrix
{
namespace testsupport
{
bool writeWav (const juce::File& file, double rate, const std::vector<std::vector<float>>& channels, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
}

namespace
{
// A folder no other test process can be handed: ctest runs tests side by side, and a name that is
// merely free when asked for can be taken by both (the first to finish deletes the other's files).
juce::File makeUniqueFolder()
{
    std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("timbrix-test-XXXXXX")
                              .getFullPathName()
                              .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}
} // namespace

TempFolder::TempFolder() : folder (makeUniqueFolder()) {}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}
} // namespace testsupport

} // namespace timbrix
