#pragma once

// The process-wide list of the machines this build can run, and the lookup of a
// machine by its id.

#include "driver/MachineInfo.h"

#include <vector>

namespace karvo::drivers {

// The list: the machines the build offers (offered), or while a ScopedDriverList
// lives, the list it was given instead.
const std::vector<MachineInfo>& all();

// The machines this build offers, built once on the first call (thread-safe) and
// never changed after, so pointers into it stay valid for the whole process.
// Defined where the deliverables are put together (apps/Machines.cpp): the host
// knows no machine.
const std::vector<MachineInfo>& offered();

// The first entry of the list whose id equals the given one exactly, or null.
const MachineInfo* find(const juce::String& id);

// The first entry of the given list whose id equals the given one exactly, or null.
const MachineInfo* find(const std::vector<MachineInfo>& list, const juce::String& id);

// Puts another list in the place of the process-wide one for the object's
// lifetime, then puts back what was there before: tests run the host and its
// editor against machines of their own. The list must outlive the object, and
// so must every pointer or reference into it that `all` or `find` handed out.
// Replacements nest; they are made and undone on one thread while nothing else
// reads the list.
class ScopedDriverList
{
public:
    explicit ScopedDriverList(const std::vector<MachineInfo>& list);
    ~ScopedDriverList();

    ScopedDriverList(const ScopedDriverList&) = delete;
    ScopedDriverList& operator=(const ScopedDriverList&) = delete;

private:
    const std::vector<MachineInfo>* previous;
};

} // namespace karvo::drivers
