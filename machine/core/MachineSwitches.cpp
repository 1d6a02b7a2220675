#include "machine/core/MachineSwitches.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vo808 {

namespace {

// The worker threads wanted, 0 to 16: a number outside is held to the nearer
// bound (a negative count means none), and said.
std::optional<int> workerCount(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    return circuit::heldIntegerSwitch("VO808_WORKERS", text, 0, 16, "worker count", "the standard one");
}

// The four numbers of "a,b,c,d", or nothing when the text is not exactly that:
// four whole numbers, each read as a number switch is, between three commas.
std::optional<std::array<int, 4>> fourWholeNumbers(std::string_view text)
{
    std::array<int, 4> numbers{};
    for (std::size_t k = 0; k < numbers.size(); ++k)
    {
        const bool last = k + 1 == numbers.size();
        const std::size_t comma = last ? std::string_view::npos : text.find(',');
        if (!last && comma == std::string_view::npos)
            return std::nullopt;
        const std::optional<double> value = circuit::readSwitchNumber(text.substr(0, comma));
        if (!value || !(std::abs(*value) < 1e9) || *value != std::trunc(*value))
            return std::nullopt;
        numbers[k] = static_cast<int>(*value);
        if (!last)
            text = text.substr(comma + 1);
    }
    return numbers;
}

// "a,b,c,d": the bit of port 0 at which each status input appears, each number
// kept to its low five bits. Any other text (fewer or more numbers, a blank, a
// sign or a fraction in one) is refused whole: the positions stay 0,1,2,3, and one
// line says so.
std::array<int, 4> statusPositions(const char* text)
{
    std::array<int, 4> positions{0, 1, 2, 3};
    if (text == nullptr)
        return positions;
    const std::optional<std::array<int, 4>> numbers = fourWholeNumbers(text);
    if (!numbers)
    {
        std::fprintf(stderr, "VO808_STATUS is not four whole numbers a,b,c,d; the status positions stay 0,1,2,3\n");
        return positions;
    }
    for (std::size_t k = 0; k < positions.size(); ++k)
        positions[k] = (*numbers)[k] & 31;
    return positions;
}

// The RAM's chips: its addresses are twelve bits, a chip holds 1024 of them.
constexpr int highestRamChip = 3;

// A chip number 0 to 3, or -1 (none) when the switch is not set or is refused.
int historyChip(const char* text)
{
    if (text == nullptr)
        return -1;
    return circuit::rangedIntegerSwitch("VO808_RAMHIST", text, 0, highestRamChip, "RAM history chip", "none")
        .value_or(-1);
}

} // namespace

MachineSwitches readMachineSwitches(const circuit::EnvironmentLookup& lookup)
{
    MachineSwitches switches;
    switches.workers = workerCount(lookup("VO808_WORKERS"));
    switches.statusPositions = statusPositions(lookup("VO808_STATUS"));
    switches.ramTrace = lookup("VO808_RAMTRACE") != nullptr;
    switches.ramHistoryChip = historyChip(lookup("VO808_RAMHIST"));
    return switches;
}

MachineSwitches readMachineSwitches()
{
    return readMachineSwitches([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

MachineSwitches machineSwitches = readMachineSwitches();

} // namespace vo808
