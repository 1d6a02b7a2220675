// The machines this build offers, in the host's list: the TR-808 alone. The host
// knows machines only through their driver records; the list is put together here,
// with the deliverables.

#include "host/DriverRegistry.h"
#include "machine/VO808Driver.h"
#include "view/editor/VO808Editor.h"

namespace karvo::drivers {

namespace {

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
    list.push_back(listed(vo808(makeVO808Editor)));
    return list;
}

} // namespace

const std::vector<MachineInfo>& offered()
{
    static const std::vector<MachineInfo> list = build();
    return list;
}

} // namespace karvo::drivers
