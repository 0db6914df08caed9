#include "analysis/GridComputation.h"

#include "analysis/CandidateDesign.h"
#include "analysis/GridKernels.h"
#include "analysis/ModelGrid.h"
#include "analysis/SpectralToolkit.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>
#include <time.h>
#include <vector>

static_assert (GRID_LANES == GRID_FREQUENCIES, "one grid row per lane group");

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

constexpr int CANDIDATES = GRID_DRIVES * GRID_FREQUENCIES;
constexpr int CHUNK = ANALYSIS_HOP;              // samples simulated between two frames
constexpr int CHUNK_BLOCKS = CHUNK / ENGINE_BLOCK;

struct PostState
{
    float z1 = 0.0f, z2 = 0.0f;
};

BiquadSection designedSection (int32_t type, float frequency)
{
    BiquadSection s;
    s.type = type;
    s.gainDb = 0.0f;
    s.frequency = frequency;
    s.q = 0.707f;
    designBiquad (s);
    s.z1 = 0.0f;
    s.z2 = 0.0f;
    return s;
}

void setLane (LaneBiquad& lanes, int lane, const BiquadSection& s, float z1, float z2)
{
    lanes.b0[lane] = s.b0;
    lanes.b1[lane] = s.b1;
    lanes.b2[lane] = s.b2;
    lanes.a1[lane] = s.a1;
    lanes.a2[lane] = s.a2;
    lanes.z1[lane] = z1;
    lanes.z2[lane] = z2;
}

template <typename T>
std::unique_ptr<T[]> tryAllocate (size_t count)
{
    return std::unique_ptr<T[]> (new (std::nothrow) T[count]);
}

struct alignas (64) LaneBlock
{
    float v[GRID_LANES];
};

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

class Grid
{
public:
    Grid (const GridJob& j, const FractionalOctaveSmoother& s)
        : job (j),
          smoother (s),
          samples (std::max (j.capturedSamples, 0)),
          blocks (samples / ENGINE_BLOCK),
          frames (candidateFrameCount (samples)),
          startStates ((size_t) CANDIDATES)
    {
    }

    GridResult run()
    {
        GridResult result;
        const auto wallStart = Clock::now();

        int threads = job.threads > 0 ? job.threads : (int) std::thread::hardware_concurrency();
        threads = std::clamp (threads, 1, GRID_DRIVES);
        profile.threads = threads;

        startStates[0] = { job.postHighPass.z1, job.postHighPass.z2 };
        finalState = startStates[0];
        runOnThreads (threads, [this] { warmUpWorker(); });

        nextRow.store (0);
        if (! stopped())
            runOnThreads (threads, [this] { analysisWorker(); });

        profile.wallSeconds = secondsSince (wallStart);
        result.profile = profile;
        result.postZ1 = finalState.z1;
        result.postZ2 = finalState.z2;
        for (const PostState& s : startStates)
        {
            result.startStates.push_back (s.z1);
            result.startStates.push_back (s.z2);
        }
        result.outcome = failed.load() ? GridOutcome::failed
                       : cancelled.load() ? GridOutcome::cancelled
                       : GridOutcome::complete;
        return result;
    }

private:
    const GridJob& job;
    const FractionalOctaveSmoother& smoother;
    const int32_t samples;
    const int32_t blocks;
    const int frames;

    std::vector<PostState> startStates;
    PostState finalState;

    std::atomic<int> nextRow { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> cancelled { false };

    std::mutex profileMutex;
    GridProfile profile;

    bool stopped()
    {
        if (job.cancel != nullptr && job.cancel->load() != 0)
            cancelled.store (true);
        return cancelled.load() || failed.load();
    }

    // The calling thread works too; if the system refuses a helper thread, fewer threads share
    // the rows.
    template <typename Work>
    static void runOnThreads (int threads, Work work)
    {
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t)
        {
            try
            {
                helpers.emplace_back (work);
            }
            catch (const std::system_error&)
            {
                break;
            }
        }
        work();
        for (auto& h : helpers)
            h.join();
    }

    void setupRow (RowSimulationState& st, int row, const PostState* postStart) const
    {
        const float drive = gridDrive (row);
        const BiquadSection lp = designedSection (lowPass, lowPassCornerForDrive (drive));
        for (int p = 0; p < GRID_LANES; ++p)
        {
            setLane (st.highPass, p, designedSection (highPass, gridHighPass (p)), 0.0f, 0.0f);
            setLane (st.lowPass, p, lp, 0.0f, 0.0f);
            st.drive[p] = drive;
            setLane (st.postHighPass, p, job.postHighPass, postStart[p].z1, postStart[p].z2);
        }
    }

    // The state each candidate leaves the post high-pass in, from its last samples run from rest;
    // it is where the next candidate starts.
    void warmUpWorker()
    {
        const double t0 = threadSeconds();
        const PostState rest[GRID_LANES] = {};
        const int warmUpBlocks = std::min (blocks, WARM_UP_SAMPLES / ENGINE_BLOCK);

        for (int row = nextRow++; row < GRID_DRIVES && ! stopped(); row = nextRow++)
        {
            RowSimulationState st;
            setupRow (st, row, rest);
            simulateRowBlocks (st, job.capture, (int64_t) (blocks - warmUpBlocks) * ENGINE_BLOCK, warmUpBlocks,
                               job.playingGain, nullptr);

            for (int p = 0; p < GRID_LANES; ++p)
            {
                const int j = row * GRID_FREQUENCIES + p;
                if (j + 1 < CANDIDATES)
                    startStates[(size_t) (j + 1)] = { st.postHighPass.z1[p], st.postHighPass.z2[p] };
            }
        }

        const std::lock_guard<std::mutex> lock (profileMutex);
        profile.warmUp += threadSeconds() - t0;
    }

    // The simulation from each candidate's starting state, its frame analysis and its equaliser.
    void analysisWorker()
    {
        double simulationTime = 0.0, frameTime = 0.0, designTime = 0.0;

        auto ring = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE);
        auto re = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE);
        auto im = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE);
        auto accumulator = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE / 2);
        auto scratch = std::unique_ptr<CandidateScratch> (new (std::nothrow) CandidateScratch);
        auto mean = tryAllocate<float> ((size_t) ANALYSIS_FFT_SIZE / 2);
        if (! ring || ! re || ! im || ! accumulator || ! scratch || ! mean)
        {
            failed.store (true);
            return;
        }

        float* ringData = ring[0].v;
        float* acc = accumulator[0].v;
        const int lastFrameChunk = frames + 1; // frame f needs chunks f + 1 and f + 2
        const int lastChunk = (blocks + CHUNK_BLOCKS - 1) / CHUNK_BLOCKS - 1;

        for (int row = nextRow++; row < GRID_DRIVES && ! stopped(); row = nextRow++)
        {
            RowSimulationState st;
            setupRow (st, row, &startStates[(size_t) (row * GRID_FREQUENCIES)]);
            std::fill (acc, acc + (ANALYSIS_FFT_SIZE / 2) * GRID_LANES, 0.0f);

            // The last row runs to the end: its final state is what the engine's filter keeps.
            const int chunks = row == GRID_DRIVES - 1 ? std::max (lastChunk, lastFrameChunk) : lastFrameChunk;
            for (int q = 0; q <= chunks; ++q)
            {
                if (stopped())
                    break;

                double t0 = threadSeconds();
                float* slot = ringData + (size_t) (q & 1) * CHUNK * GRID_LANES;
                const int firstBlock = q * CHUNK_BLOCKS;
                const int count = std::clamp (blocks - firstBlock, 0, CHUNK_BLOCKS);
                simulateRowBlocks (st, job.capture, (int64_t) firstBlock * ENGINE_BLOCK, count, job.playingGain, slot);
                // Samples after the last whole block are never simulated and stay silent.
                std::fill (slot + (size_t) count * ENGINE_BLOCK * GRID_LANES, slot + (size_t) CHUNK * GRID_LANES, 0.0f);
                simulationTime += threadSeconds() - t0;

                if (q >= 2 && q <= lastFrameChunk)
                {
                    t0 = threadSeconds();
                    accumulateRowFramePower (ringData, (CHUNK * (q - 1)) & (ANALYSIS_FFT_SIZE - 1), re[0].v, im[0].v, acc);
                    frameTime += threadSeconds() - t0;
                }
            }

            if (stopped())
                break;

            if (row == GRID_DRIVES - 1)
                finalState = { st.postHighPass.z1[GRID_LANES - 1], st.postHighPass.z2[GRID_LANES - 1] };

            const double t0 = threadSeconds();
            const auto frameCount = (float) frames;
            for (int p = 0; p < GRID_LANES; ++p)
            {
                for (int k = 0; k < ANALYSIS_FFT_SIZE / 2; ++k)
                    mean[(size_t) k] = acc[k * GRID_LANES + p] / frameCount;

                ModelCandidate& candidate = job.table[row * GRID_FREQUENCIES + p];
                if (! designCandidateTaps (mean.get(), job.trackPower, smoother, *scratch, candidate.taps))
                {
                    failed.store (true);
                    break;
                }
                candidate.drive = gridDrive (row);
                candidate.highPassHz = gridHighPass (p);

                if (job.progress != nullptr)
                {
                    float current = job.progress->load();
                    while (! job.progress->compare_exchange_weak (current, current + PROGRESS_PER_CANDIDATE))
                    {
                    }
                }
            }
            designTime += threadSeconds() - t0;
        }

        const std::lock_guard<std::mutex> lock (profileMutex);
        profile.simulation += simulationTime;
        profile.frameAnalysis += frameTime;
        profile.equaliserDesign += designTime;
    }
};
} // namespace

int candidateFrameCount (int32_t samples)
{
    // Frames start at 4096, 8192, ... and must end by the last captured sample.
    if (samples < ANALYSIS_HOP + ANALYSIS_FFT_SIZE)
        return 0;
    return (samples - ANALYSIS_HOP - ANALYSIS_FFT_SIZE) / ANALYSIS_HOP + 1;
}

GridResult computeCandidateGrid (const GridJob& job)
{
    GridResult result;
    if (job.capture == nullptr || job.trackPower == nullptr || job.table == nullptr
        || candidateFrameCount (job.capturedSamples) == 0)
        return result;

    const FractionalOctaveSmoother smoother (1.0f, 1.0f / 24.0f);
    if (! smoother.isValid())
        return result;

    Grid grid (job, smoother);
    return grid.run();
}
