/*
 * Builds the table of model candidates, one row of GRID_FREQUENCIES high-pass settings per drive,
 * with a row's candidates simulated side by side in lanes. Two phases share threads that claim
 * rows from one atomic counter. The warm-up runs each row from rest over the capture's last blocks
 * and stores each candidate's closing post high-pass state as the start of the next candidate. The
 * analysis then resimulates each row from those states, accumulates frame power and designs every
 * lane's equaliser into the job's table. Workers poll for cancellation or failure between chunks,
 * and failure outranks cancellation in the outcome.
 */
#include "analysis/GridComputation.h"

#include "analysis/CandidateDesign.h"
#include "analysis/GridKernels.h"
#include "analysis/ScratchMemory.h"
#include "analysis/SpectralToolkit.h"
#include "engine/ModelGrid.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <time.h>
#include <vector>

namespace timbrix
{
// Lane index and high-pass index are the same number, so one row fills exactly one lane group.
static_assert (GRID_LANES == GRID_FREQUENCIES, "one grid row per lane group");

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

constexpr int CANDIDATES = GRID_DRIVES * GRID_FREQUENCIES;
constexpr int CHUNK = ANALYSIS_HOP; // samples simulated between two frames
constexpr int CHUNK_BLOCKS = CHUNK / ENGINE_BLOCK;

struct PostState
{
    float z1 = 0.0f, z2 = 0.0f;
};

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

// One value for every lane; arrays of these are lane-interleaved, with value k of lane l at offset
// k * GRID_LANES + l in the floats.
struct alignas (64) LaneBlock
{
    float v[GRID_LANES];
};

// CPU time of the calling thread, so the profile's stage totals add up across threads and can
// exceed wallSeconds.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

class Grid
{
public:
    // A negative sample count is taken as zero, blocks counts whole engine blocks only, and every
    // start state begins at zero.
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

        // A zero or negative request means one thread per hardware thread, and at least one since
        // hardware_concurrency may report 0; more than GRID_DRIVES threads would leave some
        // without a row.
        int threads = job.threads > 0 ? job.threads : (int) std::thread::hardware_concurrency();
        threads = std::clamp (threads, 1, GRID_DRIVES);
        profile.threads = threads;

        // Candidate 0 continues from the engine filter's current state; finalState keeps that
        // value unless the last row's analysis completes.
        startStates[0] = { job.postHighPass.z1, job.postHighPass.z2 };
        finalState = startStates[0];
        // runOnThreads joins its helpers, so every start state is written before any analysis
        // reads it.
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
        result.outcome = failed.load() ? GridOutcome::failed : cancelled.load() ? GridOutcome::cancelled : GridOutcome::complete;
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

    // Each post-increment claims one row; a value at or past GRID_DRIVES ends the claiming
    // worker's loop.
    std::atomic<int> nextRow { 0 };
    std::atomic<bool> failed { false };
    std::atomic<bool> cancelled { false };

    std::mutex profileMutex;
    GridProfile profile;

    // A cancel request is latched into cancelled, so the grid stays stopped even if the request is
    // later withdrawn.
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
        // The count includes the caller: with 4 threads, three helpers each run a copy of work and
        // the caller runs the fourth before joining them.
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

    // All lanes share the row's drive and low-pass; the high-pass varies by lane, and only the
    // post high-pass starts from a given state, the other filters from rest.
    void setupRow (RowSimulationState& state, int row, const PostState* postStart) const
    {
        const float drive = gridDrive (row);
        const BiquadSection lowPassOfRow = designedSection (BiquadType::lowPass, lowPassCornerForDrive (drive));
        for (int lane = 0; lane < GRID_LANES; ++lane)
        {
            setLane (state.highPass, lane, designedSection (BiquadType::highPass, gridHighPass (lane)), 0.0f, 0.0f);
            setLane (state.lowPass, lane, lowPassOfRow, 0.0f, 0.0f);
            state.drive[lane] = drive;
            setLane (state.postHighPass, lane, job.postHighPass, postStart[lane].z1, postStart[lane].z2);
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
            RowSimulationState state;
            setupRow (state, row, rest);
            // In chunks, as the analysis runs, so that a cancellation is seen within one.
            const int firstBlock = blocks - warmUpBlocks;
            // The warm-up covers the capture's last warmUpBlocks blocks; no output is kept
            // (nullptr), only the filter state matters.
            for (int done = 0; done < warmUpBlocks && ! stopped(); done += CHUNK_BLOCKS)
                simulateRowBlocks (state, job.capture, (int64_t) (firstBlock + done) * ENGINE_BLOCK,
                                   std::min (CHUNK_BLOCKS, warmUpBlocks - done), job.playingGain, nullptr);
            if (stopped())
                break;

            for (int lane = 0; lane < GRID_LANES; ++lane)
            {
                // Flattened candidate index plus one: the last lane of row r seeds lane 0 of row r
                // + 1, and the very last candidate seeds nothing.
                const int next = row * GRID_FREQUENCIES + lane + 1;
                if (next < CANDIDATES)
                    startStates[(size_t) next] = { state.postHighPass.z1[lane], state.postHighPass.z2[lane] };
            }
        }

        const std::lock_guard<std::mutex> lock (profileMutex);
        profile.warmUp += threadSeconds() - t0;
    }

    // One analysis thread's working memory: a ring of two chunks of simulated output, the
    // transform's scratch and the power accumulated per bin, all lane-interleaved, and the
    // single-candidate buffers of the equaliser design.
    struct AnalysisScratch
    {
        // Each buffer holds ANALYSIS_FFT_SIZE lane blocks, or half that for the power; isComplete
        // treats any null buffer as a failed allocation.
        std::unique_ptr<LaneBlock[]> ring = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE);
        std::unique_ptr<LaneBlock[]> re = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE);
        std::unique_ptr<LaneBlock[]> im = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE);
        std::unique_ptr<LaneBlock[]> accumulator = tryAllocate<LaneBlock> ((size_t) ANALYSIS_FFT_SIZE / 2);
        std::unique_ptr<CandidateScratch> design { new (std::nothrow) CandidateScratch };
        std::unique_ptr<float[]> meanPower = tryAllocate<float> ((size_t) ANALYSIS_FFT_SIZE / 2);

        bool isComplete() const { return ring && re && im && accumulator && design && meanPower; }
    };

    struct StageSeconds
    {
        double simulation = 0.0, frameAnalysis = 0.0, equaliserDesign = 0.0;
    };

    // The simulation from each candidate's starting state, its frame analysis and its equaliser.
    void analysisWorker()
    {
        AnalysisScratch scratch;
        if (! scratch.isComplete())
        {
            // Without its scratch this thread cannot analyse; setting failed makes the other
            // workers stop at their next check.
            failed.store (true);
            return;
        }

        StageSeconds seconds;
        for (int row = nextRow++; row < GRID_DRIVES && ! stopped(); row = nextRow++)
        {
            if (! simulateAndAnalyseRow (row, scratch, seconds))
                break;

            const double t0 = threadSeconds();
            designRowEqualisers (row, scratch);
            seconds.equaliserDesign += threadSeconds() - t0;
        }

        const std::lock_guard<std::mutex> lock (profileMutex);
        profile.simulation += seconds.simulation;
        profile.frameAnalysis += seconds.frameAnalysis;
        profile.equaliserDesign += seconds.equaliserDesign;
    }

    // Simulates the row chunk by chunk into the ring and accumulates the power of every frame that a
    // new chunk completes. False when the computation stopped meanwhile.
    bool simulateAndAnalyseRow (int row, AnalysisScratch& scratch, StageSeconds& seconds)
    {
        RowSimulationState state;
        // Points at the row's first candidate, so lane l starts from the warm-up state stored for
        // candidate row * GRID_FREQUENCIES + l.
        setupRow (state, row, &startStates[(size_t) (row * GRID_FREQUENCIES)]);

        float* ring = scratch.ring[0].v;
        float* accumulator = scratch.accumulator[0].v;
        // Power accumulates across frames, so it is reset for each row.
        std::fill (accumulator, accumulator + (ANALYSIS_FFT_SIZE / 2) * GRID_LANES, 0.0f);

        const int lastFrameChunk = frames + 1; // frame f needs chunks f + 1 and f + 2
        const int lastChunk = (blocks + CHUNK_BLOCKS - 1) / CHUNK_BLOCKS - 1;
        // The last row runs to the end: its final state is what the engine's filter keeps.
        const bool lastRow = row == GRID_DRIVES - 1;
        const int chunks = lastRow ? std::max (lastChunk, lastFrameChunk) : lastFrameChunk;

        for (int chunk = 0; chunk <= chunks; ++chunk)
        {
            if (stopped())
                break;

            double t0 = threadSeconds();
            float* slot = ring + (size_t) (chunk & 1) * CHUNK * GRID_LANES;
            const int firstBlock = chunk * CHUNK_BLOCKS;
            // Chunks past the capture get a count of 0 and are all silence.
            const int count = std::clamp (blocks - firstBlock, 0, CHUNK_BLOCKS);
            simulateRowBlocks (state, job.capture, (int64_t) firstBlock * ENGINE_BLOCK, count, job.playingGain, slot);
            // Samples after the last whole block are never simulated and stay silent.
            std::fill (slot + (size_t) count * ENGINE_BLOCK * GRID_LANES, slot + (size_t) CHUNK * GRID_LANES, 0.0f);
            seconds.simulation += threadSeconds() - t0;

            // Chunk c completes frame c - 2, read from the slot of chunk c - 1 and wrapping into
            // chunk c; chunk 0 belongs to no frame, since frames begin one hop in.
            if (chunk >= 2 && chunk <= lastFrameChunk)
            {
                t0 = threadSeconds();
                const int frameStart = (CHUNK * (chunk - 1)) & (ANALYSIS_FFT_SIZE - 1);
                accumulateRowFramePower (ring, frameStart, scratch.re[0].v, scratch.im[0].v, accumulator);
                seconds.frameAnalysis += threadSeconds() - t0;
            }
        }

        if (stopped())
            return false;

        // finalState becomes the last candidate's post high-pass state at the end of the capture.
        if (lastRow)
            finalState = { state.postHighPass.z1[GRID_LANES - 1], state.postHighPass.z2[GRID_LANES - 1] };
        return true;
    }

    // Each lane's mean power, its equaliser into the table and a step of progress; a design that
    // runs out of memory fails the grid.
    void designRowEqualisers (int row, AnalysisScratch& scratch)
    {
        const float* accumulator = scratch.accumulator[0].v;
        float* meanPower = scratch.meanPower.get();
        // frames is at least 1 here, since computeCandidateGrid returns before building a Grid
        // when no frame fits.
        const auto frameCount = (float) frames;

        for (int lane = 0; lane < GRID_LANES; ++lane)
        {
            for (int k = 0; k < ANALYSIS_FFT_SIZE / 2; ++k)
                meanPower[k] = accumulator[k * GRID_LANES + lane] / frameCount;

            ModelCandidate& candidate = job.table[row * GRID_FREQUENCIES + lane];
            // A failed design leaves this lane and the row's later lanes without drive, high-pass
            // or progress.
            if (! designCandidateTaps (meanPower, job.trackPower, smoother, *scratch.design, candidate.taps))
            {
                failed.store (true);
                return;
            }
            candidate.drive = gridDrive (row);
            candidate.highPassHz = gridHighPass (lane);
            advanceProgress();
        }
    }

    void advanceProgress() const
    {
        if (job.progress == nullptr)
            return;

        // compare_exchange_weak reloads current on failure, so the loop retries the add against
        // the latest total until no other thread got in between.
        float current = job.progress->load();
        while (! job.progress->compare_exchange_weak (current, current + PROGRESS_PER_CANDIDATE))
        {
        }
    }
};
} // namespace

// With a 4096 hop and 8192-sample frames, 20000 samples give (20000 - 12288) / 4096 + 1 = 2
// frames, starting at 4096 and 8192; a third would end past sample 19999.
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
    // Missing inputs or a capture too short for one frame return a default result without starting
    // any thread.
    if (job.capture == nullptr || job.trackPower == nullptr || job.table == nullptr
        || candidateFrameCount (job.capturedSamples) == 0)
        return result;

    const FractionalOctaveSmoother smoother (1.0f, 1.0f / 24.0f);
    if (! smoother.isValid())
        return result;

    Grid grid (job, smoother);
    return grid.run();
}

} // namespace timbrix
