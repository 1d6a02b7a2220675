/*
 * Looks machines up by id in the process-wide list, which is the build's own unless a scoped
 * replacement is set.
 */
#include "host/DriverRegistry.h"

#include <atomic>

namespace karvo::drivers {

namespace {

std::atomic<const std::vector<MachineInfo>*> replacement{nullptr};

} // namespace

const std::vector<MachineInfo>& all()
{
    if (const auto* list = replacement.load())
        return *list;
    return offered();
}

// Only the list's address is kept; the exchange hands back the one before, so nested replacements
// must be undone innermost first.
ScopedDriverList::ScopedDriverList(const std::vector<MachineInfo>& list) : previous(replacement.exchange(&list)) {}

ScopedDriverList::~ScopedDriverList()
{
    replacement.store(previous);
}

const MachineInfo* find(const std::vector<MachineInfo>& list, const juce::String& id)
{
    if (id.isEmpty())
        return nullptr;
    for (const auto& info : list)
        if (info.id == id)
            return &info;
    return nullptr;
}

const MachineInfo* find(const juce::String& id)
{
    return find(all(), id);
}

} // namespace karvo::drivers
