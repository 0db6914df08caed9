#pragma once

#include "engine/BiquadSection.h"
#include "engine/ToneModelEngine.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace timbrix
{
// The 32 x 16 candidate grid of a model computation. For every candidate (drive-major order) the
// chain is simulated on the captured playing, the mean power of the result is measured and the
// minimum-phase equaliser towards the track spectrum is designed.
//
// The engine's post high-pass runs on from one candidate to the next: candidate j starts from the
// state in which candidate j - 1 left it. To compute candidates in parallel, the state candidate
// j - 1 ends in is obtained separately and cheaply: the chain of candidate j - 1 is run from rest
// over the last WARM_UP_SAMPLES samples only. Every filter of the chain forgets its past within a
// few thousand samples (the slowest, the 40 Hz post high-pass, decays by e^-132 over the warm-up),
// so this state differs from the one the full run ends in only by float rounding, and so do the
// candidates computed from it. Rows of 16 candidates run in vector lanes, each lane doing exactly
// the scalar operations, and rows are shared among threads.

struct GridJob
{
    const float* capture = nullptr; // the captured playing
    int32_t capturedSamples = 0;    // samples of it to use
    float playingGain = 1.0f;
    const float* trackPower = nullptr; // 4096 bins
    BiquadSection postHighPass;        // coefficients and the state the first candidate starts from
    const std::atomic<uint8_t>* cancel = nullptr;
    std::atomic<float>* progress = nullptr; // advanced by PROGRESS_PER_CANDIDATE per candidate
    ModelCandidate* table = nullptr;        // GRID_DRIVES * GRID_FREQUENCIES records, drive-major
    int threads = 0;                        // 0: one per hardware thread
};

constexpr float PROGRESS_PER_CANDIDATE = 0.001996086f;

enum class GridOutcome
{
    complete,
    cancelled,
    failed
};

constexpr int WARM_UP_SAMPLES = 32768;

struct GridProfile
{
    // Thread CPU seconds per stage, summed over all threads.
    double warmUp = 0.0;
    double simulation = 0.0;
    double frameAnalysis = 0.0;
    double equaliserDesign = 0.0;
    double wallSeconds = 0.0;
    int threads = 0;
};

struct GridResult
{
    GridOutcome outcome = GridOutcome::failed;
    float postZ1 = 0.0f, postZ2 = 0.0f; // post high-pass state after the last candidate
    std::vector<float> startStates;     // z1, z2 the post high-pass of each candidate started from
    GridProfile profile;
};

// Number of analysis frames the grid takes from a capture of `samples` samples.
int candidateFrameCount (int32_t samples);

GridResult computeCandidateGrid (const GridJob& job);

} // namespace timbrix
