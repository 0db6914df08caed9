#pragma once

#include "engine/BiquadSection.h"
#include "engine/ToneModelEngine.h"

#include <atomic>
#include <cstdint>

// The 32 x 16 candidate grid of a model computation. For every candidate (drive-major order) the
// chain is simulated on the captured playing, the mean power of the result is measured and the
// minimum-phase equaliser towards the track spectrum is designed.
//
// The engine's post high-pass runs on from one candidate to the next, so candidate j starts from
// the state in which candidate j - 1 left it. The grid is computed in parallel without changing a
// single bit of that sequential result:
//  1. every candidate is simulated once from a zero post high-pass state, keeping only its final
//     state;
//  2. the true starting states are chained in candidate order: from the true start, the candidate's
//     post high-pass is run beside the zero-start run until both states are bit-identical (the
//     filter forgets its start within a few thousand samples); from then on the runs coincide, so
//     the true final state is the zero-start final state. If they never meet, the true run goes to
//     the end;
//  3. every candidate is simulated again from its true starting state, its frames analysed and its
//     equaliser designed.
// Rows of 16 candidates run in vector lanes (each lane doing the scalar operations), and rows are
// shared among threads.

struct GridJob
{
    const float* capture = nullptr;   // the captured playing
    int32_t capturedSamples = 0;      // samples of it to use
    float playingGain = 1.0f;
    const float* trackPower = nullptr; // 4096 bins
    BiquadSection postHighPass;       // coefficients and the state the first candidate starts from
    const std::atomic<uint8_t>* cancel = nullptr;
    std::atomic<float>* progress = nullptr; // advanced by PROGRESS_PER_CANDIDATE per candidate
    ModelCandidate* table = nullptr;  // GRID_DRIVES * GRID_FREQUENCIES records, drive-major
    int threads = 0;                  // 0: one per hardware thread
};

constexpr float PROGRESS_PER_CANDIDATE = 0.001996086f;

enum class GridOutcome
{
    complete,
    cancelled,
    failed
};

struct GridProfile
{
    // Thread-seconds per stage, summed over all threads.
    double zeroStartSimulation = 0.0;
    double stateChain = 0.0;
    double simulation = 0.0;
    double frameAnalysis = 0.0;
    double equaliserDesign = 0.0;
    double wallSeconds = 0.0;
    int threads = 0;
    int candidatesRunToEnd = 0;       // candidates whose true run never met the zero-start run
    int64_t chainSamples = 0;         // samples the state chain had to run in total
};

struct GridResult
{
    GridOutcome outcome = GridOutcome::failed;
    float postZ1 = 0.0f, postZ2 = 0.0f; // post high-pass state after the last simulated candidate
    GridProfile profile;
};

// Number of analysis frames the grid takes from a capture of `samples` samples.
int candidateFrameCount (int32_t samples);

GridResult computeCandidateGrid (const GridJob& job);
