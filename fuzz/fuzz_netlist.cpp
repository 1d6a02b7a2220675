// Feeds arbitrary text to the netlist reader and the partitioner: each must either
// return a result or throw std::runtime_error, never crash, hang or run away.

#include "engine/circuit/Netlist.h"
#include "engine/circuit/NetlistPartition.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        vo808::circuit::parseNetlist(text, {{"rl", 4700.0}});
    }
    catch (const std::runtime_error&)
    {
    }
    try
    {
        for (const auto& part : vo808::circuit::partitionNetlist(text))
        {
            try
            {
                vo808::circuit::parseNetlist(part.text, {});
            }
            catch (const std::runtime_error&)
            {
            }
        }
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
