/*
 * Fills the solver's option record from named text switches, looked up through a callable so that
 * the parsing does not depend on the process environment. A static initialiser does this once at
 * load, and each switch that is absent keeps its default.
 */
#include "engine/solver/SolverOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace vo808::circuit {

SolverOptions solverOptions;

namespace {

// The C locale as an object, so that conversions ignore the process's LC_NUMERIC
// (a host may have set a comma locale before loading the plug-in).
locale_t cLocale()
{
    // Built on first call, so it is ready even when parsing runs during static initialisation.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

void readReal(const EnvironmentLookup& lookup, const char* name, double& field)
{
    if (const char* text = lookup(name))
        field = parseRealSwitch(text);
}

void readInteger(const EnvironmentLookup& lookup, const char* name, std::int32_t& field)
{
    if (const char* text = lookup(name))
        field = parseIntegerSwitch(text);
}

// Only presence counts: VO808_NOJUMP=0 also turns the option on.
void readPresence(const EnvironmentLookup& lookup, const char* name, bool& field)
{
    if (lookup(name) != nullptr)
        field = true;
}

// Runs initSolverOptions while the image is loaded, before main or at dlopen.
const bool solverOptionsRead = (initSolverOptions(), true);

} // namespace

double parseRealSwitch(const char* text)
{
    // An out-of-range number sets errno, so the caller's value is put back afterwards.
    const int savedErrno = errno;
    // With no end pointer, trailing text is ignored: "0.5x" gives 0.5, and text without a leading
    // number gives 0.
    const double value = strtod_l(text, nullptr, cLocale());
    errno = savedErrno;
    return value;
}

std::int32_t parseIntegerSwitch(const char* text)
{
    const int savedErrno = errno;
    const long value = strtol_l(text, nullptr, 10, cLocale());
    errno = savedErrno;
    // Where long has 64 bits, a plain cast could wrap; 3000000000 becomes 2147483647 instead.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

SolverOptions readSolverOptions(const EnvironmentLookup& lookup)
{
    SolverOptions options;
    readReal(lookup, "VO808_LINWINDOW", options.linearWindow);
    readReal(lookup, "VO808_LINTOL", options.linearTolerance);
    readPresence(lookup, "VO808_NOLINEAR", options.noLinear);
    readPresence(lookup, "VO808_CHECKJAC", options.checkJacobian);
    readInteger(lookup, "VO808_TRACE", options.trace);
    readPresence(lookup, "VO808_FAILDEBUG", options.failDebug);
    readPresence(lookup, "VO808_LINDEBUG", options.linearDebug);
    readPresence(lookup, "VO808_NOJUMP", options.noJump);
    readInteger(lookup, "VO808_PLAIN", options.plainPortLimit);
    readReal(lookup, "VO808_CHORD", options.chordLimit);
    return options;
}

void initSolverOptions()
{
    // Replaces the whole record, so a later call discards fields changed since.
    solverOptions = readSolverOptions([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

} // namespace vo808::circuit
