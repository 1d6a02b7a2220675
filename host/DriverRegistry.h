#pragma once

// The process-wide list of the machines this build can run, and the lookup of a
// machine by its id.

#include "host/MachineInfo.h"

#include <vector>

namespace karvo::drivers
{

// The list, built once on the first call (thread-safe) and never changed after,
// so pointers into it stay valid for the whole process.
const std::vector<MachineInfo>& all();

// The first entry of the list whose id equals the given one exactly, or null.
const MachineInfo* find(const juce::String& id);

// The first entry of the given list whose id equals the given one exactly, or null.
const MachineInfo* find(const std::vector<MachineInfo>& list, const juce::String& id);

} // namespace karvo::drivers
