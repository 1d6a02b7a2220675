// Test programs for the machine, assembled and run as its ROM: they reach the
// keys, lamps, pattern memory and outputs only through the ports, on the
// CPU's own clock and interrupt.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core/FactoryRhythms.h"
#include "tests/machine/core/MachineRig.h"

namespace testkit {
using namespace vo808;
namespace {

// Scans the four key rows and shows each row's keys on its lamp group: blank
// the lamps, select row r (which also selects lamp group r), read the row,
// drive the lamps with it and hold them for a while.
std::string keyEchoProgram()
{
    std::string source = "loop:\n";
    for (int r = 0; r < 4; ++r)
    {
        const std::string hold = "hold" + std::to_string(r);
        source += "        LDZ 6\n"
                  "        LI 0\n"
                  "        OP\n"
                  "        LDZ 7\n"
                  "        LI "
                  + std::to_string(15 & ~(1 << r))
                  + "\n"
                    "        OP\n"
                    "        LDZ 1\n"
                    "        IP\n"
                    "        LDZ 6\n"
                    "        OP\n"
                    "        LI 14\n"
                  + hold + ": DEC\n        JCP " + hold + "\n";
    }
    source += "        JCP loop\n";
    return source;
}

TEST(MachineProgram, KeyMatrixEchoesToStepLamps)
{
    MachineRig rig(keyEchoProgram());
    rig.machine.stepKeys[2] = 1;  // key 3
    rig.machine.stepKeys[5] = 1;  // key 6
    rig.machine.stepKeys[15] = 1; // key 16
    rig.runSeconds(0.2);
    for (int i = 0; i < 16; ++i)
    {
        if (i == 2 || i == 5 || i == 15)
            EXPECT_GT(rig.machine.lampShown[i], 0.5f) << "lamp " << i + 1;
        else
            EXPECT_EQ(rig.machine.lampLevel[i], 0.0f) << "lamp " << i + 1;
    }

    // Release them and press key 11: the old lamps fade, the new one lights.
    rig.machine.stepKeys[2] = rig.machine.stepKeys[5] = rig.machine.stepKeys[15] = 0;
    rig.machine.stepKeys[10] = 1;
    rig.runSeconds(0.2);
    for (int i = 0; i < 16; ++i)
    {
        if (i == 10)
            EXPECT_GT(rig.machine.lampShown[i], 0.5f) << "lamp " << i + 1;
        else
            EXPECT_LT(rig.machine.lampShown[i], 0.01f) << "lamp " << i + 1;
    }
}

// Writes 15 - i into the 16 cells of pattern 5 in chip 1, page 2 (variation B,
// first part), then reads the same cells back into data memory 0x10 to 0x1F.
// The step counter lives at 0x20.
constexpr const char* ramProgram = R"(
        ORG 0
        LDZ 4
        LI 6
        OP              ; address bits 8-11: chip 1, page 2
        LDZ 3
        LI 5
        OP              ; address bits 4-7: pattern 5
        LDZ 8
        LI 1
        OP              ; memory idle
        LDI 0x20
        LI 0
        S               ; i = 0
wloop:  LDI 0x20
        LM
        LDZ 5
        OP              ; address bits 0-3: i
        CMA
        LDZ 2
        OP              ; data: 15 - i
        LDZ 8
        LI 2
        OP              ; write strobe
        LI 1
        OP              ; strobe off
        LDI 0x20
        LM
        INC             ; skips after the 16th cell
        JCP wnext
        JMP rstart
wnext:  S
        JCP wloop

        ORG 0x40
rstart: LDZ 2
        LI 0
        OP              ; release the data lines to the memory
        LDZ 8
        LI 3
        OP              ; read enable
        LDI 0x20
        LI 0
        S
rloop:  LDI 0x20
        LM
        LDZ 5
        OP              ; address bits 0-3: i
        LDZ 2
        IP              ; ACC = cell
        TAZ
        LDI 0x20
        LM
        LDI 0x10
        TAL             ; DP = 0x10 + i
        XAZ
        S
        LDI 0x20
        LM
        INC
        JCP rnext
        JMP done
rnext:  S
        JCP rloop

        ORG 0x80
done:   JCP done
)";

TEST(MachineProgram, WritesAndReadsBackThePatternMemory)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        MachineRig rig(ramProgram);
        Machine& m = rig.machine;
        m.mode = static_cast<uint8_t>(mode);
        writeFactoryRhythms(m);
        std::vector<uint8_t> expected(std::begin(m.ram), std::end(m.ram));
        const bool writable = mode != Machine::ModeManualPlay && mode != Machine::ModePlay;
        const int base = 0x400 | 0x200 | 0x50;
        if (writable)
            for (int i = 0; i < 16; ++i)
                expected[base + i] = static_cast<uint8_t>(15 - i);

        rig.runTo("done");
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), std::begin(m.ram)));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m.cpu.ram[0x10 + i], expected[base + i]) << "cell " << i;
    }
}

// Plays a pattern from the RAM on the INT clock: every interrupt reads the
// pattern's first-part length, reads the three nibbles of the current step,
// puts them on the instrument outputs and raises the step trigger; then it
// advances the step, wrapping at the length. Step counter at 0x20, the
// nibbles at 0x10 to 0x12, the length at 0x13.
std::string playProgram(int pattern, int variation)
{
    const std::string p = std::to_string(pattern);
    const std::string page = std::to_string(2 * variation);
    return R"(
        ORG 0
        JMP start
        ORG 0x3C
        JMP handler

        ORG 0x40
start:  LDI 0x20
        LI 0
        S               ; step 0
        EI
idle:   JCP idle

        ORG 0x100
handler:
        LDZ 8
        LI 3
        OP              ; trigger low, read enable
        LDZ 2
        LI 0
        OP
        LDZ 4
        LI 12
        OP              ; chip 3, page 0: the first-part lengths
        LDZ 3
        LI 0
        OP
        LDZ 5
        LI )"
           + p + R"(
        OP
        LDZ 2
        IP
        LDI 0x13
        S               ; length (0 stands for 16)
        LDZ 3
        LI )"
           + p + R"(
        OP              ; pattern
        LDI 0x20
        LM
        LDZ 5
        OP              ; step
        LDZ 4
        LI )"
           + page + R"(
        OP              ; chip 0
        LDZ 2
        IP
        LDI 0x10
        S
        LDZ 4
        LI )"
           + std::to_string(4 + 2 * variation) + R"(
        OP              ; chip 1
        LDZ 2
        IP
        LDI 0x11
        S
        LDZ 4
        LI )"
           + std::to_string(8 + 2 * variation) + R"(
        OP              ; chip 2
        LDZ 2
        IP
        LDI 0x12
        S
        JMP output

        ORG 0x180
output: LDZ 8
        LI 0
        OP              ; memory off before the lines become outputs
        LDI 0x10
        LM
        LDZ 3
        OP
        LDI 0x11
        LM
        OE              ; port 4
        LDI 0x12
        LM
        LDZ 5
        OP
        LDZ 8
        LI 4
        OP              ; step trigger
        LDI 0x20
        LM
        INC
        NOP             ; 15 wraps to 0 on its own
        LDI 0x13
        CM              ; skips when the next step is the length
        JCP store
        LI 0
store:  LDI 0x20
        S
        EI
        RT
)";
}

// The step words of a rhythm text's first part, read straight off the text.
std::vector<uint16_t> stepsOf(const std::string& text)
{
    const std::vector<std::pair<std::string, uint16_t>> names = {
        {"BD", 0x001}, {"SD", 0x002}, {"LT", 0x004}, {"MT", 0x008}, {"HT", 0x010}, {"RS", 0x020},
        {"CP", 0x040}, {"CB", 0x080}, {"CY", 0x100}, {"OH", 0x200}, {"CH", 0x400}, {"AC", 0x800},
    };
    std::vector<uint16_t> steps;
    size_t at = 0;
    while (at < text.size())
    {
        const std::string name = text.substr(at, 2);
        const size_t begin = at + 3;
        size_t end = text.find(' ', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string s = text.substr(begin, end - begin);
        s = s.substr(0, s.find('|'));
        steps.resize(std::max(steps.size(), s.size()), 0);
        for (const auto& [n, bit] : names)
            if (n == name)
                for (size_t k = 0; k < s.size(); ++k)
                    if (s[k] != '.')
                        steps[k] |= bit;
        at = end + 1;
    }
    return steps;
}

TEST(MachineProgram, PlaysFactoryPatternsOnTheIntClock)
{
    struct Case
    {
        int pattern;
        int variation;
        const char* text;
    };
    const Case cases[] = {
        {2, 0, "BD x......xx....x.. SD ....x.xx.x..x.x. CH x.xxx.xxx.xxx.xx AC a...........a.a."},
        {5, 1,
         "BD x...x...x..xx..x SD ...xxxx..xxxxx.x MT ......xx......xx HT ...xx......xx... CP x.xxx.xxx.xxx.xx "
         "CB x.x.xx.x.xx.x.x. CH x.x.x.x.x.x.x.x. AC ..a...a...a...a."},
        {14, 0,
         "SD xxxxxx......|............ LT ............|......xxxxxx MT ............|xxxxxx...... "
         "HT ......xxxxxx|............ AC a.....a.....|a.....a....."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "pattern " << c.pattern << " variation " << c.variation);
        MachineRig rig(playProgram(c.pattern, c.variation));
        Machine& m = rig.machine;
        writeFactoryRhythms(m);
        const std::vector<uint16_t> steps = stepsOf(c.text);
        ASSERT_FALSE(steps.empty());

        // Sample the outputs at each step edge, as the processor does.
        std::vector<uint16_t> played;
        std::vector<long> edges;
        int lastCount = m.stepCount;
        while (played.size() < 40 && rig.samples < 48000)
        {
            rig.tick();
            if (m.stepCount != lastCount)
            {
                ASSERT_EQ(m.stepCount, lastCount + 1);
                lastCount = m.stepCount;
                played.push_back(m.instrumentMask);
                edges.push_back(rig.samples);
            }
        }
        ASSERT_EQ(played.size(), 40u);
        for (size_t i = 0; i < played.size(); ++i)
            EXPECT_EQ(played[i], steps[i % steps.size()]) << "step " << i;
        // One step per INT clock period (1.9 ms, 91.2 samples at 48 kHz).
        for (size_t i = 1; i < edges.size(); ++i)
            EXPECT_NEAR(static_cast<double>(edges[i] - edges[i - 1]), 0.0019 * MachineRig::sampleRate, 1.5) << i;
        EXPECT_NEAR(static_cast<double>(edges.back() - edges.front()) / 39.0, 0.0019 * MachineRig::sampleRate, 0.1);
    }
}

TEST(MachineProgram, IntClockPeriodSetsTheStepRate)
{
    MachineRig rig(playProgram(11, 0));
    Machine& m = rig.machine;
    writeFactoryRhythms(m);
    m.intClockPeriod = 0.003;
    rig.runSeconds(0.6);
    EXPECT_NEAR(m.stepCount, 0.6 / 0.003, 1.0);
    EXPECT_EQ(m.instrumentMask, 0x7FF);
}

} // namespace
} // namespace testkit
