// Benchmarks of the model computation and of track import. Run one at a time with
// --benchmark_filter to read clean memory figures.

#include "support/ReferenceGrid.h"

#include "analysis/GridComputation.h"
#include "analysis/MatchQuality.h"
#include "analysis/ModelComputation.h"
#include "analysis/TrackAnalysis.h"
#include "workflow/Capture.h"
#include "workflow/Compute.h"
#include "workflow/TrackImport.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace timbrix
{
namespace
{
std::vector<float> syntheticPlaying (int samples)
{
    std::vector<float> x ((size_t) samples);
    std::mt19937 rng (3);
    std::normal_distribution<float> noise (0.0f, 1.0e-3f);
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 220.0, 164.81 };
    for (int i = 0; i < samples; ++i)
    {
        // For example, i = 30000 gives note 30000 / 13230 = 2 (146.83 Hz), and t = (30000 - 26460)
        // / 44100, about 0.080 s into that note.
        const int note = (i / 13230) % 8;
        const double t = (double) (i % 13230) / 44100.0;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2.0 * M_PI * notes[note] * h * t) / h;
        x[(size_t) i] = (float) (0.3 * v * std::exp (-2.5 * t)) + noise (rng);
    }
    return x;
}

std::vector<float> syntheticTrackPower()
{
    // A plausible guitar-amp spectrum: rising to 1 kHz, falling above 4 kHz.
    std::vector<float> p (4096);
    for (int k = 0; k < 4096; ++k)
    {
        // This is the centre frequency of bin k in an 8192-point spectrum at 44.1 kHz; k = 0 gives
        // about 2.7 Hz. The shape is a second-order rise with its corner at 100 Hz times a
        // fourth-order fall with its corner at 4 kHz. At 1 kHz that is 0.990 / 1.0039, about
        // 0.986.
        const double f = (k + 0.5) * 44100.0 / 8192.0;
        p[(size_t) k] = (float) (1.0 / (1.0 + std::pow (100.0 / f, 2.0)) / (1.0 + std::pow (f / 4000.0, 4.0)));
    }
    return p;
}

double maxRssMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    // ru_maxrss is the peak resident size and is in kilobytes on Linux, so dividing by 1024 gives
    // MiB. Being a peak, it can only rise, so a later reading shows growth only beyond the earlier
    // high point.
    return (double) usage.ru_maxrss / 1024.0;
}

// Called once after the loop, so the counters hold the profile of the last iteration.
void setProfileCounters (benchmark::State& state, const GridProfile& p)
{
    state.counters["wall_s"] = p.wallSeconds;
    state.counters["threads"] = p.threads;
    state.counters["warm_up_cpu_s"] = p.warmUp;
    state.counters["simulation_cpu_s"] = p.simulation;
    state.counters["frame_analysis_cpu_s"] = p.frameAnalysis;
    state.counters["equaliser_design_cpu_s"] = p.equaliserDesign;
}

// The job stores pointers into the three vectors, not copies, so they must outlive every
// computeCandidateGrid call made with it. The thread count is left at the GridJob default unless
// the caller sets it.
GridJob makeJob (const std::vector<float>& capture, const std::vector<float>& trackPower, std::vector<ModelCandidate>& table,
                 const BiquadSection& post)
{
    GridJob job;
    job.capture = capture.data();
    job.capturedSamples = (int32_t) capture.size();
    job.playingGain = 0.5f;
    job.trackPower = trackPower.data();
    job.postHighPass = post;
    job.table = table.data();
    return job;
}

BiquadSection enginePostHighPass()
{
    return designedSection (BiquadType::highPass, POST_HIGH_PASS_HZ);
}

// The candidate grid on a synthetic capture of state.range(0) seconds.
void BM_CandidateGrid (benchmark::State& state)
{
    // Capture length is range(0) seconds at 44.1 kHz; 120 gives 5,292,000 samples.
    const auto capture = syntheticPlaying ((int) state.range (0) * 44100);
    const auto trackPower = syntheticTrackPower();
    std::vector<ModelCandidate> table (512);
    GridJob job = makeJob (capture, trackPower, table, enginePostHighPass());
    job.threads = (int) state.range (1);

    GridProfile profile;
    for (auto _ : state)
    {
        const GridResult r = computeCandidateGrid (job);
        profile = r.profile;
        // Reading the last candidate's tap keeps the table writes from being optimised away.
        benchmark::DoNotOptimize (table[511].taps[1000]);
    }
    setProfileCounters (state, profile);
}
// With Iterations(1) each argument pair runs once, and UseRealTime reports wall time.
BENCHMARK (BM_CandidateGrid)
    ->Args ({ 30, 0 })
    ->Args ({ 120, 0 })
    ->Args ({ 120, 1 })
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime();

// For each candidate, the largest absolute difference over the 1024 taps is divided by the largest
// absolute tap in b. The worst ratio over all candidates is returned. For example, a peak tap of
// 0.5 in b and a largest difference of 1e-6 gives 2e-6. b must have at least a.size() entries.
double largestRelativeTapDifference (const std::vector<ModelCandidate>& a, const std::vector<ModelCandidate>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        float scale = 0.0f, difference = 0.0f;
        for (int t = 0; t < 1024; ++t)
        {
            scale = std::max (scale, std::abs (b[i].taps[t]));
            difference = std::max (difference, std::abs (a[i].taps[t] - b[i].taps[t]));
        }
        worst = std::max (worst, (double) difference / (double) scale);
    }
    return worst;
}

// Taps are compared byte for byte with memcmp, so values that compare equal as floats but differ
// in bits, such as +0 and -0, still count as a difference.
int candidatesNotBitIdentical (const std::vector<ModelCandidate>& a, const std::vector<ModelCandidate>& b)
{
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (a[i].taps, b[i].taps, sizeof (a[i].taps)) != 0 || ! juce::exactlyEqual (a[i].drive, b[i].drive)
            || ! juce::exactlyEqual (a[i].highPassHz, b[i].highPassHz))
            ++count;
    return count;
}

// The plain sequential grid (timed), and how the parallel grid compares with it: bit for bit from
// the same starting states, and against the rounding noise of the sequential grid itself (the
// same grid with the post high-pass in double precision).
void BM_SequentialReferenceGrid (benchmark::State& state)
{
    const auto capture = syntheticPlaying ((int) state.range (0) * 44100);
    const auto c = (int32_t) capture.size();
    const auto trackPower = syntheticTrackPower();
    std::vector<ModelCandidate> table (512);
    const BiquadSection post = enginePostHighPass();

    // This loop runs once, because of Iterations(1), so only the sequential reference is timed.
    reference::Grid chained;
    for (auto _ : state)
        chained = reference::computeGrid (capture.data(), c, 0.5f, trackPower.data(), post);

    GridJob job = makeJob (capture, trackPower, table, post);
    // The parallel grid runs untimed. Its start states are then passed to the reference, so any
    // mismatch in sameStarts comes from the computation itself, not from where each part started.
    const GridResult r = computeCandidateGrid (job);
    const reference::Grid sameStarts = reference::computeGrid (capture.data(), c, 0.5f, trackPower.data(), post, &r.startStates);
    const reference::Grid precise = reference::computeGrid (capture.data(), c, 0.5f, trackPower.data(), post, nullptr, true);

    state.counters["parallel_wall_s"] = r.profile.wallSeconds;
    state.counters["same_starts_not_bit_identical"] = candidatesNotBitIdentical (table, sameStarts.table);
    state.counters["parallel_vs_sequential_rel_tap_diff"] = largestRelativeTapDifference (table, chained.table);
    state.counters["sequential_float_vs_double_rel_tap_diff"] = largestRelativeTapDifference (chained.table, precise.table);
    // postZ1 and postZ2 are the post high-pass filter state left after the grid, compared here
    // between the parallel and the sequential runs.
    state.counters["parallel_vs_sequential_state_diff"] =
        std::max (std::abs (r.postZ1 - chained.postZ1), std::abs (r.postZ2 - chained.postZ2));
    state.counters["float_vs_double_state_diff"] =
        std::max (std::abs (chained.postZ1 - precise.postZ1), std::abs (chained.postZ2 - precise.postZ2));
}
BENCHMARK (BM_SequentialReferenceGrid)->Arg (30)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

// The whole second computeModel call: 60 s track region, 120 s capture, driven as the app's
// workflow drives it.
void BM_ComputeModel (benchmark::State& state)
{
    auto engine = std::make_unique<ToneModelEngine>();
    const auto track = syntheticPlaying (60 * ENGINE_RATE);
    std::vector<float> driven (track.size());
    for (size_t i = 0; i < track.size(); ++i)
        driven[i] = std::tanh (20.0f * track[i]);
    importTrack (*engine, driven.data(), (uint32_t) driven.size(), "bench");
    const auto capture = syntheticPlaying (CAPTURE_CAPACITY);

    GridProfile profile;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // Loading the capture is paused out of the timing, so only computeStep is measured.
        state.PauseTiming();
        captureRecording (*engine, capture.data(), (uint32_t) capture.size());
        state.ResumeTiming();
        ComputeOptions options;
        options.profile = &profile;
        const ComputeReport report = computeStep (*engine, options);
        if (report.outcome != ComputationOutcome::complete)
            state.SkipWithError ("computation did not complete");
        // report.seconds is the step's own timing, kept apart from the benchmark's wall time.
        seconds = report.seconds;
    }
    state.counters["computeModel_s"] = seconds;
    setProfileCounters (state, profile);
}
BENCHMARK (BM_ComputeModel)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

// The match-quality figures for a 120 s capture: the installed chain simulated over the whole
// capture and measured (after every slider release), and the dry playing (once per computation).
InstalledChain benchChain()
{
    // The filter fields are set before designBiquad, which computes each section's coefficients
    // from its type, frequency and q.
    InstalledChain chain;
    chain.playingGain = 0.5f;
    chain.drive = 57.2f;
    chain.preHighPass.type = BiquadType::highPass;
    chain.preHighPass.frequency = 198.9f;
    chain.preHighPass.q = 0.707f;
    chain.preLowPass.type = BiquadType::lowPass;
    chain.preLowPass.frequency = 19845.0f;
    chain.preLowPass.q = 0.707f;
    designBiquad (chain.preHighPass);
    designBiquad (chain.preLowPass);
    chain.postHighPass = enginePostHighPass();
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    // Taps 1023 down to 16 get noise decaying with a time constant of 150 taps, strongest at tap
    // 1023, with seed 5. Taps 0 to 15 keep what InstalledChain gives them.
    for (int i = 0; i < 1008; ++i)
        chain.taps[1023 - i] = 0.3f * std::exp (-(float) i / 150.0f) * noise (rng);
    return chain;
}

void BM_RenderedPlayingPower (benchmark::State& state)
{
    const auto capture = syntheticPlaying ((int) state.range (0) * 44100);
    const InstalledChain chain = benchChain();
    // 4096 power bins, the same size as syntheticTrackPower.
    std::vector<float> power (4096);
    for (auto _ : state)
    {
        if (! renderedPlayingPower (capture.data(), (int32_t) capture.size(), chain, power.data()))
            state.SkipWithError ("no frames");
        benchmark::DoNotOptimize (power[100]);
    }
}
// With no Iterations set, the library picks how many runs to average.
BENCHMARK (BM_RenderedPlayingPower)->Arg (120)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_DryPlayingPower (benchmark::State& state)
{
    const auto capture = syntheticPlaying ((int) state.range (0) * 44100);
    std::vector<float> power (4096);
    for (auto _ : state)
    {
        if (! dryPlayingPower (capture.data(), (int32_t) capture.size(), power.data()))
            state.SkipWithError ("no frames");
        benchmark::DoNotOptimize (power[100]);
    }
}
BENCHMARK (BM_DryPlayingPower)->Arg (120)->Unit (benchmark::kMillisecond)->UseRealTime();

// Decode, resample and import of a 900 s, 48 kHz, 16-bit stereo WAV.
void BM_DecodeAndImport900s (benchmark::State& state)
{
    // The temporary name is made unique with getNonexistentChildFile, and the file is deleted once
    // the counters are read.
    const juce::File file =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("timbrix-bench", ".wav");
    {
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        // The writer is given the raw stream pointer. The JUCE writer takes ownership of the
        // stream it was created with, so the unique_ptr releases it next to avoid a double delete.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        stream.release();
        std::vector<float> left (48000), right (48000);
        // 900 one-second chunks make 43,200,000 stereo 16-bit frames, about 165 MiB. The phase
        // uses the absolute sample index, so the sine runs on without a break at chunk edges.
        for (int second = 0; second < 900; ++second)
        {
            for (int i = 0; i < 48000; ++i)
            {
                left[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * 220.0 * (second * 48000 + i) / 48000.0);
                // The right channel is the exact negation of the left.
                right[(size_t) i] = -left[(size_t) i];
            }
            const float* channels[2] = { left.data(), right.data() };
            writer->writeFromFloatArrays (channels, 2, 48000);
        }
    }

    // The writer's scope has closed by now, so the file is complete before import reads it.
    auto engine = std::make_unique<ToneModelEngine>();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Taken after the WAV was written, so the peak already includes the writing phase.
    const double rssBefore = maxRssMb();

    TrackImportReport result;
    for (auto _ : state)
        result = importTrackFile (*engine, formats, file);

    if (! result.imported)
        state.SkipWithError ("import failed");
    // This is the engine's track length after decoding and resampling.
    state.counters["track_samples"] = engine->trackSampleCount();
    state.counters["peak_rss_before_mb"] = rssBefore;
    state.counters["peak_rss_after_mb"] = maxRssMb();
    state.counters["file_mb"] = (double) file.getSize() / (1024.0 * 1024.0);
    file.deleteFile();
}
BENCHMARK (BM_DecodeAndImport900s)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
} // namespace

} // namespace timbrix
