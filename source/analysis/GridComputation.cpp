#include "analysis/GridComputation.h"

#include "analysis/CandidateDesign.h"
#include "analysis/GridKernels.h"
#include "analysis/ModelGrid.h"
#include "analysis/SpectralToolkit.h"
#include "engine/FastTanh.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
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
constexpr int CANCEL_CHECK_BLOCKS = 4096;         // zero-start runs test the cancel flag this often

struct PostState
{
    float z1 = 0.0f, z2 = 0.0f;
};

bool sameBits (const PostState& a, const PostState& b)
{
    return std::memcmp (&a, &b, sizeof (PostState)) == 0;
}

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

class Grid
{
public:
    Grid (const GridJob& j, const FractionalOctaveSmoother& s)
        : job (j),
          smoother (s),
          samples (std::max (j.capturedSamples, 0)),
          blocks (samples / ENGINE_BLOCK),
          frames (candidateFrameCount (samples)),
          zeroFinal ((size_t) CANDIDATES),
          trueStart ((size_t) CANDIDATES),
          chainEnd { j.postHighPass.z1, j.postHighPass.z2 }
    {
    }

    GridResult run()
    {
        GridResult result;
        const auto wallStart = Clock::now();

        int threads = job.threads > 0 ? job.threads : (int) std::thread::hardware_concurrency();
        threads = std::clamp (threads, 1, GRID_DRIVES);
        profile.threads = threads;

        runOnThreads (threads, [this] { zeroStartWorker(); });

        if (! stopped())
        {
            const auto t0 = Clock::now();
            chainStates();
            profile.stateChain += secondsSince (t0);
        }

        nextRow.store (0);
        if (! stopped())
            runOnThreads (threads, [this] { analysisWorker(); });

        profile.wallSeconds = secondsSince (wallStart);
        result.profile = profile;
        result.postZ1 = chainEnd.z1;
        result.postZ2 = chainEnd.z2;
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

    std::vector<PostState> zeroFinal;
    std::vector<PostState> trueStart;
    PostState chainEnd;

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

    template <typename Work>
    static void runOnThreads (int threads, Work work)
    {
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back (work);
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

    // Step 1: final post high-pass state of every candidate started from zero.
    void zeroStartWorker()
    {
        double busy = 0.0;
        const PostState zeros[GRID_LANES] = {};

        for (int row = nextRow++; row < GRID_DRIVES && ! stopped(); row = nextRow++)
        {
            const auto t0 = Clock::now();
            RowSimulationState st;
            setupRow (st, row, zeros);

            for (int b = 0; b < blocks && ! stopped(); b += CANCEL_CHECK_BLOCKS)
            {
                const int count = std::min (CANCEL_CHECK_BLOCKS, blocks - b);
                simulateRowBlocks (st, job.capture, (int64_t) b * ENGINE_BLOCK, count, job.playingGain, nullptr);
            }

            for (int p = 0; p < GRID_LANES; ++p)
                zeroFinal[(size_t) (row * GRID_FREQUENCIES + p)] = { st.postHighPass.z1[p], st.postHighPass.z2[p] };
            busy += secondsSince (t0);
        }

        const std::lock_guard<std::mutex> lock (profileMutex);
        profile.zeroStartSimulation += busy;
    }

    // Step 2: the true starting state of every candidate, in candidate order.
    void chainStates()
    {
        PostState state { job.postHighPass.z1, job.postHighPass.z2 };
        for (int j = 0; j < CANDIDATES; ++j)
        {
            if (stopped())
                return;
            trueStart[(size_t) j] = state;
            state = trueFinalState (j, state);
            chainEnd = state;
        }
    }

    PostState trueFinalState (int j, PostState start)
    {
        const int row = j / GRID_FREQUENCIES;
        const int column = j % GRID_FREQUENCIES;
        const float drive = gridDrive (row);

        BiquadSection hp = designedSection (highPass, gridHighPass (column));
        BiquadSection lp = designedSection (lowPass, lowPassCornerForDrive (drive));
        BiquadSection truePost = job.postHighPass;
        BiquadSection zeroPost = job.postHighPass;
        truePost.z1 = start.z1;
        truePost.z2 = start.z2;
        zeroPost.z1 = 0.0f;
        zeroPost.z2 = 0.0f;

        float x[ENGINE_BLOCK], y[ENGINE_BLOCK];
        for (int b = 0; b < blocks; ++b)
        {
            if (sameBits ({ truePost.z1, truePost.z2 }, { zeroPost.z1, zeroPost.z2 }))
            {
                profile.chainSamples += (int64_t) b * ENGINE_BLOCK;
                return zeroFinal[(size_t) j];
            }

            const float* in = job.capture + (int64_t) b * ENGINE_BLOCK;
            for (int i = 0; i < ENGINE_BLOCK; ++i)
                x[i] = job.playingGain * in[i];
            processBiquad16 (x, hp, x);
            processBiquad16 (x, lp, x);
            for (int i = 0; i < ENGINE_BLOCK; ++i)
                x[i] = drive * x[i];
            waveshapeBlock (x, ENGINE_BLOCK);
            processBiquad16 (x, truePost, y);
            processBiquad16 (x, zeroPost, y);
        }

        profile.chainSamples += (int64_t) blocks * ENGINE_BLOCK;
        if (sameBits ({ truePost.z1, truePost.z2 }, { zeroPost.z1, zeroPost.z2 }))
            return zeroFinal[(size_t) j];
        ++profile.candidatesRunToEnd;
        return { truePost.z1, truePost.z2 };
    }

    // Step 3: the exact simulation, the frame analysis and the equaliser of every candidate.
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
        const int lastChunk = frames + 1; // frame f needs chunks f + 1 and f + 2

        for (int row = nextRow++; row < GRID_DRIVES && ! stopped(); row = nextRow++)
        {
            RowSimulationState st;
            setupRow (st, row, &trueStart[(size_t) (row * GRID_FREQUENCIES)]);
            std::fill (acc, acc + (ANALYSIS_FFT_SIZE / 2) * GRID_LANES, 0.0f);

            for (int q = 0; q <= lastChunk; ++q)
            {
                if (stopped())
                    break;

                auto t0 = Clock::now();
                float* slot = ringData + (size_t) (q & 1) * CHUNK * GRID_LANES;
                const int firstBlock = q * CHUNK_BLOCKS;
                const int count = std::clamp (blocks - firstBlock, 0, CHUNK_BLOCKS);
                simulateRowBlocks (st, job.capture, (int64_t) firstBlock * ENGINE_BLOCK, count, job.playingGain, slot);
                // Samples after the last whole block are never simulated and stay silent.
                std::fill (slot + (size_t) count * ENGINE_BLOCK * GRID_LANES, slot + (size_t) CHUNK * GRID_LANES, 0.0f);
                simulationTime += secondsSince (t0);

                if (q >= 2)
                {
                    t0 = Clock::now();
                    accumulateRowFramePower (ringData, (CHUNK * (q - 1)) & (ANALYSIS_FFT_SIZE - 1), re[0].v, im[0].v, acc);
                    frameTime += secondsSince (t0);
                }
            }

            if (stopped())
                break;

            const auto t0 = Clock::now();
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
            designTime += secondsSince (t0);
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
