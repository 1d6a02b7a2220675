#pragma once

// Helpers shared by the solver tests: circuits from netlist text, bit-exact
// comparison of circuit states, and children started afresh with solver switches
// in their environment (the switches are read once at start-up).

#include "tests/support/CircuitTestSupport.h"

#include "engine/circuit/Circuit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testkit {

using vo808::circuit::Circuit;

// A diode behind a resistor and a capacitor, driven from the input "in".
inline const char* const diodeRcText = ".model dx D(IS=1e-14 N=1)\n"
                                       "VIN in 0 input in\n"
                                       "R1 in a 1k\n"
                                       "C1 a 0 100n\n"
                                       "D1 a 0 dx\n"
                                       ".output out a\n";

// Every device kind in one circuit, each with something to do.
inline const char* const everyDeviceText =
    ".model dx D(IS=2.5n N=1.75)\n"
    ".model qn NPN(IS=1.8e-14 BF=300 BR=5 VAF=80 ISE=5e-14 NE=1.5 ISC=1e-13 NC=2)\n"
    ".model qp PNP(IS=2e-14 BF=250 BR=3 NF=1.01 NR=1.02 VAF=60)\n"
    ".model jn NJF(VTO=-1.2 BETA=1.3m LAMBDA=0.01 IS=1e-14)\n"
    ".model jp PJF(VTO=-1.0 BETA=0.8m LAMBDA=0.02 IS=1e-14 N=1.3)\n"
    "VCC vcc 0 12\n"
    "VIN in 0 input in\n"
    "R1 in a 1k\n"
    "D1 a 0 dx\n"
    "R2 vcc b 100k\n"
    "R3 b 0 22k\n"
    "R4 vcc c 4.7k\n"
    "R5 e 0 1k\n"
    "Q1 c b e qn\n"
    "R6 vcc pe 2.2k\n"
    "R7 pc 0 3.3k\n"
    "R8 vcc pb 47k\n"
    "R9 pb 0 100k\n"
    "Q2 pc pb pe qp\n"
    "R10 vcc d1 2.2k\n"
    "R11 in g1 1meg\n"
    "R12 s1 0 470\n"
    "J1 d1 g1 s1 jn\n"
    "R13 vcc s3 1k\n"
    "R14 g3 0 100k\n"
    "R15 vcc g3 10k\n"
    "R16 d3 0 2.2k\n"
    "J2 d3 g3 s3 jp\n"
    "R17 vcc bias 100k\n"
    "R18 in ip 10k\n"
    "R19 ip 0 200\n"
    "B1 bias 0 ip 0 ota_out ota gm=1\n"
    "R20 ota_out 0 10k\n"
    "R21 in cp 10k\n"
    "VREF ref 0 1.25\n"
    "B2 cp ref cmp_out 0 comparator vg=2m vos=-1m vcm=3.5\n"
    "R22 vcc cmp_out 10k\n"
    "R23 mm 0 10k\n"
    "R24 mm oa 100k\n"
    "X1 in mm oa opamp 3meg 1e5 13.5 0.5\n"
    ".output out a\n";

// Exactly equal bits (NaNs of the same payload included).
inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The whole solution state of two circuits, bit for bit.
inline void expectSameSolution(const Circuit& a, const Circuit& b)
{
    EXPECT_TRUE(sameBits(a.solverState().outputs, b.solverState().outputs));
    EXPECT_TRUE(sameBits(a.solverState().ring, b.solverState().ring));
    EXPECT_TRUE(sameBits(a.solverState().capacitorVoltages, b.solverState().capacitorVoltages));
    EXPECT_TRUE(sameBits(a.solverState().capacitorCurrents, b.solverState().capacitorCurrents));
    EXPECT_TRUE(sameBits(a.solverState().portVoltages, b.solverState().portVoltages));
    EXPECT_TRUE(sameBits(a.solverState().portCurrents, b.solverState().portCurrents));
    EXPECT_EQ(a.solverState().ringCurrent, b.solverState().ringCurrent);
    EXPECT_EQ(a.solverState().ringNext, b.solverState().ringNext);
    EXPECT_EQ(a.solverState().ringPrevious, b.solverState().ringPrevious);
    EXPECT_EQ(a.solverState().ringValid, b.solverState().ringValid);
    EXPECT_EQ(a.solverState().capacitorStateStale, b.solverState().capacitorStateStale);
}

inline void setInput(Circuit& circuit, const char* name, double value)
{
    circuit.setInput(circuit.circuitTopology().netlist.findInput(name), value);
}

// What body writes to standard error (file descriptor 2) while it runs.
inline std::string captureStandardError(const std::function<void()>& body)
{
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* capture = std::tmpfile();
    dup2(fileno(capture), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    std::rewind(capture);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
        text.append(buffer, got);
    std::fclose(capture);
    return text;
}

// Sets environment variables for the lifetime of the guard: a death test started
// meanwhile re-executes this program, whose start-up then reads them.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(std::vector<std::pair<const char*, const char*>> variables)
        : variables(std::move(variables))
    {
        for (const auto& [name, value] : this->variables)
            setenv(name, value, 1);
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : variables)
            unsetenv(name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, const char*>> variables;
};

// Runs body in a child that is this test program started afresh with the given
// environment variables, so that the solver's start-up switches take them; passes
// when body returns true. What the child writes to standard error is shown on a
// failure.
inline void expectInFreshProcess(std::vector<std::pair<const char*, const char*>> environment,
                                 const std::function<bool()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ScopedEnvironment scoped(std::move(environment));
    EXPECT_EXIT(std::exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace testkit
