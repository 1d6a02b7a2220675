#include "machine/core/MachineSwitches.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vo808 {

namespace {

// Leading decimal digits (no blanks, no sign), at most 16 workers; set but starting
// with no digit, or 0: none. NaN and the infinities are refused, and a number that
// goes on past its digits ("1e9") or above 16 is said, on standard error.
std::optional<int> workerCount(const char* text)
{
    constexpr const char* name = "VO808_WORKERS";
    constexpr const char* quantity = "worker count";
    if (text == nullptr || !circuit::finiteSwitch(name, text, quantity, "the standard one"))
        return std::nullopt;
    long value = 0;
    const char* c = text;
    for (; std::isdigit(static_cast<unsigned char>(*c)); ++c)
        value = std::min(value * 10 + (*c - '0'), 1000L); // long digit runs stay large, not overflow
    const int count = value < 1 ? 0 : static_cast<int>(std::min(value, 16L));
    circuit::sayIntegerPrefix(name, text, c, quantity, count);
    if (value > 16)
        std::fprintf(stderr, "%s is above 16; the %s is 16\n", name, quantity);
    return count;
}

// One "%d" of scanf, without the locale: optional blanks, a sign, digits.
const char* scanInt(const char* text, int& value)
{
    while (*text != 0 && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const char* digits = text;
    if (*digits == '+')
        ++digits; // from_chars takes '-' but not '+'
    int parsed = 0;
    const auto result = std::from_chars(digits, digits + std::strlen(digits), parsed);
    if (result.ec != std::errc() || result.ptr == digits)
        return nullptr;
    value = parsed;
    return result.ptr;
}

// "%d,%d,%d,%d": stops at the first field that does not parse; the fields before it
// count (each kept to its low five bits), the rest keep their defaults.
std::array<int, 4> statusPositions(const char* text)
{
    std::array<int, 4> positions{0, 1, 2, 3};
    if (text == nullptr)
        return positions;
    for (std::size_t i = 0; i < positions.size(); ++i)
    {
        if (i > 0)
        {
            if (*text != ',')
                break;
            ++text;
        }
        int value = 0;
        text = scanInt(text, value);
        if (text == nullptr)
            break;
        positions[i] = value & 31;
    }
    return positions;
}

// The RAM's chips: its addresses are twelve bits, a chip holds 1024 of them.
constexpr int highestRamChip = 3;

// A chip number as written, or -1 when the text does not start with one (or names
// NaN or an infinity, or a chip the RAM does not have: either is said).
int historyChip(const char* text)
{
    constexpr const char* name = "VO808_RAMHIST";
    constexpr const char* quantity = "RAM history chip";
    if (text == nullptr || !circuit::finiteSwitch(name, text, quantity, "none"))
        return -1;
    int chip = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, chip);
    if (result.ec != std::errc() || result.ptr == text)
        return -1;
    circuit::sayIntegerPrefix(name, text, result.ptr, quantity, chip);
    if (chip < 0 || chip > highestRamChip)
    {
        std::fprintf(stderr, "%s is outside 0 to %d; the %s stays none\n", name, highestRamChip, quantity);
        return -1;
    }
    return chip;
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
