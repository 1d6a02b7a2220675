// The machine's switches: the status positions and the RAM write diagnostics,
// which the machine takes from the switch record when it is made. The messages go
// to standard error, so the cases that print run in a child process.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/core/Machine.h"

namespace vo808 {
namespace {

class MachineDiagnostics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The child runs in a fresh copy of the test program.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

std::string escapeDots(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '.' || c == '(' || c == ')')
            out += '\\';
        out += c;
    }
    return out;
}

void writeRam(Machine& m, int address, int value)
{
    m.write(2, static_cast<uint8_t>(value));
    m.write(4, static_cast<uint8_t>(address >> 8));
    m.write(3, static_cast<uint8_t>((address >> 4) & 15));
    m.write(5, static_cast<uint8_t>(address & 15));
}

TEST(MachineSwitches, StatusPositionsMoveTheStatusBits)
{
    Machine m;
    EXPECT_EQ(m.statusPositions, machineSwitches.statusPositions);
    m.statusPositions = {3, 2, 1, 0};
    m.status[Machine::StatusRun] = 1;
    m.status[Machine::StatusSync] = 1;
    EXPECT_EQ(m.read(0), 0b1001);
    // Bits above the nibble are lost.
    m.statusPositions = {8, 1, 2, 8};
    for (uint8_t& s : m.status)
        s = 1;
    EXPECT_EQ(m.read(0) & 15, 0b0110);
}

[[noreturn]] void traceAndHistoryChild()
{
    Machine m;
    m.ramTrace = true;
    m.ramHistoryChip = 2;
    m.mode = Machine::ModeCompose;
    for (int i = 0; i < 64; ++i)
        m.cpu.trace[i] = {static_cast<uint16_t>(0x100 + i), static_cast<uint8_t>(i & 15)};
    m.cpu.traceIndex = 5;
    m.cpu.pc = 0x123;
    writeRam(m, 0x8A3, 5); // no strobe yet: nothing written
    m.write(8, 2);         // chip 2: traced, with history
    m.write(2, 0);         // zero: no history
    m.write(4, 4);         // chip 1 at the same address, still strobed
    m.write(2, 7);         // chip 1: not the history chip
    m.write(8, 1);
    m.write(2, 9); // strobe released: nothing
    std::exit(m.ram[0x8A3] == 0 && m.ram[0x4A3] == 7 ? 0 : 1);
}

TEST_F(MachineDiagnostics, RamTraceAndHistory)
{
    std::string history = "history before 2.0a3 = 5:";
    for (int k = 0; k < 64; ++k)
    {
        const int i = (5 + k) & 63;
        char entry[16];
        std::snprintf(entry, sizeof entry, " %03x/%x", 0x100 + i, i & 15);
        history += entry;
    }
    const std::string expected = "^ram write 2.0a3 = 5 (pc 123)\n" + history
                                 + "\n"
                                   "ram write 2.0a3 = 0 (pc 123)\n"
                                   "ram write 1.0a3 = 0 (pc 123)\n"
                                   "ram write 1.0a3 = 7 (pc 123)\n$";
    EXPECT_EXIT(traceAndHistoryChild(), ::testing::ExitedWithCode(0), escapeDots(expected));
}

TEST_F(MachineDiagnostics, NothingPrintedWithoutTheSwitchesOrInPlay)
{
    EXPECT_EXIT(
        {
            Machine m;
            m.ramTrace = false;
            m.ramHistoryChip = -1;
            m.mode = Machine::ModeCompose;
            writeRam(m, 0x8A3, 5);
            m.write(8, 2);
            std::fprintf(stderr, "end\n");
            std::exit(m.ram[0x8A3] == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^end\n$");
    EXPECT_EXIT(
        {
            Machine m; // Play: the strobe reaches no RAM, so nothing is traced
            m.ramTrace = true;
            writeRam(m, 0x8A3, 5);
            m.write(8, 2);
            std::fprintf(stderr, "end\n");
            std::exit(m.ram[0x8A3] == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^end\n$");
}

} // namespace
} // namespace vo808
