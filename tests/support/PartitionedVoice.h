#pragma once

// A small voice in two parts, as the voice netlists are cut: a trigger shapes a
// pulse (front), a buffer hands it to a diode-clamped filter (back), which may
// sleep between triggers. Shared by the part-sleep test and the tick benchmark.

namespace testkit {

inline const char* const partitionedVoiceText = ".model dm D(IS=1e-14 N=1.8 RS=10)\n"
                                                "VIN in 0 input trig\n"
                                                "R1 in a 10k\nC1 a 0 100n\n"
                                                "E1 b 0 a 0 1\n"
                                                "R2 b c 4.7k\nD1 c 0 dm\nC2 c 0 220n\n"
                                                "R3 c d 10k\nC3 d 0 47n\n"
                                                ".output out d\n"
                                                ".part front R1 C1 E1\n"
                                                ".part back in=b sleep R2 D1 C2 R3 C3\n";

} // namespace testkit
