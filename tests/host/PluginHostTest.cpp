// The built VST3 and LV2 bundles hosted through the framework's own hosting code, as a DAW hosts
// them: identity and latency as the host sees them, output compared sample for sample with the
// processor run directly, non-finite input, state blobs good and bad, and the editor opened and
// closed while audio runs and while a model is computed (when there is a display).

#include "Automation.h"
#include "HostedBundles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace timbrix
{
namespace
{
// Two planar channels.
struct Stereo
{
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

// A guitar-like test signal: a few partials with a slow swell and some noise; the second input
// differs from the first, so the processor's mono sum is exercised too.
Stereo testSignal (double rate, double seconds)
{
    const auto n = (size_t) (rate * seconds);
    Stereo s { std::vector<float> (n), std::vector<float> (n) };
    juce::Random random (42);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double swell = 0.5 - 0.5 * std::cos (2.0 * M_PI * 1.3 * t);
        s.left[i] = (float) (swell * (0.3 * std::sin (2.0 * M_PI * 196.0 * t) + 0.12 * std::sin (2.0 * M_PI * 587.0 * t)))
                    + 0.02f * (random.nextFloat() - 0.5f);
        s.right[i] = (float) (0.2 * std::sin (2.0 * M_PI * 330.0 * t));
    }
    return s;
}

Stereo process (juce::AudioProcessor& p, const Stereo& input, int block)
{
    Stereo out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < input.size(); start += (size_t) block)
    {
        const int len = (int) std::min ((size_t) block, input.size() - start);
        buffer.setSize (2, len, false, false, true);
        buffer.copyFrom (0, 0, input.left.data() + start, len);
        buffer.copyFrom (1, 0, input.right.data() + start, len);
        midi.clear();
        p.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + len, out.left.data() + start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + len, out.right.data() + start);
    }
    return out;
}

// timbrix_direct_run on `input` with further arguments (a mode and its files); throws when it fails.
Stereo directRunWith (const Stereo& input, double rate, int block, const juce::StringArray& mode)
{
    const juce::TemporaryFile in, out;
    juce::MemoryBlock samples;
    samples.append (input.left.data(), input.size() * sizeof (float));
    samples.append (input.right.data(), input.size() * sizeof (float));
    if (! in.getFile().replaceWithData (samples.getData(), samples.getSize()))
        throw std::runtime_error ("cannot write the direct run's input");
    juce::StringArray command { TIMBRIX_DIRECT_RUN, juce::String (rate), juce::String (block), in.getFile().getFullPathName(),
                                out.getFile().getFullPathName() };
    command.addArray (mode);
    juce::ChildProcess child;
    if (! child.start (command, 0) || ! child.waitForProcessToFinish (120000) || child.getExitCode() != 0)
        throw std::runtime_error ("the direct run failed: " + command.joinIntoString (" ").toStdString());
    juce::MemoryBlock result;
    out.getFile().loadFileAsData (result);
    if (result.getSize() != samples.getSize())
        throw std::runtime_error ("the direct run's output has the wrong size");
    const auto* f = static_cast<const float*> (result.getData());
    return { std::vector<float> (f, f + input.size()), std::vector<float> (f + input.size(), f + 2 * input.size()) };
}

// The processor run directly (timbrix_direct_run on the shared library), once per input and setting.
const Stereo& directRun (const Stereo& input, double rate, int block)
{
    static std::map<std::tuple<double, int, size_t>, Stereo> cache;
    juce::MemoryBlock samples;
    samples.append (input.left.data(), input.size() * sizeof (float));
    samples.append (input.right.data(), input.size() * sizeof (float));
    const auto key = std::make_tuple (
        rate, block,
        std::hash<std::string_view>() (std::string_view (static_cast<const char*> (samples.getData()), samples.getSize())));
    if (const auto it = cache.find (key); it != cache.end())
        return it->second;

    const juce::TemporaryFile in, out;
    const auto& data = samples;
    if (! in.getFile().replaceWithData (data.getData(), data.getSize()))
        throw std::runtime_error ("cannot write the direct run's input");

    juce::ChildProcess child;
    const juce::StringArray command { TIMBRIX_DIRECT_RUN, juce::String (rate), juce::String (block),
                                      in.getFile().getFullPathName(), out.getFile().getFullPathName() };
    if (! child.start (command, 0) || ! child.waitForProcessToFinish (120000) || child.getExitCode() != 0)
        throw std::runtime_error ("the direct run failed");

    juce::MemoryBlock result;
    out.getFile().loadFileAsData (result);
    if (result.getSize() != data.getSize())
        throw std::runtime_error ("the direct run's output has the wrong size");
    const auto* f = static_cast<const float*> (result.getData());
    Stereo s { std::vector<float> (f, f + input.size()), std::vector<float> (f + input.size(), f + 2 * input.size()) };
    return cache.emplace (key, std::move (s)).first->second;
}

// A model computed by the processor run directly, its state as then saved, and its output with
// that model for `input` (timbrix_direct_run's model mode). The track and the recording it was
// computed from stay in a folder for the program's life, as a project's files stay, since the
// state names the track.
struct ComputedModelRun
{
    juce::MemoryBlock state;
    Stereo output;
};

const ComputedModelRun& computedModelRun (const Stereo& input, double rate, int block)
{
    struct Folder
    {
        juce::File folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("timbrix-host-model", "", false);
        Folder() { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }
    };
    static const Folder files;
    static std::map<std::tuple<double, int, size_t>, ComputedModelRun> cache;
    const auto key = std::make_tuple (rate, block, input.size());
    if (const auto it = cache.find (key); it != cache.end())
        return it->second;

    const juce::TemporaryFile in, out, state;
    juce::MemoryBlock samples;
    samples.append (input.left.data(), input.size() * sizeof (float));
    samples.append (input.right.data(), input.size() * sizeof (float));
    if (! in.getFile().replaceWithData (samples.getData(), samples.getSize()))
        throw std::runtime_error ("cannot write the direct run's input");

    juce::ChildProcess child;
    const juce::StringArray command { TIMBRIX_DIRECT_RUN,
                                      juce::String (rate),
                                      juce::String (block),
                                      in.getFile().getFullPathName(),
                                      out.getFile().getFullPathName(),
                                      state.getFile().getFullPathName(),
                                      files.folder.getFullPathName() };
    if (! child.start (command) || ! child.waitForProcessToFinish (300000) || child.getExitCode() != 0)
        throw std::runtime_error ("the direct run's computation failed: " + child.readAllProcessOutput().toStdString());

    ComputedModelRun run;
    juce::MemoryBlock result;
    out.getFile().loadFileAsData (result);
    state.getFile().loadFileAsData (run.state);
    if (result.getSize() != samples.getSize())
        throw std::runtime_error ("the direct run's output has the wrong size");
    const auto* f = static_cast<const float*> (result.getData());
    run.output = { std::vector<float> (f, f + input.size()), std::vector<float> (f + input.size(), f + 2 * input.size()) };
    return cache.emplace (key, std::move (run)).first->second;
}

// The processor's own state blob inside a hosted format's container, as the framework's wrappers
// write it and its hosts read it back:
//   VST3: binary XML holding the component's and the controller's streams in base 64; the
//         component's stream is our blob followed by the wrapper's private section (an int64 0, its
//         data, its size as an int64, then "JUCEPrivateData").
//   LV2:  lilv's Turtle, where the plug-in's state property holds our blob in the framework's own
//         base 64.
// A hosted instance's own state is the container: `ourBlob` takes our blob out of it, `withOurBlob`
// puts another one in its place, everything else kept.
struct OurBlobSpan
{
    juce::MemoryBlock blob;
    juce::MemoryBlock trailer;  // VST3: the wrapper's private section
    juce::String before, after; // LV2: the Turtle around the property's value
    std::unique_ptr<juce::XmlElement> xml;
};

OurBlobSpan findOurBlob (const juce::String& format, const juce::MemoryBlock& container)
{
    OurBlobSpan span;
    if (format == "VST3")
    {
        span.xml = juce::AudioProcessor::getXmlFromBinary (container.getData(), (int) container.getSize());
        auto* component = span.xml != nullptr ? span.xml->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock stream;
        if (component == nullptr || ! stream.fromBase64Encoding (component->getAllSubText()))
            throw std::runtime_error ("no component stream in the VST3 state");
        constexpr std::string_view magic = "JUCEPrivateData";
        const auto* bytes = static_cast<const char*> (stream.getData());
        const size_t size = stream.getSize();
        if (size < magic.size() + 16 || std::string_view (bytes + size - magic.size(), magic.size()) != magic)
            throw std::runtime_error ("no private section in the VST3 component stream");
        int64_t privateSize = 0;
        std::memcpy (&privateSize, bytes + size - magic.size() - 8, 8);
        const size_t trailer = magic.size() + 16 + (size_t) privateSize;
        span.blob = juce::MemoryBlock (bytes, size - trailer);
        span.trailer = juce::MemoryBlock (bytes + size - trailer, trailer);
        return span;
    }
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (container.getData()), (int) container.getSize());
    const int property = text.indexOf ("urn:corvane:timbrix:StateString>");
    const int open = property < 0 ? -1 : text.indexOfChar (property, '"');
    const int close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
    if (close < 0 || ! span.blob.fromBase64Encoding (text.substring (open + 1, close)))
        throw std::runtime_error ("no state property in the LV2 state:\n" + text.toStdString());
    span.before = text.substring (0, open + 1);
    span.after = text.substring (close);
    return span;
}

juce::MemoryBlock ourBlob (const juce::String& format, const juce::MemoryBlock& container)
{
    return findOurBlob (format, container).blob;
}

juce::MemoryBlock withOurBlob (const juce::String& format, const juce::MemoryBlock& container, const juce::MemoryBlock& blob)
{
    auto span = findOurBlob (format, container);
    juce::MemoryBlock result;
    if (format == "VST3")
    {
        juce::MemoryBlock stream (blob);
        stream.append (span.trailer.getData(), span.trailer.getSize());
        auto* component = span.xml->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (stream.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*span.xml, result);
        return result;
    }
    const auto text = span.before + blob.toBase64Encoding() + span.after;
    result.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return result;
}

// First sample where two streams differ in any bit, or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return a.size() == b.size() ? -1 : (long) std::min (a.size(), b.size());
}

bool allFinite (const float* x, size_t n)
{
    return std::all_of (x, x + n, [] (float v) { return std::isfinite (v); });
}

double rms (const float* x, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) n);
}

// Audio fed through an instance from a thread of its own, block by block at about the pace of real
// time, as a host's audio callback feeds it; the input loops.
class AudioFeed
{
public:
    AudioFeed (juce::AudioProcessor& p, Stereo in, double rate, int blockSize)
        : processor (p),
          input (std::move (in)),
          block (blockSize),
          period (
              std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSize / rate))),
          thread ([this] { run(); })
    {
    }
    ~AudioFeed() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    int blocks() const { return fed; }
    bool outputFinite() const { return finite; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        for (size_t start = 0; running; start = (start + (size_t) block) % (input.size() - (size_t) block))
        {
            buffer.copyFrom (0, 0, input.left.data() + start, block);
            buffer.copyFrom (1, 0, input.right.data() + start, block);
            processor.processBlock (buffer, midi);
            if (! allFinite (buffer.getReadPointer (0), (size_t) block))
                finite = false;
            ++fed;
            // Behind on a busy machine: go on from now rather than catch up in a burst.
            next = std::max (next + period, std::chrono::steady_clock::now() - std::chrono::milliseconds (50));
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& processor;
    const Stereo input;
    const int block;
    const std::chrono::steady_clock::duration period;
    std::atomic<bool> running { true }, finite { true };
    std::atomic<int> fed { 0 };
    std::thread thread; // last: it runs from construction on
};

class PluginHost : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        format = makeFormat (GetParam().name);
        const auto bundle = bundlePath (GetParam());
        ASSERT_TRUE (juce::File (bundle).exists()) << bundle.toStdString();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundle);
        ASSERT_EQ (found.size(), 1) << "plug-ins in " << bundle.toStdString();
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, rate, block, error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << "cannot load: " << error.toStdString();
            return nullptr;
        }
        instance->setRateAndBufferSizeDetails (rate, block);
        instance->prepareToPlay (rate, block);
        return instance;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};

TEST_P (PluginHost, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (description.name, "Corvane Timbrix");
    EXPECT_EQ (description.manufacturerName, "Corvane");
    EXPECT_FALSE (description.isInstrument);
    if (juce::String (GetParam().name) == "VST3")
    {
        EXPECT_EQ (description.version, "1.0.0");
        EXPECT_EQ (description.category, "Fx|Distortion");
    }
    else
    {
        EXPECT_EQ (description.fileOrIdentifier, "urn:corvane:timbrix");
    }

    auto p = load (48000.0, 256);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
}

// The latency follows the rate. (The LV2 host reads it from the latency port, written by a block.)
// A host that asks for one channel each way gets mono in, stereo out from the VST3 (a mono output
// would leave Ardour's Strict-I/O tracks silent, see isBusesLayoutSupported), and the first output
// carries the whole result at the input's level. An LV2's ports are fixed at two each way.
TEST_P (PluginHost, AMonoHostGetsTheWholeResultOnTheFirstOutput)
{
    if (juce::String (GetParam().name) != "VST3")
        GTEST_SKIP() << "an LV2's ports are fixed";
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto p = load (rate, block);
    ASSERT_NE (p, nullptr);
    p->releaseResources();

    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout monoOut, monoIn;
    monoOut.inputBuses.add (Set::mono());
    monoOut.outputBuses.add (Set::mono());
    monoIn.inputBuses.add (Set::mono());
    monoIn.outputBuses.add (Set::stereo());
    EXPECT_FALSE (p->setBusesLayout (monoOut));
    ASSERT_TRUE (p->setBusesLayout (monoIn));
    ASSERT_EQ (p->getTotalNumInputChannels(), 1);
    ASSERT_EQ (p->getTotalNumOutputChannels(), 2);
    p->prepareToPlay (rate, block);

    // 1 kHz at 0.1 for a second; the fresh model passes it within a few percent.
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<float> first, second;
    for (int start = 0; start < (int) rate; start += block)
    {
        for (int i = 0; i < block; ++i)
            buffer.setSample (0, i,
                              0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (start + i) / rate));
        buffer.clear (1, 0, block);
        p->processBlock (buffer, midi);
        first.insert (first.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        second.insert (second.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
    }
    const size_t settled = (size_t) (0.2 * rate);
    const double level = rms (first.data() + settled, first.size() - settled);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (level / (0.1 / std::sqrt (2.0))), 0.0, 0.5);
    EXPECT_EQ (firstDifference (first, second), -1) << "both outputs carry the one result";
}

TEST_P (PluginHost, ReportsTheLatencyAtEachRate)
{
    const std::pair<double, int> expected[] = { { 44100.0, 80 }, { 48000.0, 87 }, { 96000.0, 172 } };
    for (const auto& [rate, latency] : expected)
    {
        auto p = load (rate, 512);
        ASSERT_NE (p, nullptr);
        process (*p, testSignal (rate, 0.01), 512);
        EXPECT_EQ (p->getLatencySamples(), latency) << rate << " Hz";
    }
}

// Whatever the host has switched, an impulse comes out at the reported latency: the model on, the
// Model parameter off, bypassed through the host's bypass parameter (LV2: the enabled port), and,
// for the VST3, bypassed blocks (processBlockBypassed, which the framework's VST3 host turns into the
// bypass parameter; its LV2 host processes such blocks normally when the plug-in has the port).
TEST_P (PluginHost, EveryModeKeepsTheReportedLatency)
{
    enum class Mode
    {
        modelOn,
        modelOff,
        bypassParameter,
        bypassedBlocks
    };
    const char* const names[] = { "model on", "model off", "bypass parameter", "bypassed blocks" };
    const std::pair<double, int> settings[] = { { 44100.0, 64 }, { 48000.0, 333 }, { 96000.0, 4096 } };
    for (const auto& [rate, block] : settings)
    {
        std::map<Mode, std::vector<float>> outputs;
        for (const Mode mode : { Mode::modelOn, Mode::modelOff, Mode::bypassParameter, Mode::bypassedBlocks })
        {
            if (mode == Mode::bypassedBlocks && juce::String (GetParam().name) != "VST3")
                continue;
            SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << block << ", " << names[(int) mode]);
            auto p = load (rate, block);
            ASSERT_NE (p, nullptr);
            juce::AudioProcessorParameter* model = nullptr;
            for (auto* parameter : p->getParameters())
                if (parameter->getName (64) == "Model")
                    model = parameter;
            ASSERT_NE (model, nullptr);
            ASSERT_NE (p->getBypassParameter(), nullptr);
            model->setValue (mode == Mode::modelOff ? 0.0f : 1.0f);
            p->getBypassParameter()->setValue (mode == Mode::bypassParameter ? 1.0f : 0.0f);

            // The LV2 host hands the switches over with the next block: silence first, so that the
            // glide into the selected path has ended before the impulse arrives.
            const int at = ((int) (0.05 * rate) / block + 1) * block + 100;
            const int n = at + (int) (0.02 * rate);
            std::vector<float> output;
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (int start = 0; start < n; start += block)
            {
                buffer.clear();
                if (at >= start && at < start + block)
                    buffer.setSample (0, at - start, 0.5f);
                if (mode == Mode::bypassedBlocks)
                    p->processBlockBypassed (buffer, midi);
                else
                    p->processBlock (buffer, midi);
                output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            }
            const auto peak =
                std::max_element (output.begin(), output.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_EQ (peak - output.begin() - at, p->getLatencySamples());
            EXPECT_GT (std::abs (*peak), 0.1f);
            outputs[mode] = std::move (output);
        }
        // Bypassed, either way, is the dry path itself; so is a fresh instance with the switch on,
        // since there is no model yet (the model's path at this latency: ReportedLatencyTest, and
        // the hosted bundles equal the processor run directly).
        EXPECT_EQ (firstDifference (outputs[Mode::bypassParameter], outputs[Mode::modelOff]), -1);
        if (outputs.count (Mode::bypassedBlocks) != 0)
        {
            EXPECT_EQ (firstDifference (outputs[Mode::bypassedBlocks], outputs[Mode::modelOff]), -1);
        }
        EXPECT_EQ (firstDifference (outputs[Mode::modelOn], outputs[Mode::modelOff]), -1);
    }
}

// The same samples as the processor run directly, with the host's block sizes on both sides.
TEST_P (PluginHost, OutputMatchesTheProcessorRunDirectly)
{
    const std::pair<double, int> settings[] = { { 44100.0, 64 },  { 44100.0, 4096 }, { 48000.0, 1 },
                                                { 48000.0, 333 }, { 96000.0, 4096 }, { 88200.0, 128 } };
    for (const auto& [rate, block] : settings)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << block);
        const auto input = testSignal (rate, 1.5);
        auto p = load (rate, block);
        ASSERT_NE (p, nullptr);
        const auto hosted = process (*p, input, block);
        const auto& direct = directRun (input, rate, block);
        EXPECT_GT (rms (direct.left.data(), direct.size()), 0.05) << "the reference carries signal";
        EXPECT_EQ (firstDifference (hosted.left, direct.left), -1);
        EXPECT_EQ (firstDifference (hosted.right, direct.right), -1);
    }
}

// NaN, infinities and denormals in a block: the output is finite once they have passed, at the
// level a clean input gives.
TEST_P (PluginHost, RecoversFromNonFiniteAndDenormalInput)
{
    const std::pair<double, int> settings[] = { { 44100.0, 64 }, { 48000.0, 1 }, { 96000.0, 4096 } };
    for (const auto& [rate, block] : settings)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << block);
        auto input = testSignal (rate, 2.0);
        const auto& clean = directRun (input, rate, block);
        const size_t hit = (size_t) (0.5 * rate);
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1.0e-40f,
                              -1.0e-42f,
                              std::numeric_limits<float>::denorm_min() };
        for (size_t i = 0; i < 96; ++i)
        {
            input.left[hit + i] = bad[i % std::size (bad)];
            input.right[hit + i] = bad[(i + 1) % std::size (bad)];
        }

        auto p = load (rate, block);
        ASSERT_NE (p, nullptr);
        const auto out = process (*p, input, block);

        // The model's impulse response is 1024 engine samples long: 0.1 s covers it at any rate.
        const auto settled = hit + (size_t) (0.1 * rate);
        const auto tail = out.size() - settled;
        EXPECT_TRUE (allFinite (out.left.data() + settled, tail));
        EXPECT_TRUE (allFinite (out.right.data() + settled, tail));
        const double level = rms (out.left.data() + settled, tail);
        const double cleanLevel = rms (clean.left.data() + settled, tail);
        EXPECT_NEAR (level, cleanLevel, 0.1 * cleanLevel);
    }
}

// Every parameter the host sees set away from its default, the state saved, restored into a new
// instance: the same output sample for sample.
TEST_P (PluginHost, StateRestoredIntoANewInstanceGivesTheSameOutput)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto a = load (rate, block);
    ASSERT_NE (a, nullptr);
    for (auto* parameter : a->getParameters())
        if (parameter != a->getBypassParameter())
            parameter->setValueNotifyingHost (std::fmod (parameter->getDefaultValue() + 0.37f, 1.0f));

    // An LV2 host hands parameter changes to the plug-in with the next block, and drive and detail
    // are re-selected on the message thread: a silent block (it leaves every filter state at zero),
    // then the message loop, before the state is saved and before anything is compared.
    const Stereo silence { std::vector<float> ((size_t) block), std::vector<float> ((size_t) block) };
    auto settle = [&] (juce::AudioProcessor& p)
    {
        process (p, silence, block);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    };
    settle (*a);

    juce::MemoryBlock state;
    a->getStateInformation (state);

    auto b = load (rate, block);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (state.getData(), (int) state.getSize());
    settle (*b);

    ASSERT_EQ (a->getParameters().size(), b->getParameters().size());
    // The output is the check: with no model computed the plug-in moves drive and detail back to
    // the installed model's, and the framework's LV2 host keeps its own copy of each value.
    const auto input = testSignal (rate, 1.0);
    EXPECT_EQ (firstDifference (process (*b, input, block).left, process (*a, input, block).left), -1);
}

// A model computed as the app computes one, its state restored into a new hosted instance: the
// instance plays what the instance that computed it plays, sample for sample, model on. The state
// goes in as a host hands it over, in the format's own container (a fresh hosted instance's state
// with our blob replaced). Both start from rest (a new model resets the filters the capture left
// running): the input leads with a second of silence, which both must play as silence. After the
// first silent block the message loop runs: an LV2 host hands the restored values over with a block.
Stereo silenceThenTestSignal (double rate, int block)
{
    const auto lead = (size_t) block * (size_t) std::ceil (rate / block);
    const auto signal = testSignal (rate, 1.5);
    Stereo input { std::vector<float> (lead), std::vector<float> (lead) };
    input.left.insert (input.left.end(), signal.left.begin(), signal.left.end());
    input.right.insert (input.right.end(), signal.right.begin(), signal.right.end());
    return input;
}

// `input` through a hosted instance given `ours` as a host hands a state over: our blob in the
// format's own container, then a first block, the message loop (an LV2 host hands the restored
// values over with a block) and the rest.
Stereo restoredAndProcessed (juce::AudioPluginInstance& p, const juce::String& format, const juce::MemoryBlock& ours,
                             const Stereo& input, int block)
{
    juce::MemoryBlock container;
    p.getStateInformation (container);
    const auto restored = withOurBlob (format, container, ours);
    p.setStateInformation (restored.getData(), (int) restored.getSize());
    const Stereo first = process (p,
                                  { std::vector<float> (input.left.begin(), input.left.begin() + block),
                                    std::vector<float> (input.right.begin(), input.right.begin() + block) },
                                  block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const Stereo rest { std::vector<float> (input.left.begin() + block, input.left.end()),
                        std::vector<float> (input.right.begin() + block, input.right.end()) };
    Stereo hosted = process (p, rest, block);
    hosted.left.insert (hosted.left.begin(), first.left.begin(), first.left.end());
    hosted.right.insert (hosted.right.begin(), first.right.begin(), first.right.end());
    return hosted;
}

TEST_P (PluginHost, ComputedModelRestoredIntoANewInstanceGivesTheOriginalsOutput)
{
    const std::pair<double, int> settings[] = { { 48000.0, 256 }, { 44100.0, 64 } };
    for (const auto& [rate, block] : settings)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << block);
        const auto input = silenceThenTestSignal (rate, block);
        const auto& original = computedModelRun (input, rate, block);
        constexpr size_t modelState = 100000; // with a model's grid a state is about 2 MB, without one under 100 bytes
        ASSERT_GT (original.state.getSize(), modelState);

        auto p = load (rate, block);
        ASSERT_NE (p, nullptr);
        juce::MemoryBlock container;
        p->getStateInformation (container);
        ASSERT_EQ (std::string_view (static_cast<const char*> (ourBlob (GetParam().name, container).getData()), 8), "CTbxTone")
            << "our blob found in the hosted state";
        ASSERT_EQ (ourBlob (GetParam().name, withOurBlob (GetParam().name, container, original.state)), original.state);
        const Stereo hosted = restoredAndProcessed (*p, GetParam().name, original.state, input, block);

        const auto lead = input.size() - (size_t) (1.5 * rate);
        EXPECT_EQ (rms (hosted.left.data(), lead), 0.0) << "a restored instance starts at rest";
        EXPECT_EQ (rms (original.output.left.data(), lead), 0.0) << "so does the computing one with its new model";
        auto peakDifference = [&] (const std::vector<float>& a, const std::vector<float>& b)
        {
            double peak = 0.0;
            for (size_t i = 0; i < a.size(); ++i)
                peak = std::max (peak, std::abs ((double) a[i] - (double) b[i]));
            return peak;
        };
        EXPECT_EQ (firstDifference (hosted.left, original.output.left), -1)
            << "largest difference " << peakDifference (hosted.left, original.output.left) << ", output RMS "
            << rms (original.output.left.data() + lead, input.size() - lead);
        EXPECT_EQ (firstDifference (hosted.right, original.output.right), -1)
            << "largest difference " << peakDifference (hosted.right, original.output.right);

        // The model is on: a fresh instance plays something else.
        const auto& fresh = directRun (input, rate, block);
        std::vector<float> difference (input.size() - lead);
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = original.output.left[lead + i] - fresh.left[lead + i];
        EXPECT_GT (rms (difference.data(), difference.size()), 0.1 * rms (fresh.left.data() + lead, difference.size()));
    }
}

// A model file loaded into the instance (exported from a computed model and loaded back, the Input
// trim at +9 dB), its state restored into a new hosted instance: the instance plays the loaded file
// at that trim, sample for sample as the instance that loaded it.
TEST_P (PluginHost, LoadedModelFileRestoredIntoANewInstanceGivesTheOriginalsOutput)
{
    const double rate = 48000.0;
    const int block = 256;
    const auto input = silenceThenTestSignal (rate, block);
    const auto& computed = computedModelRun (input, rate, block);

    const juce::TemporaryFile computedState, loadedState;
    ASSERT_TRUE (computedState.getFile().replaceWithData (computed.state.getData(), computed.state.getSize()));
    const Stereo original =
        directRunWith (input, rate, block,
                       { "--loaded-file", computedState.getFile().getFullPathName(), loadedState.getFile().getFullPathName() });
    juce::MemoryBlock state;
    ASSERT_TRUE (loadedState.getFile().loadFileAsData (state));
    constexpr size_t withoutGrid = 100000; // a loaded file has no grid: its state is about 16 kB
    EXPECT_LT (state.getSize(), withoutGrid);

    auto p = load (rate, block);
    ASSERT_NE (p, nullptr);
    const Stereo hosted = restoredAndProcessed (*p, GetParam().name, state, input, block);

    EXPECT_EQ (firstDifference (hosted.left, original.left), -1);
    EXPECT_EQ (firstDifference (hosted.right, original.right), -1);

    // What it plays is the loaded file: neither the computed model it came from (no trim there) nor
    // the dry input of an instance with nothing loaded.
    const auto lead = input.size() - (size_t) (1.5 * rate);
    const auto& fresh = directRun (input, rate, block);
    const double level = rms (original.left.data() + lead, input.size() - lead);
    for (const auto* other : { &computed.output.left, &fresh.left })
    {
        std::vector<float> difference (input.size() - lead);
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = original.left[lead + i] - (*other)[lead + i];
        EXPECT_GT (rms (difference.data(), difference.size()), 0.1 * level);
    }
}

// Drive and Detail automated over 10 s, a new point before every block, with a computed model: the
// hosted bundle plays what the processor run directly plays with the same values at the same
// blocks, sample for sample, and a second fresh instance renders the same again. A value that
// reached the model late, or by a message-thread hop, would show as a difference.
TEST_P (PluginHost, AutomatedDriveAndDetailFollowTheBlocksAndRepeat)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto input = testSignal (rate, 10.0);
    const auto& model = computedModelRun (silenceThenTestSignal (rate, block), rate, block);

    const juce::TemporaryFile stateFile;
    ASSERT_TRUE (stateFile.getFile().replaceWithData (model.state.getData(), model.state.getSize()));
    const std::vector<float> direct =
        directRunWith (input, rate, block, { "--automated", stateFile.getFile().getFullPathName() }).left;

    auto render = [&] (bool automate)
    {
        auto p = load (rate, block);
        if (p == nullptr)
            return std::vector<float>();
        // The hosted formats list the parameters in orders of their own.
        juce::AudioProcessorParameter *drive = nullptr, *detail = nullptr;
        for (auto* parameter : p->getParameters())
        {
            if (parameter->getName (32) == "Drive")
                drive = parameter;
            if (parameter->getName (32) == "Detail")
                detail = parameter;
        }
        if (drive == nullptr || detail == nullptr)
        {
            ADD_FAILURE() << "no Drive or Detail parameter";
            return std::vector<float>();
        }
        juce::MemoryBlock container;
        p->getStateInformation (container);
        const auto restored = withOurBlob (GetParam().name, container, model.state);
        p->setStateInformation (restored.getData(), (int) restored.getSize());

        std::vector<float> left (input.size());
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const long blocks = (long) ((input.size() + block - 1) / block);
        for (size_t start = 0; start < input.size(); start += (size_t) block)
        {
            if (automate)
            {
                const AutomatedPoint point = automatedPoint ((long) (start / block), blocks);
                drive->setValue (point.drive);
                detail->setValue (point.detail);
            }
            const int len = (int) std::min ((size_t) block, input.size() - start);
            buffer.setSize (2, len, false, false, true);
            buffer.copyFrom (0, 0, input.left.data() + start, len);
            buffer.copyFrom (1, 0, input.right.data() + start, len);
            midi.clear();
            p->processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + len, left.data() + start);
        }
        return left;
    };
    const auto first = render (true);
    const auto second = render (true);
    ASSERT_EQ (first.size(), input.size());
    EXPECT_GT (rms (direct.data(), direct.size()), 0.01) << "the reference carries signal";
    EXPECT_EQ (firstDifference (first, direct), -1) << "hosted against direct";
    EXPECT_EQ (firstDifference (second, first), -1) << "two renders of the same automation";

    // The automation is heard: the restored values alone play something else.
    const auto still = render (false);
    ASSERT_EQ (still.size(), input.size());
    std::vector<float> difference (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        difference[i] = direct[i] - still[i];
    EXPECT_GT (rms (difference.data(), difference.size()), 0.1 * rms (direct.data(), direct.size()));
}

// Blobs that are not this plug-in's state are refused whole: the instance goes on exactly as a
// fresh one, sample for sample. The good state they are cut from is not a fresh one's, so that a
// damaged copy accepted in part would show. Damage to our blob is put back into the format's
// container, so that it reaches our reader (the host's own checks would stop a damaged container,
// and cutting the VST3 container's last byte only takes its terminating NUL).
TEST_P (PluginHost, BadStateBlobsLeaveTheInstanceWorking)
{
    constexpr double rate = 44100.0;
    constexpr int block = 64;
    const Stereo silence { std::vector<float> ((size_t) block), std::vector<float> ((size_t) block) };
    const auto& model = computedModelRun (silenceThenTestSignal (rate, block), rate, block).state;
    juce::MemoryBlock good, freshState;
    {
        // A model and changed values: a fresh instance plays the input dry, whatever its values.
        auto a = load (rate, block);
        ASSERT_NE (a, nullptr);
        a->getStateInformation (freshState);
        const auto withModel = withOurBlob (GetParam().name, freshState, model);
        a->setStateInformation (withModel.getData(), (int) withModel.getSize());
        for (auto* parameter : a->getParameters())
            if (parameter != a->getBypassParameter() && parameter->getName (32) != "Model")
                parameter->setValueNotifyingHost (std::fmod (parameter->getDefaultValue() + 0.37f, 1.0f));
        // An LV2 host hands the changes over with the next block.
        process (*a, silence, block);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        a->getStateInformation (good);
    }
    ASSERT_NE (good, freshState) << "the good state holds the changed parameters";

    juce::MemoryBlock random (5000);
    juce::Random generator (7);
    generator.fillBitsRandomly (random.getData(), random.getSize());
    juce::MemoryBlock otherPlugin;
    juce::AudioProcessor::copyXmlToBinary (
        *juce::parseXML ("<OtherPlugin version=\"3\"><PARAM id=\"gain\" value=\"0.5\"/></OtherPlugin>"), otherPlugin);

    const juce::String formatName = GetParam().name;
    const auto ours = ourBlob (formatName, good);
    auto wrapped = [&] (const void* data, size_t size) { return withOurBlob (formatName, good, juce::MemoryBlock (data, size)); };
    auto flipped = [&] (juce::MemoryBlock blob, size_t at)
    {
        static_cast<uint8_t*> (blob.getData())[at] ^= 0x10;
        return wrapped (blob.getData(), blob.getSize());
    };

    struct Blob
    {
        const char* name;
        juce::MemoryBlock data;
    };
    const Blob blobs[] = {
        { "empty", {} },
        { "one byte", juce::MemoryBlock (1, true) },
        { "first half of a good state", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "our blob in the good state less its last byte", wrapped (ours.getData(), ours.getSize() - 1) },
        { "our blob in the good state with a byte of its payload flipped", flipped (ours, ours.getSize() - 3) },
        { "our blob in the good state with its header's payload size changed", flipped (ours, 21) },
        { "a model's state less its last byte", wrapped (model.getData(), model.getSize() - 1) },
        { "a model's state cut in its grid", wrapped (model.getData(), model.getSize() / 2) },
        { "a model's state with a byte of its grid flipped", flipped (model, model.getSize() / 2) },
        { "random bytes", random },
        { "random bytes in the container", wrapped (random.getData(), random.getSize()) },
        { "another plug-in's state", otherPlugin },
    };

    const auto input = testSignal (rate, 1.0);
    const auto& fresh = directRun (input, rate, block);
    {
        SCOPED_TRACE ("the good state itself, put back together");
        auto p = load (rate, block);
        ASSERT_NE (p, nullptr);
        const auto rewrapped = wrapped (ours.getData(), ours.getSize());
        p->setStateInformation (rewrapped.getData(), (int) rewrapped.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_NE (firstDifference (process (*p, input, block).left, fresh.left), -1) << "the check can see a restored state";
    }
    for (const auto& blob : blobs)
    {
        SCOPED_TRACE (blob.name);
        auto p = load (rate, block);
        ASSERT_NE (p, nullptr);
        p->setStateInformation (blob.data.getData(), (int) blob.data.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        const auto out = process (*p, input, block);
        EXPECT_EQ (firstDifference (out.left, fresh.left), -1);
    }
}

// The editor opened in a window and closed again, three times, while another thread runs audio
// through the instance: audio keeps flowing and stays finite, and closing does not hang.
TEST_P (PluginHost, EditorOpensAndClosesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    constexpr double rate = 48000.0;
    constexpr int block = 128;
    auto p = load (rate, block);
    ASSERT_NE (p, nullptr);

    std::atomic<bool> stop { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
        const auto input = testSignal (rate, 1.0);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (size_t start = 0; ! stop; start = (start + (size_t) block) % (input.size() - (size_t) block))
        {
            buffer.copyFrom (0, 0, input.left.data() + start, block);
            buffer.copyFrom (1, 0, input.right.data() + start, block);
            p->processBlock (buffer, midi);
            if (! allFinite (buffer.getReadPointer (0), (size_t) block))
                finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        editor->setOpaque (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);

        const int before = blocks;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
        EXPECT_TRUE (editor->isShowing());
        EXPECT_GT (blocks - before, 20) << "audio runs while the editor is open";

        // A hang detector, not a speed goal: the close time is printed for the record.
        const auto start = std::chrono::steady_clock::now();
        editor.reset();
        const double closing = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        std::printf ("%s editor closed in %.1f ms\n", GetParam().name, closing * 1000.0);
        EXPECT_LT (closing, 5.0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    const int before = blocks;
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_GT (blocks - before, 20) << "audio goes on after the editor closed";
    stop = true;
    audio.join();
    EXPECT_TRUE (finite);
}

// A model computed while the editor is closed and a new one opened, with audio running throughout.
// In the editor (at the screen's top left, driven with xdotool as a user drives it) a track is
// imported and six seconds of playing recorded; Stop Recording starts the computation, and the
// editor is closed as soon as the record button shows Cancel Training on red. The state taken
// right after the close, still without a model, proves the computation was running through it.
// Then the model must arrive in the state and change the output, and no close may hang.
TEST_P (PluginHost, EditorClosesAndReopensWhileAModelIsComputed)
{
    using namespace hostDriving;
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr size_t modelState = 100000; // with a model's grid a state is about 2 MB, without one under 100 bytes
    auto p = load (rate, block);
    ASSERT_NE (p, nullptr);
    const auto probe = testSignal (rate, 1.0);
    const auto dry = process (*p, probe, block);
    juce::MemoryBlock state;
    p->getStateInformation (state);
    ASSERT_LT (state.getSize(), modelState);

    const juce::TemporaryFile track (".wav");
    ASSERT_TRUE (writeTrack (track.getFile(), 25.0));
    auto editor = openEditor (*p);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (importTrack (track.getFile()));
    pump (1000); // the record button follows the engine's new track on the editor's timer

    auto closeTimed = [&]
    {
        const auto start = std::chrono::steady_clock::now();
        editor.reset();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    AudioFeed audio (*p, testSignal (rate, 5.0), rate, block);
    ASSERT_TRUE (xdotool ({ "mousemove", "530", "248", "click", "1" }));
    ASSERT_TRUE (recordButtonShows (recordingGreen, 15000)) << "Start Recording starts a capture";
    const int recordingFrom = audio.blocks();
    constexpr int playingBlocks = (int) (6.0 * rate / block);
    for (int waited = 0; audio.blocks() - recordingFrom < playingBlocks && waited < 60000; waited += 20)
        pump (20);
    ASSERT_GE (audio.blocks() - recordingFrom, playingBlocks) << "audio runs while recording";

    ASSERT_TRUE (xdotool ({ "mousemove", "530", "248", "click", "1" }));
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE (recordButtonShows (trainingRed, 15000)) << "Stop Recording starts the computation";
    const double firstClose = closeTimed();
    p->getStateInformation (state);
    EXPECT_LT (state.getSize(), modelState) << "the computation had ended before the editor closed";

    const int closedFrom = audio.blocks();
    pump (500);
    EXPECT_GT (audio.blocks() - closedFrom, 20) << "audio goes on with the editor closed";
    editor = openEditor (*p);
    ASSERT_NE (editor, nullptr);
    const bool stillComputing = screenPixel (449, 262) == trainingRed;
    const double secondClose = closeTimed();

    double computed = 0.0;
    for (int waited = 0; waited < 180000; waited += 200)
    {
        pump (200);
        p->getStateInformation (state);
        computed = std::chrono::duration<double> (std::chrono::steady_clock::now() - stopped).count();
        if (state.getSize() > modelState)
            break;
    }
    std::printf ("%s editor closed in %.1f ms while the model was computed, reopened and closed in %.1f ms (%s); the model "
                 "came %.1f s after Stop Recording, its state %zu bytes\n",
                 GetParam().name, firstClose * 1000.0, secondClose * 1000.0,
                 stillComputing ? "still computing" : "computed by then", computed, state.getSize());
    EXPECT_GT (state.getSize(), modelState) << "the computation installs its model";
    // Sanity bounds against a hang, not speed goals.
    EXPECT_LT (firstClose, 1.0);
    EXPECT_LT (secondClose, 1.0);

    const int before = audio.blocks();
    pump (300);
    EXPECT_GT (audio.blocks() - before, 20) << "audio goes on after the computation";
    audio.stop();
    EXPECT_TRUE (audio.outputFinite());

    // Past the first 0.2 s, where the filters' states from the feed fade.
    const auto wet = process (*p, probe, block);
    const size_t settled = (size_t) (0.2 * rate);
    std::vector<float> difference (probe.size() - settled);
    for (size_t i = 0; i < difference.size(); ++i)
        difference[i] = wet.left[settled + i] - dry.left[settled + i];
    EXPECT_GT (rms (difference.data(), difference.size()), 0.1 * rms (dry.left.data() + settled, difference.size()))
        << "the model changes the output";
}

// Many instances, one after another, each created, played, saved, restored and deleted, as a
// session that opens and closes many tracks does to a plug-in; the sanitizer stage of the test run
// hosts the bundles built with AddressSanitizer and with ThreadSanitizer through this. While a
// thread plays each instance as a host's audio callback does, the message thread changes its
// values, saves its state and restores an earlier instance's (every tenth time a computed model's,
// which sets its worker reloading the model's track). Every twentieth instance is deleted right
// after that restore, its worker still busy; with a display every twenty-fifth opens and closes its
// editor, every other time while its worker reloads the track, and then starts a capture in it and
// is given the model's state again while it captures. TIMBRIX_HOST_LIFETIMES sets the number of
// instances (500 by default).
TEST_P (PluginHost, ManyLifetimes)
{
    const int lifetimes = juce::SystemStats::getEnvironmentVariable ("TIMBRIX_HOST_LIFETIMES", "500").getIntValue();
    const bool display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    const std::pair<double, int> settings[] = { { 48000.0, 256 }, { 44100.0, 64 } };
    // The model is computed by the processor run directly, for the first setting; its state plays at
    // either rate.
    const auto& model =
        computedModelRun (silenceThenTestSignal (settings[0].first, settings[0].second), settings[0].first, settings[0].second)
            .state;
    constexpr size_t modelState = 100000; // with a model's grid a state is about 2 MB, without one under 100 bytes
    const juce::String formatName = GetParam().name;
    const auto input = testSignal (settings[0].first, 0.5);
    juce::Random random (11);
    juce::MemoryBlock previous;
    int modelsRestored = 0, deletedBusy = 0, editors = 0, captures = 0;
    const auto start = std::chrono::steady_clock::now();

    for (int lifetime = 0; lifetime < lifetimes; ++lifetime)
    {
        SCOPED_TRACE (testing::Message() << "instance " << lifetime);
        const auto [rate, block] = settings[lifetime % 2];
        auto p = load (rate, block);
        ASSERT_NE (p, nullptr);

        // A few blocks on the message thread first, as a host that renders before it plays.
        const Stereo first { std::vector<float> (input.left.begin(), input.left.begin() + 4 * block),
                             std::vector<float> (input.right.begin(), input.right.begin() + 4 * block) };
        const auto out = process (*p, first, block);
        ASSERT_TRUE (allFinite (out.left.data(), out.size()));

        std::atomic<bool> stop { false }, finite { true };
        std::atomic<int> blocks { 0 };
        std::thread audio (
            [&, block = block]
            {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (size_t at = 0; ! stop; at = (at + (size_t) block) % (input.size() - (size_t) block))
            {
                buffer.copyFrom (0, 0, input.left.data() + at, block);
                buffer.copyFrom (1, 0, input.right.data() + at, block);
                p->processBlock (buffer, midi);
                if (! allFinite (buffer.getReadPointer (0), (size_t) block))
                    finite = false;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
        auto waitForBlocks = [&] (int count)
        {
            const int from = blocks;
            for (int waited = 0; blocks - from < count && waited < 20000; ++waited)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return blocks - from >= count;
        };
        auto stopAudio = [&]
        {
            stop = true;
            audio.join();
        };

        for (auto* parameter : p->getParameters())
            if (parameter != p->getBypassParameter() && random.nextInt (3) == 0)
                parameter->setValueNotifyingHost (random.nextFloat());
        EXPECT_TRUE (waitForBlocks (2)) << "audio runs";

        juce::MemoryBlock state;
        p->getStateInformation (state);
        ASSERT_EQ (std::string_view (static_cast<const char*> (ourBlob (formatName, state).getData()), 8), "CTbxTone");

        const bool withModel = lifetime % 10 == 5;
        if (withModel)
        {
            const auto restored = withOurBlob (formatName, state, model);
            p->setStateInformation (restored.getData(), (int) restored.getSize());
            ++modelsRestored;
            if (lifetime % 20 == 5)
            {
                // Deleted with the track's reload posted to its worker, at any point of it.
                std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (41)));
                stopAudio();
                p.reset();
                ++deletedBusy;
                continue;
            }
        }
        else if (! previous.isEmpty())
        {
            // The state an earlier instance saved, mostly at the other rate.
            p->setStateInformation (previous.getData(), (int) previous.getSize());
        }

        if (display && lifetime % 50 == 15)
        {
            // Start Recording once the model's track is back, then the state again while the capture
            // runs; the instance is deleted with its capture running. Expectations only: an assertion
            // would leave the audio thread running.
            auto editor = hostDriving::openEditor (*p);
            EXPECT_NE (editor, nullptr);
            bool capturing = false;
            for (int attempt = 0; attempt < 15 && editor != nullptr && ! capturing; ++attempt)
                capturing = hostDriving::xdotool ({ "mousemove", "530", "248", "click", "1" })
                            && hostDriving::recordButtonShows (hostDriving::recordingGreen, 2000);
            EXPECT_TRUE (capturing) << "Start Recording starts a capture";
            const auto restored = withOurBlob (formatName, state, model);
            p->setStateInformation (restored.getData(), (int) restored.getSize());
            editor.reset();
            ++editors;
            captures += capturing ? 1 : 0;
        }
        else if (display && lifetime % 25 == 15)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            editor.reset();
            ++editors;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        EXPECT_TRUE (waitForBlocks (2)) << "audio goes on after the restore";
        p->getStateInformation (state);
        if (withModel)
            EXPECT_GT (state.getSize(), modelState) << "the restored model is in the state";
        else
            previous = state;
        // The host's deletion comes at any moment after the restore: its worker may still be busy.
        std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (41)));
        stopAudio();
        EXPECT_TRUE (finite);
        p.reset();
    }
    std::printf ("%s: %d instances (%d with a computed model restored, %d of them deleted while their worker reloaded its "
                 "track, %d with the editor opened, %d given a state again while they captured) in %.1f s\n",
                 formatName.toRawUTF8(), lifetimes, modelsRestored, deletedBusy, editors, captures,
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
}

INSTANTIATE_TEST_SUITE_P (Bundles, PluginHost, testing::ValuesIn (formats),
                          [] (const testing::TestParamInfo<Format>& param) { return std::string (param.param.name); });

// Without a window manager some X requests fail harmlessly; the framework installs its own handler
// only inside an application. (Xlib's declaration, without its header's macros.)
int ignoreXErrors (void*, void*)
{
    return 0;
}
} // namespace

extern "C" int (*XSetErrorHandler (int (*handler) (void*, void*))) (void*, void*);

int runProgram (int argc, char** argv)
{
    // The sanitizer stage preloads a sanitizer's runtime for the instrumented bundles this process
    // hosts; the programs it starts (the processor run directly, xdotool) are not instrumented.
    unsetenv ("LD_PRELOAD");
    XSetErrorHandler (ignoreXErrors);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (const int status = runHostFigures (argc, argv); status >= 0)
        return status;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace timbrix

int main (int argc, char** argv)
{
    return timbrix::runProgram (argc, argv);
}
