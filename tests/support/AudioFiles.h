#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace timbrix
{
namespace testsupport
{
// Writes a WAV with one channel per vector (all of the first one's length); 32 bits are float,
// fewer are integer. False when the file cannot be written.
bool writeWav (const juce::File& file, double rate, const std::vector<std::vector<float>>& channels, int bits = 32);

// A fresh folder under the temporary directory, removed with the object.
struct TempFolder
{
    juce::File folder;

    TempFolder();
    ~TempFolder();
    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File operator/ (const char* name) const { return folder.getChildFile (name); }
};
} // namespace testsupport

} // namespace timbrix
