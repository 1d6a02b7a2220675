#pragma once

// Sets one field of the process's switch record (vo808::engineSwitches) for the
// lifetime of the object and restores it afterwards. Tests set switches this way
// rather than through the environment, which the record read once when the test
// program started. Only the one field is written, so engines built earlier, whose
// workers read the solver's switches, run on undisturbed.

#include "engine/circuit/EngineSwitches.h"

#include <optional>

namespace testkit {

template <typename Value>
class ScopedSwitch
{
public:
    ScopedSwitch(Value vo808::EngineSwitches::*field, Value value) : field(field), saved(vo808::engineSwitches.*field)
    {
        vo808::engineSwitches.*field = value;
    }
    ~ScopedSwitch() { vo808::engineSwitches.*field = saved; }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

private:
    Value vo808::EngineSwitches::*field;
    Value saved;
};

// The worker count of the processors made while it lives (VO808_WORKERS).
class ScopedWorkers : public ScopedSwitch<std::optional<int>>
{
public:
    explicit ScopedWorkers(int workers) : ScopedSwitch(&vo808::EngineSwitches::workers, std::optional<int>(workers)) {}
};

} // namespace testkit
