// Behaviour that spans more than one instruction: run() budgets, the stack,
// the timer, interrupts, LI chains, ports, reset and the trace ring.

#include <gtest/gtest.h>

#include <vector>

#include "tests/machine/ucom43/Rig.h"

namespace testkit {
using namespace vo808;
using namespace vo808::ucom43;
namespace {

TEST(Cpu, ConstructsWithEverythingClear)
{
    const Cpu cpu;
    EXPECT_EQ(cpu.bus, nullptr);
    EXPECT_EQ(cpu.program, nullptr);
    EXPECT_EQ(cpu.programSize, 0);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.timerCount, 0);
    EXPECT_FALSE(cpu.timerFlag || cpu.interruptPending || cpu.interruptEnable || cpu.interruptLine || cpu.skip);
    EXPECT_EQ(cpu.traceIndex, 0);
    for (const uint8_t cell : cpu.ram)
        EXPECT_EQ(cell, 0);
}

// A null program makes each fetch a 1-cycle NOP, so pc and the cycle count rise together. The
// timer goes from 5 to 2 in run(3) and to 0 in run(2); reaching 0 raises timerFlag, and further
// cycles leave the count at 0.
TEST(Cpu, WithoutProgramExecutesNopsWhileTheTimerCounts)
{
    Cpu cpu; // no program and no bus
    cpu.timerCount = 5;
    EXPECT_EQ(cpu.run(3), 3);
    EXPECT_EQ(cpu.pc, 3);
    EXPECT_EQ(cpu.timerCount, 2);
    EXPECT_EQ(cpu.run(2), 2);
    EXPECT_TRUE(cpu.timerFlag);
    EXPECT_EQ(cpu.timerCount, 0);
    EXPECT_EQ(cpu.run(4), 4);
    EXPECT_EQ(cpu.timerCount, 0) << "a stopped timer stays stopped";
}

TEST(Cpu, NonPositiveBudgetDoesNothing)
{
    Rig rig("LI 5\nLI 6");
    for (const int budget : {0, -1, -1000})
    {
        EXPECT_EQ(rig.run(budget), 0);
        EXPECT_EQ(rig.cpu.pc, 0);
        EXPECT_EQ(rig.cpu.traceIndex, 0);
    }
}

TEST(Cpu, FetchBeyondTheProgramYieldsNops)
{
    Rig rig;
    // LI 5, then an LDI whose second byte lies beyond the program, then data
    // that must never be seen.
    rig.setProgram({0x95, 0x15, 0x3F, 0x9C, 0x9C});
    // Only 0x95 (LI 5) and 0x15 (LDI) stay visible. LDI's operand fetch at address 2 gives 0 in
    // place of 0x3F, so DPH and DPL go from 6 to 0, while pc still moves past both bytes to 3.
    rig.cpu.programSize = 2;
    rig.cpu.DPH = 6;
    rig.cpu.DPL = 6;
    EXPECT_EQ(rig.step(), 1);
    EXPECT_EQ(rig.step(), 2);
    EXPECT_EQ(rig.cpu.DPH, 0);
    EXPECT_EQ(rig.cpu.DPL, 0);
    EXPECT_EQ(rig.cpu.pc, 3);
    EXPECT_EQ(rig.run(10), 10);
    EXPECT_EQ(rig.cpu.ACC, 5);
    EXPECT_EQ(rig.cpu.op, 0);
    EXPECT_EQ(rig.cpu.pc, 13);
}

// A budget can be overshot: run() finishes an instruction it has started and returns the cycles
// really spent, so run(1) on a 2-cycle instruction returns 2 and leaves -1 in cycles.
TEST(Cpu, RunNeverSplitsAnInstruction)
{
    Rig rig(R"(
        LDI 0x12        ; 2 cycles
        TAZ             ; 2 cycles, one byte
        NOP
        ORG 0x3C
        LDI 0x34
    )");
    EXPECT_EQ(rig.run(1), 2);
    EXPECT_EQ(rig.cpu.pc, 2);
    EXPECT_EQ(rig.run(1), 2);
    EXPECT_EQ(rig.cpu.cycles, -1);

    // An interrupt entry followed by a 2-byte fetch costs 3.
    rig.cpu.interruptEnable = true;
    // The enable flag was set directly, so there is no EI to hold the interrupt off. Entry costs 1
    // cycle and the LDI at 0x3C costs 2, all within one run(1); the pushed address is 3, just past
    // TAZ.
    rig.cpu.setInterruptLine(true);
    EXPECT_EQ(rig.run(1), 3);
    EXPECT_EQ(rig.cpu.pc, 0x3E);
    EXPECT_EQ(rig.cpu.stack[0], 3);
    EXPECT_EQ(rig.cpu.DPH, 3);
    EXPECT_EQ(rig.cpu.DPL, 4);
}

// Each CAL pushes the address after its two bytes: 0x002, 0x102, 0x202, then 0x302. The fourth
// push drops the oldest entry.
TEST(Cpu, StackKeepsThreeLevelsAndRepeatsItsBottom)
{
    Rig rig(R"(
        ORG 0x000
        CAL 0x100
        ORG 0x100
        CAL 0x200
        RT
        ORG 0x200
        CAL 0x300
        RT
        ORG 0x300
        CAL 0x400
        RT
        ORG 0x400
        RT
    )");
    for (int i = 0; i < 4; ++i)
        rig.step();
    EXPECT_EQ(rig.cpu.pc, 0x400);
    EXPECT_EQ(rig.cpu.stack[0], 0x302);
    EXPECT_EQ(rig.cpu.stack[1], 0x202);
    EXPECT_EQ(rig.cpu.stack[2], 0x102) << "the first return address 0x002 is lost";

    std::vector<int> returns;
    // A pop moves entries up and leaves the bottom one in place, so 0x102 never runs out: from the
    // fourth return on, the RT at 0x102 returns to itself.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(rig.step(), 2);
        returns.push_back(rig.cpu.pc);
    }
    EXPECT_EQ(returns, (std::vector<int>{0x302, 0x202, 0x102, 0x102, 0x102}));
}

// An LI straight after an LI leaves ACC alone, yet still counts as an LI for the next one, so four
// in a row leave 5. A NOP or INC between them ends the chain: LI 5, LI 7, INC, LI 9 gives 5, 5, 6,
// 9.
TEST(Cpu, LiChainLoadsOnlyItsFirst)
{
    struct Case
    {
        const char* source;
        int steps;
        int acc;
    };
    for (const Case& c : {Case{"LI 5\nLI 7", 2, 5}, Case{"LI 5\nNOP\nLI 7", 3, 7},
                          Case{"LI 5\nLI 7\nLI 9\nLI 11", 4, 5}, Case{"LI 5\nLI 7\nINC\nLI 9", 4, 9}})
    {
        SCOPED_TRACE(c.source);
        Rig rig(c.source);
        for (int i = 0; i < c.steps; ++i)
            rig.step();
        EXPECT_EQ(rig.cpu.ACC, c.acc);
    }
}

TEST(Cpu, DphBit3TakesPartInNoAddress)
{
    Rig rig(R"(
        LDI 0x83        ; DPH = 8: address 0x03
        LI 9
        S
        XHX             ; DPH = 0, X = 8
        XHX             ; DPH = 8, X = 0
        LI 4
        XM 1            ; exchanges with 0x03, then DPH = 9: address 0x13
        S
    )");
    for (int i = 0; i < 4; ++i)
        rig.step();
    EXPECT_EQ(rig.m(0x03), 9);
    EXPECT_EQ(rig.cpu.DPH, 0);
    EXPECT_EQ(rig.m(Cpu::regX), 8);
    rig.step();
    EXPECT_EQ(rig.cpu.DPH, 8);
    // LI 4 loads because XHX came before it. XM 1 swaps that 4 with the 9 at 0x03 and flips DPH
    // from 8 to 9, whose low three bits give address 0x13.
    rig.step();
    rig.step();
    EXPECT_EQ(rig.cpu.ACC, 9);
    EXPECT_EQ(rig.m(0x03), 4);
    EXPECT_EQ(rig.cpu.DPH, 9);
    EXPECT_EQ(rig.cpu.dataAddress(), 0x13);
    rig.step();
    EXPECT_EQ(rig.m(0x13), 9);
}

TEST(Cpu, AbsentDataMemoryNeverChanges)
{
    // Every write instruction aimed at 0x50 to 0x6F, then a read back.
    Rig rig(R"(
        LDI 0x50
loop:   LI 15
        S
        SMB 0
        INM
        NOP
        XM
        LM
        TAZ             ; Z records what LM read
        IND
        JCP loop
        LDI 0x60
        JCP loop
    )");
    rig.runTo(rig.at("loop"));
    // Ten steps for each of 32 addresses. At DPL 15 IND wraps and skips JCP loop, so each block of
    // 16 is followed by an LDI 0x60 and a JCP loop: 2 extra steps, twice, make the 4.
    for (int i = 0; i < 32 * 10 + 4; ++i)
    {
        rig.step();
        // 0x42 is TAZ, so Z is checked right after it received LM's result. XM has just offered
        // the cell ACC's 15; a cell that kept it would make Z nonzero.
        if (rig.cpu.op == 0x42)
        {
            ASSERT_EQ(rig.m(Cpu::regZ), 0) << "at DPL " << int(rig.cpu.DPL);
        }
    }
    for (int a = 0x50; a < 0x70; ++a)
        EXPECT_EQ(rig.m(a), 0) << a;
}

// STM takes the low six bits n of its operand and loads (n + 1) * 63: 0 gives 63, 5 gives 378, 63
// gives 4032, and 65 acts as 1 and gives 126.
TEST(Cpu, TimerSetsItsFlagAfterTheProgrammedCycles)
{
    for (const int n : {0, 5, 63, 64 + 1})
    {
        SCOPED_TRACE(n);
        Rig rig("STM " + std::to_string(n) + "\nloop: JCP loop");
        rig.step();
        const int expected = ((n & 63) + 1) * 63;
        ASSERT_EQ(rig.cpu.timerCount, expected);
        int cycles = 0;
        // Each round is a 1-cycle JCP, so the loop stops on the exact cycle. The limit of 5000
        // lies above the longest period, 4032, and ends the test if the flag never comes.
        while (!rig.cpu.timerFlag && cycles < 5000)
            cycles += rig.step();
        EXPECT_EQ(cycles, expected);
        EXPECT_EQ(rig.cpu.timerCount, 0);
    }
}

TEST(Cpu, TimerCountsEveryCycleAndTtmPollsIt)
{
    // The wait loop runs TTM (1) and JCP (1); FBF's extra cycle and an
    // interrupt entry count as well.
    Rig rig(R"(
        STM 0           ; 63 cycles
        FBF 0           ; 2 cycles, skips because F is 0
        NOP
wait:   TTM
        JCP wait
        LI 7
done:   JCP done
        ORG 0x3C
        RT
    )");
    rig.step();
    // Requested after STM so that the entry and the RT at 0x3C fall inside the timed span.
    rig.cpu.interruptEnable = true;
    rig.cpu.setInterruptLine(true);
    rig.runTo(rig.at("done"));
    EXPECT_EQ(rig.cpu.ACC, 7);
    EXPECT_TRUE(rig.cpu.timerFlag) << "TTM leaves the flag set";
    // STM 2, entry 1, RT 2, FBF 2, skipped NOP 1, then 28 rounds of TTM+JCP
    // reach 62; the 29th TTM is cycle 63 and skips.
    EXPECT_EQ(rig.elapsed, 2 + 1 + 2 + 2 + 1 + 28 * 2 + 1 + 1 + 1);
}

TEST(Cpu, InterruptEntryPushesPcAndDisables)
{
    Rig rig(R"(
        NOP
        NOP
        ORG 0x3C
        NOP
    )");
    rig.cpu.interruptEnable = true;
    rig.step();
    rig.cpu.setInterruptLine(true);
    EXPECT_TRUE(rig.cpu.interruptPending);
    EXPECT_EQ(rig.step(), 2);
    EXPECT_EQ(rig.cpu.stack[0], 1);
    EXPECT_EQ(rig.cpu.pc, 0x3D);
    EXPECT_FALSE(rig.cpu.interruptPending);
    EXPECT_FALSE(rig.cpu.interruptEnable);
}

TEST(Cpu, InterruptIsHeldOffOneInstruction)
{
    struct Case
    {
        const char* name;
        const char* source;
        int stepsBeforeRequest;
        bool enableFirst;
        int pushed; // the address the interrupt returns to
        int acc;
    };
    // A request waits while the last instruction was EI or LI, or while a skip is pending. Once LI
    // 1 has run, LI 2, LI 3 and the NOP at 3 still go first, so 4 is pushed; after EI the NOP at 1
    // goes first, so 2 is pushed.
    const Case cases[] = {
        {"after EI", "EI\nNOP\nNOP\nNOP", 1, false, 2, 0},
        {"within an LI chain", "LI 1\nLI 2\nLI 3\nNOP\nNOP", 1, true, 4, 1},
        {"while a skip is pending", "STC\nTC\nNOP\nNOP\nNOP", 2, true, 3, 0},
        {"not after DI", "DI\nNOP\nNOP", 1, true, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(std::string(c.source) + "\nORG 0x3C\nNOP");
        rig.cpu.interruptEnable = c.enableFirst;
        for (int i = 0; i < c.stepsBeforeRequest; ++i)
            rig.step();
        rig.cpu.setInterruptLine(true);
        int entered = -1;
        // The handler's NOP at 0x3C runs in the same step as the entry, so pc 0x3D is the sign of
        // an interrupt taken, and stack[0] then holds its return address.
        for (int i = 0; i < 6 && entered < 0; ++i)
        {
            rig.step();
            if (rig.cpu.pc == 0x3D)
                entered = rig.cpu.stack[0];
        }
        EXPECT_EQ(entered, c.pushed);
        EXPECT_EQ(rig.cpu.ACC, c.acc);
    }
}

TEST(Cpu, RisingEdgesRequestOneInterruptUntilTaken)
{
    Rig rig(R"(
loop:   JCP loop
        ORG 0x3C
        INM             ; counts interrupts at 0x00
        NOP
        RT
    )");
    // Two edges while disabled are one request.
    for (int i = 0; i < 2; ++i)
    {
        rig.cpu.setInterruptLine(true);
        rig.cpu.setInterruptLine(false);
    }
    rig.run(10);
    rig.cpu.interruptEnable = true;
    rig.run(20);
    EXPECT_EQ(rig.m(0x00), 1);
    // Raising the line requests once; holding it high requests nothing more.
    rig.cpu.interruptEnable = true;
    rig.cpu.setInterruptLine(true);
    rig.run(20);
    rig.cpu.interruptEnable = true;
    // The line is already high, so this is no rising edge and the count stays at 2. The enable
    // flag set above is therefore not used up, and the later edge is taken without setting it
    // again.
    rig.cpu.setInterruptLine(true);
    rig.run(20);
    EXPECT_EQ(rig.m(0x00), 2);
    EXPECT_TRUE(rig.cpu.interruptLine);
    rig.cpu.setInterruptLine(false);
    rig.cpu.setInterruptLine(true);
    rig.run(20);
    EXPECT_EQ(rig.m(0x00), 3);
}

TEST(Cpu, TitPollsAndClearsARequest)
{
    Rig rig(R"(
poll:   TIT
        JCP poll
        LI 9
    )");
    rig.run(10);
    EXPECT_EQ(rig.cpu.pc, rig.at("poll"));
    rig.cpu.setInterruptLine(true);
    // TIT sees the request, clears it and skips; the skipped JCP and LI 9 use the other two
    // cycles. Interrupts are off, so no entry takes the request before TIT does.
    rig.run(3);
    EXPECT_EQ(rig.cpu.ACC, 9);
    EXPECT_FALSE(rig.cpu.interruptPending);
}

TEST(Cpu, SkipSetByTheLastInstructionCarriesIntoTheNextRun)
{
    Rig rig("STC\nTC\nLI 9\nLI 3");
    EXPECT_EQ(rig.run(2), 2);
    EXPECT_TRUE(rig.cpu.skip);
    // The pending skip uses up LI 9 for 1 cycle. A skipped LI starts no chain, so the LI 3 after
    // it does load.
    EXPECT_EQ(rig.run(1), 1);
    EXPECT_EQ(rig.cpu.ACC, 0);
    EXPECT_EQ(rig.run(1), 1);
    EXPECT_EQ(rig.cpu.ACC, 3);
}

TEST(Cpu, PortEightPassesThreeBitsAndLatchesFour)
{
    Rig rig(R"(
        LDZ 8
        LI 15
        OP              ; bus 7, latch 15
        RPB 2           ; latch 11, bus 3
        SPB 2           ; latch 15, bus 7
        RPB 3           ; latch 7, bus 7
    )");
    rig.bus.writes.clear();
    rig.run(6);
    // LDZ and LI are cycles 1 and 2, OP writes on 3, and the rest follow one cycle apart. RPB 3
    // writes 7 although the pins already show 7: a write is not dropped when the visible value
    // stays the same.
    const std::vector<PortWrite> expected = {{8, 7, 3}, {8, 3, 4}, {8, 7, 5}, {8, 7, 6}};
    EXPECT_EQ(rig.bus.writes, expected);
    EXPECT_EQ(rig.cpu.latches[8], 7);
}

TEST(Cpu, ReadPortFollowsThePortRules)
{
    Rig rig;
    for (int p = 0; p < 16; ++p)
    {
        // The high nibble is set to show that only four bits survive. Ports 2 and 3 OR in the
        // latch: 2 | 8 = 10 and 3 | 8 = 11.
        rig.bus.inputs[p] = static_cast<uint8_t>(0xF0 | p);
        rig.cpu.latches[p] = 8;
    }
    EXPECT_EQ(rig.cpu.readPort(0), 0);
    EXPECT_EQ(rig.cpu.readPort(1), 1);
    EXPECT_EQ(rig.cpu.readPort(2), 10);
    EXPECT_EQ(rig.cpu.readPort(3), 11);
    EXPECT_EQ(rig.cpu.readPort(16 + 3), 11) << "the port number is taken AND 15";
    for (int p = 4; p < 16; ++p)
        EXPECT_EQ(rig.cpu.readPort(p), 0) << p;
    // Ports 4 to 15 must not touch the bus at all. Port 3 counts 2 because readPort(16 + 3)
    // reached it too.
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(rig.bus.readCount[p], p <= 1 ? 1 : p <= 3 ? (p == 3 ? 2 : 1) : 0) << p;
}

TEST(Cpu, ResetClearsControlStateAndDrivesPortsLow)
{
    Rig rig("LI 5");
    Cpu& cpu = rig.cpu;
    for (uint8_t& latch : cpu.latches)
        latch = 9;
    cpu.pc = 0x123;
    cpu.op = 0x31;
    cpu.prevOp = 0x90;
    cpu.skip = true;
    cpu.timerCount = 40;
    cpu.timerFlag = true;
    cpu.interruptLine = cpu.interruptPending = cpu.interruptEnable = true;
    cpu.ACC = 1;
    cpu.DPL = 2;
    cpu.DPH = 3;
    cpu.CY = 1;
    cpu.CYp = 1;
    cpu.ram[0x7A] = 4;
    cpu.stack[0] = 0x55;
    cpu.trace[3] = {0x66, 7};
    cpu.traceIndex = 4;

    cpu.reset();

    const std::vector<PortWrite> expected = {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0},
                                             {6, 0, 0}, {7, 0, 0}, {8, 0, 0}};
    EXPECT_EQ(rig.bus.writes, expected);
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(cpu.latches[p], (p >= 2 && p <= 8) ? 0 : 9) << p;
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.op, 0);
    EXPECT_FALSE(cpu.skip);
    EXPECT_EQ(cpu.timerCount, 0);
    EXPECT_FALSE(cpu.interruptLine || cpu.interruptPending || cpu.interruptEnable);
    // Kept.
    EXPECT_TRUE(cpu.timerFlag);
    EXPECT_EQ(cpu.prevOp, 0x90);
    EXPECT_EQ(cpu.ACC, 1);
    EXPECT_EQ(cpu.DPL, 2);
    EXPECT_EQ(cpu.DPH, 3);
    EXPECT_EQ(cpu.CY, 1);
    EXPECT_EQ(cpu.CYp, 1);
    EXPECT_EQ(cpu.ram[0x7A], 4);
    EXPECT_EQ(cpu.stack[0], 0x55);
    EXPECT_EQ(cpu.trace[3].pc, 0x66);
    EXPECT_EQ(cpu.traceIndex, 4);

    // Without a bus, reset still clears the latches.
    Cpu bare;
    bare.latches[5] = 3;
    bare.reset();
    EXPECT_EQ(bare.latches[5], 0);
}

TEST(Cpu, TraceRingHoldsTheLast64FetchesOldestAtTheIndex)
{
    Rig rig(R"(
loop:   DAA
        JCP loop
    )");
    for (int i = 0; i < 70; ++i)
        rig.step();
    // The index has wrapped once, to 6. That slot holds fetch 6, the oldest still kept, and is the
    // next to be overwritten.
    EXPECT_EQ(rig.cpu.traceIndex, 70 & 63);
    // Instruction k (0-based) was fetched at pc k % 2, after (k + 1) / 2 DAA;
    // entry j holds instruction 64 + j for j below 6, else instruction j.
    for (int j = 0; j < 64; ++j)
    {
        const int k = j < 6 ? 64 + j : j;
        EXPECT_EQ(rig.cpu.trace[j].pc, k % 2) << j;
        // ACC is recorded before the instruction runs: the first DAA shows 0 and the JCP after it
        // 6. For k = 69, 35 DAAs give 210, and 210 & 15 is 2.
        EXPECT_EQ(rig.cpu.trace[j].ACC, (6 * ((k + 1) / 2)) & 15) << j;
    }
}

} // namespace
} // namespace testkit
