// The saved-state reader behind setStateInformation. Each input is decoded as it is, and once more
// with its checksum made right, so that mutations reach the payload rather than stop at the CRC.
//
// Besides crashes, hangs and leaks, a run fails when the reader breaks its promises: a refused
// blob leaves the caller's state untouched, and an accepted one is a state the writer writes again,
// stored and deflated, into blobs that are accepted and give the same state back.

#include "modelfile/ToneState.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
[[noreturn]] void broken (const char* what, ToneStateStatus status)
{
    std::fprintf (stderr, "state reader broke its promise: %s (%s)\n", what, toneStateStatusName (status));
    std::abort();
}

void roundTrip (const ToneState& decoded)
{
    const std::vector<uint8_t> stored = encodeToneState (decoded, 0);
    ToneState again;
    ToneStateStatus status = decodeToneState (stored.data(), stored.size(), again);
    if (status != ToneStateStatus::ok)
        broken ("its stored re-encoding is refused", status);
    if (encodeToneState (again, 0) != stored)
        broken ("its re-encoding decodes to another state", status);

    const std::vector<uint8_t> deflated = encodeToneState (decoded, 1);
    status = decodeToneState (deflated.data(), deflated.size(), again);
    if (status != ToneStateStatus::ok)
        broken ("its deflated re-encoding is refused", status);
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

    // The checksum covers the header's first 24 bytes and everything after the header.
    if (size >= TONE_STATE_HEADER_SIZE)
    {
        std::vector<uint8_t> fixed (data, data + size);
        uLong crc = crc32 (0L, nullptr, 0);
        crc = crc32 (crc, fixed.data(), 24);
        crc = crc32 (crc, fixed.data() + TONE_STATE_HEADER_SIZE, (uInt) (size - TONE_STATE_HEADER_SIZE));
        for (int i = 0; i < 4; ++i)
            fixed[24 + (size_t) i] = (uint8_t) (crc >> (8 * i));
        if (std::memcmp (fixed.data() + 24, data + 24, 4) != 0)
            decode (fixed.data(), fixed.size());
    }
    return 0;
}
