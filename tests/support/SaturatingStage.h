#pragma once

// A common-emitter stage (emitter bypassed, collector 4.7 k to 15 V) driven by a
// sine through cutoff and saturation, stepped three ways side by side at 96 kHz: as
// the circuit tick steps it (linear mode where it serves), by Newton alone at the
// default tolerance, and by Newton alone converged far below it. For the linear-mode
// test and benchmark: how far linear mode and Newton at its tolerance each lie from
// the converged solution.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/CircuitParts.h"
#include "engine/circuit/Netlist.h"
#include "engine/circuit/SolverOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace testkit::saturating_stage {

inline const char* const stageText = ".model qn NPN(IS=1.1e-14 BF=300 BR=6 VAF=110 ISE=1e-14 NE=1.5)\n"
                                     "VCC vcc 0 15\n"
                                     "VIN in 0 input in\n"
                                     "RIN in x 10k\n"
                                     "CIN x b 10u\n"
                                     "R1 vcc b 100k\n"
                                     "R2 b 0 12k\n"
                                     "RC vcc c 4.7k\n"
                                     "RE e 0 1k\n"
                                     "CE e 0 100u\n"
                                     "Q1 c b e qn\n"
                                     ".output out c\n";

struct Comparison
{
    double linearError = 0; // volts at the collector, worst sample, against converged Newton
    double newtonError = 0; // the same for Newton at the default tolerance
    double swing = 0;       // peak to peak of the converged collector voltage
    std::uint32_t linearSteps = 0;
    std::uint32_t linearEntries = 0;
    std::uint32_t failedSteps = 0; // of all three
    long outsideWindows = 0;       // linear samples committed with a port outside its window
};

inline Comparison compareWithConverged(double amplitude, double hertz, double seconds)
{
    using vo808::circuit::Circuit;
    const double rate = 96000;
    Circuit linear;
    linear.load(vo808::circuit::parseNetlist(stageText, {}));
    Circuit newton = linear;
    Circuit converged = linear;
    vo808::circuit::CircuitParts::of(converged).state.tolerance = 1e-10;
    // The reference circuits never enter linear mode, as with VO808_NOLINEAR.
    vo808::circuit::SolverOptions newtonOnly = linear.solverOptions();
    newtonOnly.noLinear = true;
    newton.setSolverOptions(newtonOnly);
    converged.setSolverOptions(newtonOnly);
    for (Circuit* c : {&linear, &newton, &converged})
    {
        c->setSampleRate(rate);
        c->solveDc();
    }
    const int input = linear.circuitTopology().netlist.findInput("in");

    Comparison result;
    double low = 1e9;
    double high = -1e9;
    const long samples = std::lround(seconds * rate);
    for (long k = 1; k <= samples; ++k)
    {
        const double drive = amplitude * std::sin(2 * M_PI * hertz * static_cast<double>(k) / rate);
        for (Circuit* c : {&linear, &newton, &converged})
            c->setInput(input, drive);
        const std::uint32_t linearSteps = linear.solverCounters().linearSteps;
        linear.advance();
        if (linear.solverCounters().linearSteps != linearSteps)
        {
            const double* ports =
                linear.solverState().ring.data()
                + static_cast<std::ptrdiff_t>(linear.solverState().ringCurrent) * linear.solverState().ringStride
                + linear.solverState().ringPortOffset;
            for (std::size_t p = 0; p < static_cast<std::size_t>(linear.circuitTopology().portCount); ++p)
                if (!(linear.linearMode().windowLow[p] <= ports[p] && ports[p] <= linear.linearMode().windowHigh[p]))
                    ++result.outsideWindows;
        }
        newton.advance();
        converged.advance();
        result.linearError = std::max(result.linearError,
                                      std::fabs(linear.solverState().outputs[0] - converged.solverState().outputs[0]));
        result.newtonError = std::max(result.newtonError,
                                      std::fabs(newton.solverState().outputs[0] - converged.solverState().outputs[0]));
        low = std::min(low, converged.solverState().outputs[0]);
        high = std::max(high, converged.solverState().outputs[0]);
    }
    result.swing = high - low;
    result.linearSteps = linear.solverCounters().linearSteps;
    result.linearEntries = linear.solverCounters().linearEntries;
    result.failedSteps = linear.solverCounters().failedSteps + newton.solverCounters().failedSteps
                         + converged.solverCounters().failedSteps;
    return result;
}

} // namespace testkit::saturating_stage
