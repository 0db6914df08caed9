// inspect: checks a model file and prints its chunks.

#include "Commands.h"
#include "Json.h"

#include "modelfile/ModelFile.h"

#include <cstdio>
#include <optional>

namespace timbrix
{
namespace
{
// The file's contents, or nothing after saying on stderr why it is not a model file.
std::optional<ModelFileContents> readModelFile (const std::string& name)
{
    const juce::File file = fileArgument (name);
    if (! file.existsAsFile())
    {
        std::fprintf (stderr, "timbrix: %s: %s\n", name.c_str(), file.exists() ? "not a regular file" : "no such file");
        return std::nullopt;
    }
    // The size is checked before anything is loaded, so a file of the wrong length is rejected
    // without reading it.
    if (file.getSize() != (juce::int64) MODEL_FILE_SIZE)
    {
        std::fprintf (stderr, "timbrix: %s is not a model file: size is %lld bytes, a model file has %zu\n", name.c_str(),
                      (long long) file.getSize(), MODEL_FILE_SIZE);
        return std::nullopt;
    }

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        std::fprintf (stderr, "timbrix: %s could not be read\n", name.c_str());
        return std::nullopt;
    }
    // The parser sees the whole buffer; on failure it leaves valid false and puts the reason in
    // error.
    ModelFileContents model = parseModelFile (static_cast<const uint8_t*> (data.getData()), data.getSize());
    if (! model.valid)
    {
        std::fprintf (stderr, "timbrix: %s is not a model file: %s\n", name.c_str(), model.error.c_str());
        return std::nullopt;
    }
    return model;
}

void printChunks (const std::string& name, const ModelFileContents& model)
{
    std::printf ("%s: model file, %zu bytes\n", name.c_str(), model.size);
    for (size_t i = 0; i < model.chunks.size(); ++i)
    {
        // The first chunk is printed flush left and every later one is indented two spaces.
        const std::string label = (i == 0 ? "" : "  ") + model.chunks[i].name;
        // The label is padded to 12 columns so that the lengths line up.
        std::printf ("%-12s %5d bytes\n", label.c_str(), model.chunks[i].length);
    }
    // Going through jsonNumber, a non-finite nlmix prints as null here too.
    std::printf ("nlmix %s\n", jsonNumber (model.nlmix).c_str());
}

std::string jsonArray (const std::vector<float>& values)
{
    std::string json = "[";
    // A separator goes before every value but the first, so {1, 2} gives "[1, 2]" and an empty
    // vector gives "[]".
    for (size_t i = 0; i < values.size(); ++i)
        json += (i == 0 ? "" : ", ") + jsonNumber (values[i]);
    return json + "]";
}

void printJson (const ModelFileContents& model)
{
    // Chunk names go through jsonString, so quotes or control characters in a name cannot break
    // the object.
    std::string json = "{\"size\": " + std::to_string (model.size) + ", \"chunks\": [";
    for (size_t i = 0; i < model.chunks.size(); ++i)
        json += (i == 0 ? "" : ", ") + std::string ("{\"name\": ") + jsonString (model.chunks[i].name)
                + ", \"length\": " + std::to_string (model.chunks[i].length) + "}";
    json += "], \"G1\": " + jsonArray (model.g1) + ", \"G2\": " + jsonArray (model.g2);
    json += ", \"nlmix\": " + jsonNumber (model.nlmix) + "}\n";
    // The object is built in memory and written in one call, ending in a newline.
    std::fputs (json.c_str(), stdout);
}
} // namespace

// Expects the model file's name in positional[0]; with --json, prints the chunks plus the G1 and
// G2 values, otherwise the chunk layout and nlmix.
int runInspect (const Options& o)
{
    // On failure readModelFile has already told stderr why, so only the status is left to return.
    const std::optional<ModelFileContents> model = readModelFile (o.positional[0]);
    if (! model)
        return 1;
    if (o.json)
        printJson (*model);
    else
        printChunks (o.positional[0], *model);
    return 0;
}

} // namespace timbrix
