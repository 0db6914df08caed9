#pragma once

namespace timbrix
{
// The one place that asks the processor which instruction sets it runs. A kernel compiled in several
// variants (TIMBRIX_TARGET_AVX2 and the others of SimdLanes.h, and the baseline) asks
// widestInstructionSet() and calls its variant by hand. Not ifunc-based target clones: the dynamic
// loader runs their resolvers before ThreadSanitizer's runtime is up, and the instrumented resolvers
// crash there.

// Ordered: a processor that runs one set runs every set before it.
enum class InstructionSet
{
    baseline,
    avx2,
    avx512
};

// Detected once, before main, so the audio thread only ever reads the answer.
InstructionSet widestInstructionSet() noexcept;

} // namespace timbrix
