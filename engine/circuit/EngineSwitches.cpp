#include "engine/circuit/EngineSwitches.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace vo808 {

namespace circuit {

namespace {

// The C locale as an object, so that conversions ignore the process's LC_NUMERIC
// (a host may have set a comma locale before loading the plug-in).
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Where the number at the start of text ends, read as a real and as an integer
// (atof's and atoi's prefixes).
const char* realEnd(const char* text)
{
    const int savedErrno = errno;
    char* end = nullptr;
    strtod_l(text, &end, cLocale());
    errno = savedErrno;
    return end;
}

const char* integerEnd(const char* text)
{
    const int savedErrno = errno;
    char* end = nullptr;
    strtol_l(text, &end, 10, cLocale());
    errno = savedErrno;
    return end;
}

void readReal(const EnvironmentLookup& lookup, const char* name, double& field, double lowest, double highest,
              const char* quantity, const char* standard)
{
    if (const char* text = lookup(name))
        if (const std::optional<double> value = rangedSwitch(name, text, lowest, highest, quantity, standard))
            field = *value;
}

void readInteger(const EnvironmentLookup& lookup, const char* name, std::int32_t& field, std::int32_t lowest,
                 std::int32_t highest, const char* quantity, const char* standard)
{
    if (const char* text = lookup(name))
        if (const std::optional<std::int32_t> value =
                rangedIntegerSwitch(name, text, lowest, highest, quantity, standard))
            field = *value;
}

void sayOutside(const char* name, double lowest, double highest, const char* quantity, const char* standard)
{
    std::fprintf(stderr, "%s is outside %g to %g; the %s stays %s\n", name, lowest, highest, quantity, standard);
}

void readPresence(const EnvironmentLookup& lookup, const char* name, bool& field)
{
    if (lookup(name) != nullptr)
        field = true;
}

} // namespace

void sayIntegerPrefix(const char* name, const char* text, const char* used, const char* quantity, long value)
{
    if (used != text && realEnd(text) > used)
        std::fprintf(stderr, "%s is not a whole number; the %s is %ld\n", name, quantity, value);
}

double parseRealSwitch(const char* text)
{
    const int savedErrno = errno;
    const double value = strtod_l(text, nullptr, cLocale());
    errno = savedErrno;
    return value;
}

std::int32_t parseIntegerSwitch(const char* text)
{
    const int savedErrno = errno;
    const long value = strtol_l(text, nullptr, 10, cLocale());
    errno = savedErrno;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::optional<double> finiteSwitch(const char* name, const char* text, const char* quantity, const char* standard)
{
    const double value = parseRealSwitch(text);
    if (std::isfinite(value))
        return value;
    std::fprintf(stderr, "%s is not a finite number; the %s stays %s\n", name, quantity, standard);
    return std::nullopt;
}

std::optional<std::int32_t> integerSwitch(const char* name, const char* text, const char* quantity,
                                          const char* standard)
{
    if (!finiteSwitch(name, text, quantity, standard))
        return std::nullopt;
    const std::int32_t value = parseIntegerSwitch(text);
    sayIntegerPrefix(name, text, integerEnd(text), quantity, value);
    return value;
}

std::optional<double> rangedSwitch(const char* name, const char* text, double lowest, double highest,
                                   const char* quantity, const char* standard)
{
    const std::optional<double> value = finiteSwitch(name, text, quantity, standard);
    if (value && (*value < lowest || *value > highest))
    {
        sayOutside(name, lowest, highest, quantity, standard);
        return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> rangedIntegerSwitch(const char* name, const char* text, std::int32_t lowest,
                                                std::int32_t highest, const char* quantity, const char* standard)
{
    const std::optional<std::int32_t> value = integerSwitch(name, text, quantity, standard);
    if (value && (*value < lowest || *value > highest))
    {
        sayOutside(name, lowest, highest, quantity, standard);
        return std::nullopt;
    }
    return value;
}

SolverOptions readSolverOptions(const EnvironmentLookup& lookup)
{
    SolverOptions options;
    readReal(lookup, "VO808_LINWINDOW", options.linearWindow, 0, 1, "linear window", "0.002");
    readReal(lookup, "VO808_LINTOL", options.linearTolerance, 0, 1, "linear tolerance", "1e-05");
    readPresence(lookup, "VO808_NOLINEAR", options.noLinear);
    readPresence(lookup, "VO808_CHECKJAC", options.checkJacobian);
    readInteger(lookup, "VO808_TRACE", options.trace, -1, 1000, "Newton trace", "off");
    readPresence(lookup, "VO808_FAILDEBUG", options.failDebug);
    readPresence(lookup, "VO808_LINDEBUG", options.linearDebug);
    readPresence(lookup, "VO808_NOJUMP", options.noJump);
    readInteger(lookup, "VO808_PLAIN", options.plainPortLimit, 0, 1000, "plain port limit", "6");
    readReal(lookup, "VO808_CHORD", options.chordLimit, 0, 1, "chord limit", "0.1");
    return options;
}

} // namespace circuit

namespace {

using circuit::EnvironmentLookup;

bool present(const EnvironmentLookup& lookup, const char* name)
{
    return lookup(name) != nullptr;
}

std::optional<std::int32_t> integer(const EnvironmentLookup& lookup, const char* name, const char* quantity,
                                    const char* standard)
{
    const char* text = lookup(name);
    if (text == nullptr)
        return std::nullopt;
    return circuit::integerSwitch(name, text, quantity, standard);
}

// Newton's tolerance, from 1e-12 to 0.1. A worst port residual (in volts) much
// below 1e-12 is under what doubles resolve at the machine's voltages: Newton
// then never converges, every sample runs to its iteration limit and its rescues,
// and a build takes minutes (1e-17 did). A text that is no number reads as 0,
// refused as well. Above 0.1 the first guess would pass for a solution.
double newtonTolerance(const char* text)
{
    constexpr double standard = 1e-5;
    if (text == nullptr)
        return standard;
    return circuit::rangedSwitch("VO808_TOL", text, 1e-12, 0.1, "Newton tolerance", "1e-05").value_or(standard);
}

// The backward-Euler quarter steps after an edge, held to 0 .. 10^6 (and said so).
int edgeQuarters(std::int32_t wanted)
{
    const int held = std::clamp(wanted, 0, 1000000);
    if (held != wanted)
        std::fprintf(stderr, "VO808_EDGEBE is outside 0 to 1000000; the quarter steps are %d\n", held);
    return held;
}

} // namespace

int oversamplingFactor(std::int32_t wanted)
{
    return wanted > 7 ? 8 : wanted >= 4 ? 4 : wanted >= 2 ? 2 : 1;
}

int groupFactor(std::int32_t wanted)
{
    return wanted < 2 ? 1 : 2;
}

EngineSwitches readEngineSwitches(const EnvironmentLookup& lookup)
{
    EngineSwitches switches;
    switches.solver = circuit::readSolverOptions(lookup);

    switches.newtonTolerance = newtonTolerance(lookup("VO808_TOL"));
    switches.profile = present(lookup, "VO808_PROFILE");
    switches.sleepDebug = present(lookup, "VO808_SLEEPDEBUG");
    switches.dcDebug = present(lookup, "VO808_DEBUG");

    if (const char* folder = lookup("VO808_NETLISTS"))
        switches.netlistFolder = std::string(folder);
    switches.noPartSleep = present(lookup, "VO808_NOPARTSLEEP");
    switches.factor = integer(lookup, "VO808_FACTOR", "oversampling factor", "the standard one");
    if (switches.factor && oversamplingFactor(*switches.factor) != *switches.factor)
        std::fprintf(stderr, "VO808_FACTOR is not 1, 2, 4 or 8; the oversampling factor is %d\n",
                     oversamplingFactor(*switches.factor));
    switches.group = integer(lookup, "VO808_GROUP", "group", "the standard one");
    if (switches.group && groupFactor(*switches.group) != *switches.group)
        std::fprintf(stderr, "VO808_GROUP is not 1 or 2; the group is %d\n", groupFactor(*switches.group));
    if (const std::optional<std::int32_t> edge = integer(lookup, "VO808_EDGEBE", "quarter step count", "8"))
        switches.edgeQuarters = edgeQuarters(*edge);
    switches.fullNetlists = present(lookup, "VO808_FULL");
    switches.poleBackwardEuler = present(lookup, "VO808_POLE_BE");
    switches.interleaved = present(lookup, "VO808_INTERLEAVED");
    switches.noNoise = present(lookup, "VO808_NONOISE");

    return switches;
}

EngineSwitches readEngineSwitches()
{
    return readEngineSwitches([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

EngineSwitches engineSwitches = readEngineSwitches();

} // namespace vo808
