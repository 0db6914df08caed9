/*
 * Detects once whether the processor runs AVX-512F or AVX2, and caches the widest set in a
 * function-local static.
 */
#include "engine/CpuFeatures.h"

namespace timbrix
{
namespace
{
InstructionSet detectWidestInstructionSet() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        return InstructionSet::avx512;
    if (__builtin_cpu_supports ("avx2"))
        return InstructionSet::avx2;
    return InstructionSet::baseline;
}
} // namespace

InstructionSet widestInstructionSet() noexcept
{
    static const InstructionSet widest = detectWidestInstructionSet();
    return widest;
}

namespace
{
// Forces the detection during static initialisation, so every later call only reads the cached
// value.
[[maybe_unused]] const InstructionSet detectedBeforeMain = widestInstructionSet();
} // namespace

} // namespace timbrix
