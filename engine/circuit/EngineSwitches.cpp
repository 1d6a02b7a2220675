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

void readReal(const EnvironmentLookup& lookup, const char* name, double& field, const char* quantity,
              const char* standard)
{
    if (const char* text = lookup(name))
        if (const std::optional<double> value = finiteSwitch(name, text, quantity, standard))
            field = *value;
}

void readInteger(const EnvironmentLookup& lookup, const char* name, std::int32_t& field, const char* quantity,
                 const char* standard)
{
    if (const char* text = lookup(name))
        if (const std::optional<std::int32_t> value = integerSwitch(name, text, quantity, standard))
            field = *value;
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

SolverOptions readSolverOptions(const EnvironmentLookup& lookup)
{
    SolverOptions options;
    readReal(lookup, "VO808_LINWINDOW", options.linearWindow, "linear window", "0.002");
    readReal(lookup, "VO808_LINTOL", options.linearTolerance, "linear tolerance", "1e-05");
    readPresence(lookup, "VO808_NOLINEAR", options.noLinear);
    readPresence(lookup, "VO808_CHECKJAC", options.checkJacobian);
    readInteger(lookup, "VO808_TRACE", options.trace, "Newton trace", "off");
    readPresence(lookup, "VO808_FAILDEBUG", options.failDebug);
    readPresence(lookup, "VO808_LINDEBUG", options.linearDebug);
    readPresence(lookup, "VO808_NOJUMP", options.noJump);
    readInteger(lookup, "VO808_PLAIN", options.plainPortLimit, "plain port limit", "6");
    readReal(lookup, "VO808_CHORD", options.chordLimit, "chord limit", "0.1");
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

double newtonTolerance(const char* text)
{
    constexpr double standard = 1e-5;
    if (text == nullptr)
        return standard;
    // No Newton step can meet a tolerance of 0 (what a text that is no number reads
    // as), and a negative or infinite one means nothing: every circuit with ports
    // would freeze or never iterate. Keep the standard value and say so.
    const double value = circuit::parseRealSwitch(text);
    if (!(value > 0) || !std::isfinite(value))
    {
        std::fprintf(stderr, "VO808_TOL is not a positive number; the Newton tolerance stays 1e-05\n");
        return standard;
    }
    return value;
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
