// The saved-state reader behind setStateInformation. Each input is decoded as it is, and once more
// with its checksum made right, so that mutations reach the payload rather than stop at the CRC.
//
// Besides crashes, hangs and leaks, a run fails when the reader breaks its promises: a refused
// blob leaves the caller's state untouched, and an accepted one is a state the writer writes again
// into a blob that is accepted and gives the same state back.

#include "modelfile/ToneState.h"

#include <juce_core/juce_core.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace timbrix
{
namespace
{
[[noreturn]] void broken (const char* what, ToneStateStatus status)
{
    std::fprintf (stderr, "state reader broke its promise: %s (%s)\n", what, toneStateStatusName (status));
    std::abort();
}

// Once, at the level an instance saves with: with a grid, a run takes about 0.2 s of CPU in this
// instrumented build.
void roundTrip (const ToneState& decoded)
{
    const std::vector<uint8_t> blob = encodeToneState (decoded);
    ToneState again;
    const ToneStateStatus status = decodeToneState (blob.data(), blob.size(), again);
    if (status != ToneStateStatus::ok)
        broken ("its re-encoding is refused", status);
    if (encodeToneState (again) != blob)
        broken ("its re-encoding decodes to another state", status);
}

void decode (const uint8_t* data, size_t size)
{
    // A state the caller already holds, to see that a refusal leaves it as it was.
    ToneState state;
    state.drive = 2.5f;
    state.trackPath = "/untouched.wav";
    state.regionEnd = 777;

    const ToneStateStatus status = decodeToneState (data, size, state);
    if (status == ToneStateStatus::ok)
        roundTrip (state);
    else if (! juce::exactlyEqual (state.drive, 2.5f) || state.trackPath != "/untouched.wav" || state.regionEnd != 777
             || state.grid != nullptr)
        broken ("a refused blob changed the caller's state", status);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    decode (data, size);

    // The checksum is the header's last field and covers the rest of the header and the payload.
    constexpr size_t at = TONE_STATE_HEADER_SIZE - 4;
    if (size >= TONE_STATE_HEADER_SIZE)
    {
        std::vector<uint8_t> fixed (data, data + size);
        uLong crc = crc32 (0L, nullptr, 0);
        crc = crc32 (crc, fixed.data(), (uInt) at);
        crc = crc32 (crc, fixed.data() + TONE_STATE_HEADER_SIZE, (uInt) (size - TONE_STATE_HEADER_SIZE));
        for (size_t i = 0; i < 4; ++i)
            fixed[at + i] = (uint8_t) (crc >> (8 * i));
        if (std::memcmp (fixed.data() + at, data + at, 4) != 0)
            decode (fixed.data(), fixed.size());
    }
    return 0;
}

} // namespace timbrix
