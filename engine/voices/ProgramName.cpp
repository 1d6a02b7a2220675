/*
 * Keeps the name as one atomic pointer, uncopied; the release store pairs with the acquire load,
 * and null or empty names change nothing.
 */
#include "engine/voices/ProgramName.h"

#include <atomic>

namespace vo808 {

namespace {

std::atomic<const char*> currentName{"kestrum"};

} // namespace

const char* programName() noexcept
{
    return currentName.load(std::memory_order_acquire);
}

void setProgramName(const char* name) noexcept
{
    if (name != nullptr && *name != '\0')
        currentName.store(name, std::memory_order_release);
}

} // namespace vo808
