// The machine's environment switches. Each is read once per process, so every
// case runs in a fresh child process that sets the variable before the first
// use.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/Machine.h"

namespace vo808 {
namespace {

class MachineDiagnostics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Re-executes the test program for the child, so the child's one-time
        // reads start fresh whatever the parent has read already.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

std::string escapeDots(const std::string& text)
{
    std::string out;
    for (char c : text) {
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

TEST_F(MachineDiagnostics, StatusPositionsFromTheEnvironment)
{
    EXPECT_EXIT(
        {
            setenv("VO808_STATUS", "3,2,1,0", 1);
            Machine m;
            m.status[Machine::kStatusRun] = 1;
            m.status[Machine::kStatusSync] = 1;
            const int first = m.read(0);
            // Read once: a later change of the variable has no effect.
            setenv("VO808_STATUS", "0,1,2,3", 1);
            Machine other;
            other.status[Machine::kStatusRun] = 1;
            const int second = other.read(0);
            std::fprintf(stderr, "read %d %d\n", first, second);
            std::exit(first == 0b1001 && second == 0b1000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "read 9 8");
}

TEST_F(MachineDiagnostics, StatusBitsAboveTheNibbleAreLost)
{
    EXPECT_EXIT(
        {
            setenv("VO808_STATUS", "8,1,2,40", 1); // 40 is bit 8 as well
            Machine m;
            for (uint8_t& s : m.status)
                s = 1;
            std::exit((m.read(0) & 15) == 0b0110 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void traceAndHistoryChild()
{
    setenv("VO808_RAMTRACE", "", 1);
    setenv("VO808_RAMHIST", "2", 1);
    Machine m;
    m.mode = Machine::kModeCompose;
    for (int i = 0; i < 64; ++i)
        m.cpu.trace[i] = {static_cast<uint16_t>(0x100 + i), static_cast<uint8_t>(i & 15)};
    m.cpu.traceIndex = 5;
    m.cpu.pc = 0x123;
    writeRam(m, 0x8A3, 5); // no strobe yet: nothing written
    m.write(8, 2); // chip 2: traced, with history
    m.write(2, 0); // zero: no history
    m.write(4, 4); // chip 1 at the same address, still strobed
    m.write(2, 7); // chip 1: not the history chip
    m.write(8, 1);
    m.write(2, 9); // strobe released: nothing
    std::exit(m.ram[0x8A3] == 0 && m.ram[0x4A3] == 7 ? 0 : 1);
}

TEST_F(MachineDiagnostics, RamTraceAndHistory)
{
    std::string history = "history before 2.0a3 = 5:";
    for (int k = 0; k < 64; ++k) {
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
            unsetenv("VO808_RAMTRACE");
            unsetenv("VO808_RAMHIST");
            Machine m;
            m.mode = Machine::kModeCompose;
            writeRam(m, 0x8A3, 5);
            m.write(8, 2);
            std::fprintf(stderr, "end\n");
            std::exit(m.ram[0x8A3] == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^end\n$");
    EXPECT_EXIT(
        {
            setenv("VO808_RAMTRACE", "1", 1);
            Machine m; // Play: the strobe reaches no RAM, so nothing is traced
            writeRam(m, 0x8A3, 5);
            m.write(8, 2);
            std::fprintf(stderr, "end\n");
            std::exit(m.ram[0x8A3] == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^end\n$");
}

} // namespace
} // namespace vo808
