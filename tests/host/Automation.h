// The automation both sides of the hosted-versus-direct comparison apply: Drive and Detail set
// before every block, as a host's automation lane hands them over, ramping across the whole run
// (Detail falling while Drive rises), so that every block plays a point of the grid of its own.

#pragma once

#include <utility>

namespace timbrix
{
struct AutomatedPoint
{
    float drive, detail;
};

inline AutomatedPoint automatedPoint (long blockIndex, long blockCount)
{
    const float x = blockCount > 1 ? (float) blockIndex / (float) (blockCount - 1) : 0.0f;
    return { 0.05f + 0.9f * x, 0.9f - 0.8f * x };
}

// The parameters' indices in the order the processor adds them.
constexpr int automatedDriveIndex = 2;
constexpr int automatedDetailIndex = 3;
constexpr int loadedFileTrimIndex = 7; // "Input"

} // namespace timbrix
