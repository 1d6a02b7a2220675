#include "engine/circuit/EngineSwitches.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::optional<double> readSwitchNumber(std::string_view text)
{
    // from_chars reads the C notation in any locale, and takes neither blanks nor
    // a plus sign nor hexadecimal without being asked; the whole text must be used.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || last != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    if (error == std::errc::result_out_of_range)
    {
        // A number beyond a double's range, as strtod gives it: an infinity, or 0
        // for one too small. The text is known to be a number by now.
        const std::string whole(text);
        const int savedErrno = errno;
        value = strtod_l(whole.c_str(), nullptr, cLocale());
        errno = savedErrno;
    }
    return value;
}

std::optional<double> finiteSwitch(const char* name, const char* text, const char* quantity, const char* standard)
{
    const std::optional<double> value = readSwitchNumber(text);
    if (value && std::isfinite(*value))
        return value;
    std::fprintf(stderr, "%s is not %s number; the %s stays %s\n", name, value ? "a finite" : "a", quantity, standard);
    return std::nullopt;
}

std::optional<std::int32_t> integerSwitch(const char* name, const char* text, const char* quantity,
                                          const char* standard)
{
    const std::optional<double> number = finiteSwitch(name, text, quantity, standard);
    if (!number)
        return std::nullopt;
    // The number's integer part, as the text spells it whatever its notation
    // ("1e1" is 10, "2.5e1" is 25), held to the 32-bit range.
    const double whole = std::trunc(*number);
    const auto value = static_cast<std::int32_t>(std::clamp(whole, double{INT32_MIN}, double{INT32_MAX}));
    if (whole != *number)
        std::fprintf(stderr, "%s is not a whole number; the %s is %ld\n", name, quantity, static_cast<long>(value));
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

std::optional<std::int32_t> heldIntegerSwitch(const char* name, const char* text, std::int32_t lowest,
                                              std::int32_t highest, const char* quantity, const char* standard)
{
    const std::optional<std::int32_t> value = integerSwitch(name, text, quantity, standard);
    if (!value || (*value >= lowest && *value <= highest))
        return value;
    const std::int32_t held = std::clamp(*value, lowest, highest);
    std::fprintf(stderr, "%s is outside %ld to %ld; the %s is %ld\n", name, static_cast<long>(lowest),
                 static_cast<long>(highest), quantity, static_cast<long>(held));
    return held;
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
// and a build takes minutes (1e-17 did). Above 0.1 the first guess would pass for
// a solution.
double newtonTolerance(const char* text)
{
    constexpr double standard = 1e-5;
    if (text == nullptr)
        return standard;
    return circuit::rangedSwitch("VO808_TOL", text, 1e-12, 0.1, "Newton tolerance", "1e-05").value_or(standard);
}

// The folder VO808_NETLISTS names, when the engine can look into it for its
// replacement files; else nothing, and one line says why: an empty text would put
// the lookups at the file system's root, and a folder that is not there (a typo,
// one not made yet) would leave every netlist built in without a word.
std::optional<std::string> netlistFolder(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    constexpr const char* kept = "the netlists stay the built-in ones";
    struct stat status
    {
    };
    if (*text == '\0')
        std::fprintf(stderr, "VO808_NETLISTS is empty; %s\n", kept);
    else if (::stat(text, &status) != 0)
        std::fprintf(stderr, "VO808_NETLISTS names no folder (%s); %s\n", std::strerror(errno), kept);
    else if (!S_ISDIR(status.st_mode))
        std::fprintf(stderr, "VO808_NETLISTS names no folder (%s); %s\n", std::strerror(ENOTDIR), kept);
    else if (::access(text, X_OK) != 0)
        std::fprintf(stderr, "VO808_NETLISTS names a folder that cannot be looked into (%s); %s\n",
                     std::strerror(errno), kept);
    else
        return std::string(text);
    return std::nullopt;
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

    switches.netlistFolder = netlistFolder(lookup("VO808_NETLISTS"));
    switches.noPartSleep = present(lookup, "VO808_NOPARTSLEEP");
    switches.factor = integer(lookup, "VO808_FACTOR", "oversampling factor", "the standard one");
    if (switches.factor && oversamplingFactor(*switches.factor) != *switches.factor)
        std::fprintf(stderr, "VO808_FACTOR is not 1, 2, 4 or 8; the oversampling factor is %d\n",
                     oversamplingFactor(*switches.factor));
    switches.group = integer(lookup, "VO808_GROUP", "group", "the standard one");
    if (switches.group && groupFactor(*switches.group) != *switches.group)
        std::fprintf(stderr, "VO808_GROUP is not 1 or 2; the group is %d\n", groupFactor(*switches.group));
    if (const char* text = lookup("VO808_EDGEBE"))
        switches.edgeQuarters =
            circuit::heldIntegerSwitch("VO808_EDGEBE", text, 0, 1000000, "quarter step count", "8").value_or(8);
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
