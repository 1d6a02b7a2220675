/*
 * Prints the solver's diagnostic lines, one fprintf or fputs call per function, to a stream the
 * caller owns. Lines with floating-point fields are formatted under a scope guard that switches
 * the calling thread to the C locale and puts the earlier one back on return. Except for the DC
 * failure line, the functions test no switch themselves, so callers decide whether to print.
 */
#include "engine/solver/SolverDiagnostics.h"

#include "engine/circuit/EngineSwitches.h"

#include <cstdlib>
#include <locale.h>

namespace vo808::circuit {

namespace {

// Formats in the C locale on this thread for the guard's lifetime, so a host's
// comma LC_NUMERIC does not change the lines.
class CLocaleScope
{
public:
    // uselocale changes only the calling thread and returns what was in force. If newlocale
    // failed, the null handle makes this a mere query and the line prints in the current locale.
    CLocaleScope() : previous(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous); }
    // A copy would restore the locale a second time, possibly after other code had changed it.
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t cLocale()
    {
        // Created once on first use and never freed, since a guard on another thread may have it
        // installed.
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }

    locale_t previous;
};

} // namespace

void writeFailedSampleLine(std::FILE* stream, const char* circuitName, std::uint32_t stepCount)
{
    const CLocaleScope cLocale;
    std::fprintf(stream, "%s: step %ld failed\n", circuitName, static_cast<long>(stepCount));
}

void writeNewtonTraceLine(std::FILE* stream, int iteration, double worst, int port, double portVoltage,
                          double portCurrent, int fresh, int activePortCount)
{
    // The guard needs a name: an unnamed temporary would restore the locale before fprintf runs.
    const CLocaleScope cLocale;
    std::fprintf(stream, "  it %d worst %.3g at port %d (v %.6g, i %.4g) fresh %d active %d\n", iteration, worst, port,
                 portVoltage, portCurrent, fresh, activePortCount);
}

void writeJacobianMismatchLine(std::FILE* stream, int row, int column, double analytic, double numeric,
                               double portVoltage)
{
    const CLocaleScope cLocale;
    std::fprintf(stream, "jacobian d i%d / d v%d: analytic %.6g numeric %.6g (v %.4g)\n", row, column, analytic,
                 numeric, portVoltage);
}

void writeComparatorUndecidedLine(std::FILE* stream, const char* circuitName, int port, double difference,
                                  double plusInput, double minusInput)
{
    const CLocaleScope cLocale;
    std::fprintf(stream, "linear %s: comparator at port %d undecided (vd %.4g, in %.4g %.4g)\n", circuitName, port,
                 difference, plusInput, minusInput);
}

void writeLimiterClippingLine(std::FILE* stream, const char* circuitName, int port)
{
    // No guard here, because %s and %d print no decimal point.
    std::fprintf(stream, "linear %s: limiter at port %d clipping\n", circuitName, port);
}

void writeOpAmpSlewingLine(std::FILE* stream, const char* circuitName, int port)
{
    std::fprintf(stream, "linear %s: op-amp at port %d slewing\n", circuitName, port);
}

void writePortLeftWindowLine(std::FILE* stream, const char* circuitName, int port, double voltage, double low,
                             double high, double operatingPoint, std::int32_t linearSteps)
{
    const CLocaleScope cLocale;
    std::fprintf(stream, "linear %s: port %d at %.6g left [%.6g, %.6g] (v0 %.6g) after %ld\n", circuitName, port,
                 voltage, low, high, operatingPoint, static_cast<long>(linearSteps));
}

void reportDcNewtonFailure(std::FILE* stream)
{
    if (engineSwitches.dcDebug)
        std::fputs("DC: Newton failed\n", stream);
}

} // namespace vo808::circuit
