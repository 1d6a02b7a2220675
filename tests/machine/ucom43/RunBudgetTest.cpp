// run(budget) against single stepping: a program of random bytes (fixed seed)
// runs on two cores, one in slices of random budgets, the other one
// instruction at a time. Each slice must end exactly where the stepped core
// first reaches the budget, report what it consumed, and leave the same state.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/machine/ucom43/Rig.h"

namespace testkit {
using namespace vo808;
using namespace vo808::ucom43;
namespace {

void expectSame(const Cpu& a, const Cpu& b)
{
    ASSERT_EQ(a.pc, b.pc);
    ASSERT_EQ(a.ACC, b.ACC);
    ASSERT_EQ(a.DPL, b.DPL);
    ASSERT_EQ(a.DPH, b.DPH);
    ASSERT_EQ(a.CY, b.CY);
    ASSERT_EQ(a.CYp, b.CYp);
    ASSERT_EQ(a.op, b.op);
    ASSERT_EQ(a.prevOp, b.prevOp);
    ASSERT_EQ(a.skip, b.skip);
    ASSERT_EQ(a.timerCount, b.timerCount);
    ASSERT_EQ(a.timerFlag, b.timerFlag);
    ASSERT_EQ(a.interruptPending, b.interruptPending);
    ASSERT_EQ(a.interruptEnable, b.interruptEnable);
    ASSERT_EQ(a.traceIndex, b.traceIndex);
    ASSERT_EQ(0, std::memcmp(a.stack, b.stack, sizeof a.stack));
    ASSERT_EQ(0, std::memcmp(a.ram, b.ram, sizeof a.ram));
    ASSERT_EQ(0, std::memcmp(a.latches, b.latches, sizeof a.latches));
    ASSERT_EQ(0, std::memcmp(a.trace, b.trace, sizeof a.trace));
}

TEST(RunBudget, SlicesMatchSingleSteppingOverRandomBudgets)
{
    std::mt19937 random(0x808);
    std::vector<uint8_t> program(2048);
    for (uint8_t& byte : program)
        byte = static_cast<uint8_t>(random());

    Rig sliced;
    Rig stepped;
    sliced.setProgram(program);
    stepped.setProgram(program);
    for (int p = 0; p < 4; ++p)
        sliced.bus.inputs[p] = stepped.bus.inputs[p] = static_cast<uint8_t>(random());

    std::uniform_int_distribution<int> smallBudget(1, 9);
    std::uniform_int_distribution<int> anyBudget(-3, 300);
    int overshoots[3] = {};
    int interruptsTaken = 0;
    for (int slice = 0; slice < 20000; ++slice)
    {
        const int budget = slice % 10 == 0 ? anyBudget(random) : smallBudget(random);
        const uint16_t pcBefore = sliced.cpu.pc;
        const int used = sliced.run(budget);
        if (budget <= 0)
        {
            ASSERT_EQ(used, 0);
            ASSERT_EQ(sliced.cpu.pc, pcBefore);
        }
        else
        {
            ASSERT_GE(used, budget) << "slice " << slice;
            ASSERT_LE(used, budget + 2) << "slice " << slice;
            ASSERT_EQ(used, budget - sliced.cpu.cycles);
            ++overshoots[used - budget];
        }

        int consumed = 0;
        while (consumed < budget)
        {
            const uint16_t before = stepped.cpu.pc;
            consumed += stepped.step();
            if (stepped.cpu.stack[0] == before
                && stepped.cpu.trace[(stepped.cpu.traceIndex + 63) & 63].pc == Cpu::interruptVector)
                ++interruptsTaken;
        }
        ASSERT_EQ(used, consumed) << "slice " << slice;
        expectSame(sliced.cpu, stepped.cpu);
        if (::testing::Test::HasFatalFailure())
            return;

        if (random() % 8 == 0)
        {
            const bool level = random() % 2 == 0;
            sliced.cpu.setInterruptLine(level);
            stepped.cpu.setInterruptLine(level);
        }
        // Random code soon falls into a short loop: now and then both cores
        // move on to the same new address with interrupts enabled.
        if (slice % 64 == 63)
        {
            const uint16_t pc = static_cast<uint16_t>(random() & 0x7FF);
            sliced.cpu.pc = stepped.cpu.pc = pc;
            sliced.cpu.interruptEnable = stepped.cpu.interruptEnable = true;
        }
    }
    EXPECT_EQ(sliced.elapsed, stepped.elapsed);
    EXPECT_EQ(sliced.bus.writes, stepped.bus.writes);
    for (int a = 0x50; a < 0x70; ++a)
        EXPECT_EQ(sliced.cpu.ram[a], 0) << a;
    // The random program must have exercised every overshoot and interrupts.
    EXPECT_GT(overshoots[0], 0);
    EXPECT_GT(overshoots[1], 0);
    EXPECT_GT(overshoots[2], 0);
    EXPECT_GT(interruptsTaken, 0);
    EXPECT_GT(sliced.bus.writes.size(), 0u);
}

} // namespace
} // namespace testkit
