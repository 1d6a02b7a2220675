#pragma once

#include "host/MachineInfo.h"

namespace karvo::drivers {

// The TR-808's driver record, built once on the first call (thread-safe) and
// never changed after.
const MachineInfo& vo808();

} // namespace karvo::drivers
