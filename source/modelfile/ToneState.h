#pragma once

#include "engine/ToneModelEngine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace timbrix
{
// The saved tone: everything a host project or the stand-alone settings keep of an instance, so
// that a reload plays and exports the same model and the sliders still move across the grid.
// docs/state-format.md describes the bytes.
struct ToneState
{
    int32_t modelReady = 0;
    int32_t distortionClass = 0;
    int32_t modelEnabled = 1;
    int32_t loopPlayback = 0;
    int32_t fineMatch = 0;     // from version 2; a version 1 state reads as 0
    int32_t matchLoudness = 0; // from version 3; earlier states read as 0, so they sound as before
    float outputGain = 1.0f;
    float trackGain = 1.0f;
    float playingGain = 1.0f;
    float trackRmsInverse = 1.0f;
    float loudnessMakeUp = 1.0f; // from version 3; earlier states read as 1

    // The installed model exactly as it is, not re-selected: the export reads these.
    float drive = 1.0f;
    float highPassHz = INITIAL_HIGH_PASS_HZ;
    float lowPassHz = INITIAL_LOW_PASS_HZ;
    float taps[IR_LENGTH] = {};

    // The track file and the selected region; an empty path keeps no track.
    std::string trackPath;
    int32_t trackLength = 0;
    int32_t regionStart = 0;
    int32_t regionEnd = 1;

    // GRID_DRIVES x GRID_FREQUENCIES candidates, drive-major; present exactly when modelReady is 1.
    std::unique_ptr<ModelCandidate[]> grid;

    // From version 4: a loaded model file, kept as the file holds it (it has no grid, so modelReady
    // is 0 with it), and the Input trim that sets the level into it. Earlier states read as no file
    // and 0 dB.
    int32_t modelLoaded = 0;
    float inputTrim = 1.0f;
    float loadedG1[IR_LENGTH] = {};
    float loadedG2[IR_LENGTH] = {};
    float loadedNlmix = 0.5f;
};

constexpr char TONE_STATE_MAGIC[8] = { 'C', 'T', 'b', 'x', 'T', 'o', 'n', 'e' };
constexpr uint32_t TONE_STATE_VERSION = 4;
constexpr size_t TONE_STATE_HEADER_SIZE = 28;
constexpr size_t TONE_STATE_MAX_PATH_BYTES = 4096;

enum class ToneStateStatus
{
    ok,
    foreign,      // not ours: too short for the magic, or a different one
    truncated,    // fewer bytes than the header announces
    trailing,     // more bytes than the header announces
    newerVersion, // written by a later version of the format, whole (its size and checksum right)
    badChecksum,
    badCompression,
    badLayout, // sizes that do not add up, or sizes other than the grid's
    badValues  // well-formed, but holding values the engine never has
};

const char* toneStateStatusName (ToneStateStatus status);

// `compressionLevel` is zlib's (0 stores the payload as it is). Level 1 takes a computed grid from
// 2.1 MB to 1.63 MB; higher levels save about 1 % more at one and a half times the time or more.
std::vector<uint8_t> encodeToneState (const ToneState& state, int compressionLevel = 1);

// Checks everything before it returns a state: on any failure `state` is left untouched.
ToneStateStatus decodeToneState (const void* data, size_t size, ToneState& state);

// What the instance has now (message thread or a worker; never the audio thread). The installed
// model and the grid are read under modelWriteMutex, the track only with its source path.
// `modelBeforeComputation`: a computation step runs, and a model was installed when it began; its
// grid is then saved, as the model that plays again if the computation fails or is cancelled.
ToneState readToneState (const ToneModelEngine& engine, bool modelBeforeComputation = false);

// Installs a decoded state's model, grid and settings, the model set handed to the audio thread in
// one piece. The track is left to the caller. Not while a capture or a computation runs.
void installToneState (ToneModelEngine& engine, const ToneState& state);

} // namespace timbrix
