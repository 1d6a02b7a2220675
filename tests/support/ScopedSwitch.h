#pragma once

// Sets one field of one of the process's switch records (vo808::engineSwitches,
// vo808::machineSwitches) for the lifetime of the object and restores it
// afterwards. Tests set switches this way rather than through the environment,
// which the records read once when the test program started. Only the one field is
// written, and circuits, engines and machines take their switches when they are
// made, so those made earlier run on undisturbed.

#include "engine/circuit/EngineSwitches.h"
#include "machine/core/MachineSwitches.h"

#include <optional>

namespace testkit {

inline vo808::EngineSwitches& processRecord(vo808::EngineSwitches*)
{
    return vo808::engineSwitches;
}

inline vo808::MachineSwitches& processRecord(vo808::MachineSwitches*)
{
    return vo808::machineSwitches;
}

template <typename Record, typename Value>
class ScopedSwitch
{
public:
    ScopedSwitch(Value Record::*field, Value value) : field(field), saved(record().*field) { record().*field = value; }
    ~ScopedSwitch() { record().*field = saved; }
    ScopedSwitch(const ScopedSwitch&) = delete;
    ScopedSwitch& operator=(const ScopedSwitch&) = delete;

private:
    static Record& record() { return processRecord(static_cast<Record*>(nullptr)); }

    Value Record::*field;
    Value saved;
};

// The worker count of the processors made while it lives (VO808_WORKERS).
class ScopedWorkers : public ScopedSwitch<vo808::MachineSwitches, std::optional<int>>
{
public:
    explicit ScopedWorkers(int workers) : ScopedSwitch(&vo808::MachineSwitches::workers, std::optional<int>(workers)) {}
};

} // namespace testkit
