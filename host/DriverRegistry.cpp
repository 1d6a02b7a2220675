#include "host/DriverRegistry.h"

#include "machine/VO808Driver.h"

#include <atomic>

namespace karvo::drivers
{

namespace
{

// The registry's copy of a machine's record names the product in its artwork
// description: per-place artwork files start with it.
MachineInfo listed(MachineInfo info)
{
    info.artwork.product = "kestrum";
    return info;
}

std::vector<MachineInfo> build()
{
    std::vector<MachineInfo> list;
    list.push_back(listed(vo808()));
    return list;
}

std::atomic<const std::vector<MachineInfo>*> replacement { nullptr };

} // namespace

const std::vector<MachineInfo>& all()
{
    if (const auto* list = replacement.load())
        return *list;
    static const std::vector<MachineInfo> list = build();
    return list;
}

ScopedDriverList::ScopedDriverList(const std::vector<MachineInfo>& list) : previous(replacement.exchange(&list))
{
}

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
