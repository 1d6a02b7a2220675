/*
 * Allocates the sample rings on first use and hands out the probe names.
 */
#include "machine/ScopeCapture.h"

namespace vo808 {

void ScopeCapture::allocateRings()
{
    if (hasRings())
        return;
    for (auto& ring : rings)
    {
        ring = std::make_unique<std::atomic<float>[]>(ringLength);
        for (std::uint32_t i = 0; i < ringLength; ++i)
            ring[i].store(0.0f, std::memory_order_relaxed);
    }
    // Stored last, so a reader that sees the flag also sees finished, zeroed rings.
    ringsReady.store(true, std::memory_order_release);
}

void ScopeCapture::copyNames(juce::String& first, juce::String& second) const
{
    const juce::SpinLock::ScopedLockType hold(lock);
    first = names[0];
    second = names[1];
}

} // namespace vo808
