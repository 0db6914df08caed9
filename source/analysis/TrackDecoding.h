#pragma once

#include "engine/ToneModelEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace timbrix
{
// Decoding of a track file as the track-loading worker does it: the framework's readers, channel 0
// only, resampled to 44.1 kHz with a fresh Lagrange interpolator at speed ratio
// r = (float)(rate / 44100) into m = (int)floor((float)length / r) samples (a file at exactly
// 44.1 kHz passes unchanged). The file is decoded and resampled in pieces, which gives the same
// samples as one pass over the whole channel while holding only the output in memory.

// What the decoded source says about the file's quality, before the track is normalised.
struct TrackSourceTraits
{
    std::string format;         // the reader's format name
    uint32_t fullScaleRuns = 0; // runs of FULL_SCALE_RUN samples or more at FULL_SCALE_LEVEL or above
};

constexpr float FULL_SCALE_LEVEL = 0.99f;
constexpr uint32_t FULL_SCALE_RUN = 4;

struct DecodedTrack
{
    std::unique_ptr<float[]> samples; // the first min(count, store limit) samples at 44.1 kHz
    uint32_t count = 0;               // samples at 44.1 kHz the whole file gives
    uint32_t stored = 0;
    float peak = 0.0f; // importTrack's peak, over the `stored` samples
    std::string name;  // the file name as the track name rule gives it
    double sourceRate = 0.0;
    int64_t sourceLength = 0;
    int sourceChannels = 0;
    TrackSourceTraits source;
};

enum class TrackDecodeStatus
{
    ok,
    notAFile,
    noReader,
    unsupportedFormat,
    invalidRateOrLength,
    readFailed,
    outOfMemory,
    cancelled // the caller asked the decode to stop
};

struct TrackDecodeResult
{
    TrackDecodeStatus status = TrackDecodeStatus::noReader;
    std::string reason; // one line, empty when ok
};

// What a track file may have: more channels than this, or a rate outside these, is refused.
constexpr int MAX_TRACK_CHANNELS = 64;
constexpr double MIN_TRACK_RATE = 8000.0;
constexpr double MAX_TRACK_RATE = 768000.0;

// Whether the reader's samples may be read, checked before reading any: the channel count and the
// rate within the limits above and, for WAV and AIFF, a sample width the framework's reader
// decodes. Its read loop spins forever on a frame wider than its internal buffer (2,000 channels
// of 24-bit) and divides by zero on a frame narrower than a byte.
TrackDecodeResult checkTrackReader (const juce::AudioFormatReader& reader);

// `storeLimit` caps the samples kept: reading stops once they are all there, so the peak covers the
// kept samples and `count` is what the header promises. `progress`, when given, follows the
// decoding from 0 to 1; `cancel`, when given, is checked between pieces (a few ms apart) and ends
// the decode with `cancelled`.
TrackDecodeResult decodeTrackFile (juce::AudioFormatManager& formats, const juce::File& file, DecodedTrack& out,
                                   uint32_t storeLimit = (uint32_t) TRACK_CAPACITY, std::atomic<float>* progress = nullptr,
                                   const std::atomic<bool>* cancel = nullptr);

// The reader's length, limited to the frames the file's bytes can hold: exactly for uncompressed
// formats (WAV, AIFF), and at MAX_FRAMES_PER_COMPRESSED_BYTE for the others. A header that claims
// more (a truncated file, a placeholder or damaged length) would otherwise be read on as made-up
// silence, for hours when the claim is large.
int64_t readableLength (const juce::AudioFormatReader& reader, const juce::File& file);

// More frames per byte of file than a real recording compresses to: lossless audio of music takes a
// byte or more a frame, the lowest lossy bit rates a byte per eight frames. Only a file that is
// nearly all digital silence packs more, and it is then cut to this length.
constexpr int64_t MAX_FRAMES_PER_COMPRESSED_BYTE = 64;

// The name rule: the text after the last separator and, if the last '.' comes after the first
// character of that text, only the part before it. Paths here use '/'.
std::string trackNameFromPath (const std::string& path, char separator = '/');

struct TrackLoadResult
{
    bool imported = false;
    TrackDecodeStatus status = TrackDecodeStatus::noReader;
    std::string reason; // why the track was not imported
    TrackSourceTraits source;
};

// The whole import of one file: decode, resample, importTrack (which is given `capacity`). A file
// that cannot be imported, or whose import is cancelled, leaves the engine as it was. `progress`,
// when given, follows the decoding.
TrackLoadResult loadTrackFile (ToneModelEngine& engine, juce::AudioFormatManager& formats, const juce::File& file,
                               std::atomic<float>* progress = nullptr, int32_t capacity = TRACK_CAPACITY,
                               const std::atomic<bool>* cancel = nullptr);

} // namespace timbrix
