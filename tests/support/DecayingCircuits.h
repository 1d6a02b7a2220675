#pragma once

// Two struck resonators that ring down over a second, for the linear-mode tests and
// benchmarks, and the way the circuit tick steps a circuit.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/Netlist.h"

#include <string>
#include <vector>

namespace testkit::decaying_circuits {

// A bass drum's bridged-T resonator (about 38 Hz, a decay time of about 0.15 s)
// around an op-amp that clips at 13.5 V and slews at 0.5 V/us, struck through a
// differentiator with a clamp diode, with an emitter follower at the output: six
// ports (the diode, the slew and output stages, the follower's transistor).
inline const char* const bassDrumText = ".model qn NPN(IS=1.8e-14 BF=300 BR=5 VAF=80 ISE=5e-14 NE=1.5)\n"
                                        ".model dx D(IS=2.5n N=1.75)\n"
                                        "VB2 b2 0 15\n"
                                        "VNB2 nb2 0 -15\n"
                                        "VTRIG trig 0 input trig\n"
                                        "C40 trig n 0.015u\n"
                                        "R163 trig n 100k\n"
                                        "R162 n 0 4.7k\n"
                                        "D53 0 n dx\n"
                                        "X12A n v w opamp 3meg 1e5 13.5 0.5\n"
                                        "C41 v m 0.015u\n"
                                        "C42 m w 0.015u\n"
                                        "R166 m u 6.8k\n"
                                        "R165 u 0 1k\n"
                                        "R167 v w 10meg\n"
                                        "C49 w q44i 0.47u\n"
                                        "R176 q44b 0 100k\n"
                                        "R177 q44i q44b 82k\n"
                                        "Q44 b2 q44b e44 qn\n"
                                        "R173 e44 nb2 6.8k\n"
                                        "C48 e44 0 220p\n"
                                        ".output out e44\n"
                                        ".output res w\n";

// A multiple-feedback band-pass (about 160 Hz, Q about 50) whose op-amp drives the
// feedback through an emitter follower, so the transistor sits inside the ringing
// loop: two ports.
inline const char* const transistorResonatorText = ".model qn NPN(IS=1.8e-14 BF=300 BR=5 VAF=80)\n"
                                                   "VCC vcc 0 15\n"
                                                   "VEE vee 0 -15\n"
                                                   "VIN in 0 input in\n"
                                                   "R1 in a 47k\n"
                                                   "R2 a 0 1k\n"
                                                   "C1 a m 10n\n"
                                                   "C2 a e 10n\n"
                                                   "R3 m e 10meg\n"
                                                   "X1 0 m out opamp 3meg\n"
                                                   "Q1 vcc out e qn\n"
                                                   "RE e vee 4.7k\n"
                                                   ".output out e\n";

struct Strike
{
    const char* name;
    const char* text;
    const char* input;
    double volts;        // the strike's height
    double startSeconds; // the circuit rests at 0 V until then
    double lengthSeconds;
};

inline const Strike strikes[] = {
    {"bass drum", bassDrumText, "trig", 15.0, 0.01, 0.001},
    {"transistor resonator", transistorResonatorText, "in", 1.0, 0.1, 0.001},
};

inline vo808::circuit::Circuit load(const Strike& strike)
{
    vo808::circuit::Circuit circuit;
    circuit.load(vo808::circuit::parseNetlist(strike.text, {}));
    circuit.setName(strike.name);
    return circuit;
}

inline double strikeInput(const Strike& strike, long sample, double rate)
{
    const double t = static_cast<double>(sample) / rate;
    return t >= strike.startSeconds && t < strike.startSeconds + strike.lengthSeconds ? strike.volts : 0.0;
}

// The first output over samples from the present state, the strike's input set
// before each sample (sample numbers from firstSample on).
inline void run(vo808::circuit::Circuit& c, const Strike& strike, long firstSample, long samples,
                std::vector<double>* out)
{
    const int input = c.circuitTopology().netlist.findInput(strike.input);
    for (long k = firstSample; k < firstSample + samples; ++k)
    {
        c.setInput(input, strikeInput(strike, k, c.circuitSettings().sampleRate));
        c.advance();
        if (out != nullptr)
            out->push_back(c.solverState().outputs[0]);
    }
}

} // namespace testkit::decaying_circuits
