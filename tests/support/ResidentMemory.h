#pragma once

// The test process's resident memory as Linux reports it in /proc/self/status, to
// bound what a preparation or a render costs.

#include <fstream>
#include <string>

namespace testkit {

// One "<field>: N kB" line of /proc/self/status in kB, or -1 when it is missing.
inline long statusKb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Sets the peak (VmHWM) back to the present resident size; false where the kernel
// does not allow it, and the peak then still holds an earlier high.
inline bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace testkit
