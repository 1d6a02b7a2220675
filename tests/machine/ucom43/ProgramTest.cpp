// Small assembled programs run to their end states.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/machine/ucom43/Rig.h"

namespace testkit {
using namespace vo808;
using namespace vo808::ucom43;
namespace {

// Adds the 4-digit decimal number at 0x00-0x03 to the one at 0x10-0x13 (most
// significant digit first), leaving the sum in 0x10-0x13 and the carry out in CY.
constexpr const char* decimalAdd = R"(
        LDI 0x03        ; least significant digit of a
        CLC
digit:  LM 1            ; ACC = a[i], DP -> b[i]
        DAA             ; pre-add 6 so that a decimal carry is a binary one
        ADS             ; ACC += b[i] + CY; skips on carry
        DAS             ; no carry: take the 6 back
        XMD 1           ; b[i] = digit, DP -> a[i-1]; skips after digit 0
        JCP digit
done:   JCP done
)";

TEST(Program, DecimalAddWithCarry)
{
    struct Case
    {
        int a;
        int b;
    };
    for (const Case& c : {Case{1234, 4321}, Case{1999, 8001}, Case{9999, 9999}, Case{505, 505}, Case{0, 0},
                          Case{4567, 5433}, Case{9, 1}})
    {
        SCOPED_TRACE(::testing::Message() << c.a << " + " << c.b);
        Rig rig(decimalAdd);
        for (int i = 0, a = c.a, b = c.b; i < 4; ++i, a /= 10, b /= 10)
        {
            rig.cpu.ram[0x03 - i] = static_cast<uint8_t>(a % 10);
            rig.cpu.ram[0x13 - i] = static_cast<uint8_t>(b % 10);
        }
        rig.cpu.CY = 1; // must be cleared by the program
        rig.runTo(rig.at("done"));
        const int sum = c.a + c.b;
        int got = 0;
        for (int i = 0; i < 4; ++i)
            got = got * 10 + rig.m(0x10 + i);
        EXPECT_EQ(got, sum % 10000);
        EXPECT_EQ(rig.cpu.CY, sum >= 10000 ? 1 : 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rig.m(i), (c.a / (i == 0 ? 1000 : i == 1 ? 100 : i == 2 ? 10 : 1)) % 10) << "a is kept";
        // LDI 2 + CLC 1, then 6 single-cycle instructions per digit.
        EXPECT_EQ(rig.elapsed, 3 + 4 * 6);
    }
}

// Squares each nibble at 0x00-0x0F through a jump table: low nibbles go to
// 0x10-0x1F, high nibbles to 0x20-0x2F.
std::string squareTableProgram()
{
    std::string source = R"(
        LDZ 0
next:   LM 1            ; ACC = n, DP -> row 1
        CAL square      ; ACC = low nibble of n * n, Z = high nibble
        XM 3            ; row 1 = low, DP -> row 2
        XAZ
        XM 2            ; row 2 = high, DP -> row 0
        IND
        JCP next
done:   JCP done

        ORG 0x13F
square: JPA             ; into the 64-byte page that follows
)";
    for (int n = 0; n < 16; ++n)
        source += "        LI " + std::to_string((n * n) >> 4) + "\n        TAZ\n        LI "
                  + std::to_string((n * n) & 15) + "\n        RT\n";
    return source;
}

TEST(Program, TableLookUp)
{
    Rig rig(squareTableProgram());
    ASSERT_EQ(rig.rom.size(), 0x180u);
    for (int i = 0; i < 16; ++i)
        rig.cpu.ram[i] = static_cast<uint8_t>((i * 7 + 3) & 15);
    rig.runTo(rig.at("done"));
    for (int i = 0; i < 16; ++i)
    {
        const int n = (i * 7 + 3) & 15;
        EXPECT_EQ(rig.m(0x10 + i), (n * n) & 15) << n;
        EXPECT_EQ(rig.m(0x20 + i), (n * n) >> 4) << n;
    }
    EXPECT_EQ(rig.cpu.DPH, 0);
    EXPECT_EQ(rig.cpu.DPL, 0);
}

TEST(Program, SubroutinesThreeDeep)
{
    // Each level appends a marker to a trail at 0x00 on the way in and out.
    Rig rig(R"(
        ORG 0
        JMP main
        ORG 0x20
sub_b:  LI 3
        XMI
        CAL sub_c
        LI 5
        XMI
        RT
        ORG 0x100
main:   LDZ 0
        LI 1
        XMI
        CAL sub_a
        LI 15           ; skipped: sub_a returns with RTS
        LI 7
        XMI
done:   JCP done
        ORG 0x200
sub_a:  LI 2
        XMI
        CZP sub_b
        LI 6
        XMI
        RTS
        ORG 0x300
sub_c:  LI 4
        XMI
        RT
    )");
    rig.runTo(rig.at("sub_c"));
    EXPECT_EQ(rig.cpu.stack[0], rig.at("sub_b") + 4);
    EXPECT_EQ(rig.cpu.stack[1], rig.at("sub_a") + 3);
    EXPECT_EQ(rig.cpu.stack[2], rig.at("main") + 5);
    rig.runTo(rig.at("done"));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(rig.m(i), i + 1) << i;
    EXPECT_EQ(rig.m(7), 0);
    EXPECT_EQ(rig.cpu.DPL, 7);
}

TEST(Program, InterruptDrivenCounterTogglesAPort)
{
    Rig rig(R"(
        ORG 0
        JMP start
        ORG 0x3C
        JMP handler
        ORG 0x40
start:  LDZ 0
        LI 0
        S               ; count low nibble
        LDZ 1
        S               ; count high nibble
        EI
idle:   JCP idle

handler:
        LDZ 0
        INM
        JCP toggle
        LDZ 1           ; low nibble wrapped: carry into the high one
        INM
        NOP
toggle: LDZ 2
        TPB 0
        JCP on
        RPB 0
        JCP back
on:     SPB 0
back:   EI
        RT
    )");
    rig.cpu.reset();
    rig.bus.writes.clear();
    rig.runTo(rig.at("idle"));

    // Pulse the line every 200 cycles, running in per-sample slices as the
    // machine does.
    constexpr int interruptCount = 40;
    std::vector<PortWrite> expected;
    long next = rig.elapsed + 200;
    int raised = 0;
    while (raised < interruptCount || rig.elapsed < next)
    {
        rig.run(3);
        if (raised < interruptCount && rig.elapsed >= next)
        {
            rig.cpu.setInterruptLine(true);
            rig.cpu.setInterruptLine(false);
            ++raised;
            // Entry 1, JMP 2, LDZ, INM, JCP, LDZ, TPB, JCP (or its skip), then
            // SPB or RPB: 10 cycles; a carry into the high nibble adds 3.
            const int latency = raised % 16 == 0 ? 13 : 10;
            expected.push_back({2, raised % 2, rig.elapsed + latency});
            next = rig.elapsed + 200;
        }
    }
    EXPECT_EQ(rig.bus.writes, expected);
    EXPECT_EQ(rig.m(0x00), interruptCount & 15);
    EXPECT_EQ(rig.m(0x01), interruptCount >> 4);
    EXPECT_EQ(rig.cpu.latches[2], 0);
    EXPECT_TRUE(rig.cpu.interruptEnable);
    EXPECT_EQ(rig.cpu.pc, rig.at("idle"));
}

} // namespace
} // namespace testkit
