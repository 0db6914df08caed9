/*
 * Rotates three slots by swapping the middle index: publish hands over the written back slot,
 * flagged fresh, and takes the old spare; acquire swaps its front slot in only while the flag is
 * set.
 */
#include "engine/ModelExchange.h"

namespace timbrix
{
ModelExchange::ModelExchange() = default;

void ModelExchange::publish() noexcept
{
    const uint32_t previous = middle.exchange (backIndex | freshBit, std::memory_order_acq_rel);
    backIndex = previous & ~freshBit;
}

const ModelSnapshot& ModelExchange::acquire (bool& changed) noexcept
{
    changed = false;
    if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
    {
        const uint32_t previous = middle.exchange (frontIndex, std::memory_order_acq_rel);
        frontIndex = previous & ~freshBit;
        changed = true;
    }
    return slots[frontIndex];
}

} // namespace timbrix
