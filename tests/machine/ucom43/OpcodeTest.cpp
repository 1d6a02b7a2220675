// One instruction at a time: each case arranges a state, executes a single
// instruction with run(1) and compares the whole architectural state with the
// arranged one plus the instruction's documented effect, so an instruction
// that touches anything else fails as well.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine/ucom43/Instructions.h"
#include "tests/machine/ucom43/Rig.h"

namespace testkit {
using namespace vo808;
using namespace vo808::ucom43;
namespace {

using Change = std::function<void(Cpu&)>;

// One row of the table. runCase() applies arrange to the Cpu, copies the result as the expected
// state and applies effect to the copy, so effect lists changes only, and a compared field it
// leaves out must keep its arranged value.
struct OpCase
{
    const char* name;
    std::string source; // assembled at origin
    Change arrange;     // the state before the instruction
    int cycles;
    Change effect; // applied to the arranged state whose pc was advanced past the instruction
    // Port and value pairs in the order the bus must see them. Left empty, the case demands that
    // no write happens.
    std::vector<std::pair<int, int>> busWrites = {};
    // Away from the ends of its 64-byte and 256-byte pages, so only cases that give their own
    // origin meet a page wrap.
    uint16_t origin = 0x120;
};

// Splits an address as DPH * 16 + DPL: 0x23 gives DPH 2 and DPL 3. Addresses within the 128 RAM
// cells leave DPH bit 3 at 0.
void setDp(Cpu& c, int address)
{
    c.DPH = static_cast<uint8_t>(address >> 4);
    c.DPL = static_cast<uint8_t>(address & 15);
}

// Arranges DP at address and M = value.
Change at(int address, int value, Change more = {})
{
    // Captures by value because the returned function outlives this call. more runs last, so it
    // can replace the DP or M set here, and it is tested first because calling an empty
    // std::function throws.
    return [=](Cpu& c) {
        setDp(c, address);
        c.ram[address] = static_cast<uint8_t>(value);
        if (more)
            more(c);
    };
}

// Serves as arrange when the background state will do, and as effect when only pc may move, as for
// a test that does not skip.
Change nothing()
{
    return [](Cpu&) {};
}

// Compares registers, flags, stack, latches and the whole RAM array, absent cells included. op,
// prevOp, cycles and the trace are left out: the expected copy never runs an instruction, so they
// could differ without any fault in the effect.
void expectSameState(const Cpu& actual, const Cpu& expected)
{
    EXPECT_EQ(actual.pc, expected.pc) << "pc";
    EXPECT_EQ(int(actual.ACC), int(expected.ACC)) << "ACC";
    EXPECT_EQ(int(actual.DPL), int(expected.DPL)) << "DPL";
    EXPECT_EQ(int(actual.DPH), int(expected.DPH)) << "DPH";
    EXPECT_EQ(int(actual.CY), int(expected.CY)) << "CY";
    EXPECT_EQ(int(actual.CYp), int(expected.CYp)) << "CY'";
    EXPECT_EQ(actual.skip, expected.skip) << "skip";
    EXPECT_EQ(actual.timerFlag, expected.timerFlag) << "timerFlag";
    EXPECT_EQ(actual.timerCount, expected.timerCount) << "timerCount";
    EXPECT_EQ(actual.interruptPending, expected.interruptPending) << "interruptPending";
    EXPECT_EQ(actual.interruptEnable, expected.interruptEnable) << "interruptEnable";
    EXPECT_EQ(actual.interruptLine, expected.interruptLine) << "interruptLine";
    for (int i = 0; i < Cpu::stackDepth; ++i)
        EXPECT_EQ(actual.stack[i], expected.stack[i]) << "stack " << i;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(int(actual.latches[i]), int(expected.latches[i])) << "latch " << i;
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(int(actual.ram[i]), int(expected.ram[i])) << "ram " << std::hex << i;
}

void runCase(const OpCase& tc)
{
    SCOPED_TRACE(tc.name);
    Rig rig;
    rig.load("ORG " + std::to_string(tc.origin) + "\n" + tc.source);
    Cpu& cpu = rig.cpu;
    cpu.pc = tc.origin;
    // Recognisable background values, so that a stray write shows.
    cpu.stack[0] = 0x111;
    cpu.stack[1] = 0x222;
    cpu.stack[2] = 0x333;
    cpu.ram[Cpu::regX] = 1;
    cpu.ram[Cpu::regY] = 2;
    cpu.ram[Cpu::regR] = 3;
    cpu.ram[Cpu::regS] = 4;
    cpu.ram[Cpu::regW] = 5;
    cpu.ram[Cpu::regZ] = 6;
    cpu.ram[Cpu::regF] = 0;
    // Inputs for IP, IA, TPB and TPA, with high bits set to show they are dropped.
    rig.bus.inputs[0] = 0xA7;
    rig.bus.inputs[1] = 0xF3;
    rig.bus.inputs[2] = 0x31;
    // All ones on port 6, so the IP case that expects 0 there would notice the input being read.
    rig.bus.inputs[6] = 0x0F;
    // Runs after the background values, so a case can override any of them.
    tc.arrange(cpu);

    // The copy has to be taken after arrange and before step(). The effects assign fields only, so
    // changing the copy puts nothing on the bus.
    Cpu expected = cpu;
    const int first = tc.origin;
    const int length = decode(rig.rom[first]).bytes;
    // pc advances within its 256-byte page: 1 byte from 0x0FF gives 0x000, and 2 bytes from 0x2FE
    // give 0x200. Jumps, calls and returns overwrite this value in their effect.
    expected.pc = static_cast<uint16_t>((first & 0xFF00) | ((first + length) & 0xFF));
    // A skip pending on entry is used up by the instruction, so effect has to set the flag again
    // where the instruction itself skips.
    expected.skip = false;
    tc.effect(expected);

    EXPECT_EQ(rig.step(), tc.cycles) << "cycles";
    expectSameState(cpu, expected);
    std::vector<std::pair<int, int>> writes;
    // The third value of a write is dropped here; order, port and value are compared, so a
    // repeated or extra write fails.
    for (const PortWrite& w : rig.bus.writes)
        writes.emplace_back(w.port, w.value);
    EXPECT_EQ(writes, tc.busWrites) << "bus writes";
}

std::vector<OpCase> cases()
{
    const int F = Cpu::regF;
    return {
        // 0x00-0x0F
        {"NOP", "NOP", nothing(), 1, nothing()},
        {"undefined 0x1C", "DB 0x1C", nothing(), 1, nothing()},
        {"undefined 0x45", "DB 0x45", nothing(), 1, nothing()},
        {"DI", "DI", [](Cpu& c) { c.interruptEnable = true; }, 1, [](Cpu& c) { c.interruptEnable = false; }},
        {"S", "S", at(0x23, 1, [](Cpu& c) { c.ACC = 9; }), 1, [](Cpu& c) { c.ram[0x23] = 9; }},
        {"S to absent RAM is dropped", "S", at(0x55, 0, [](Cpu& c) { c.ACC = 9; }), 1, nothing()},
        {"TIT pending", "TIT", [](Cpu& c) { c.interruptPending = true; }, 1,
         [](Cpu& c) {
             // The case leaves interruptEnable alone, so the request is there for TIT, which
             // clears it and skips in one step.
             c.interruptPending = false;
             c.skip = true;
         }},
        {"TIT idle", "TIT", nothing(), 1, nothing()},
        {"TC set", "TC", [](Cpu& c) { c.CY = 1; }, 1, [](Cpu& c) { c.skip = true; }},
        {"TC clear", "TC", nothing(), 1, nothing()},
        {"TTM set keeps the flag", "TTM", [](Cpu& c) { c.timerFlag = true; }, 1, [](Cpu& c) { c.skip = true; }},
        {"TTM clear", "TTM", nothing(), 1, nothing()},
        {"DAA", "DAA", [](Cpu& c) { c.ACC = 12; }, 1, [](Cpu& c) { c.ACC = 2; }},
        {"TAL", "TAL", [](Cpu& c) { c.ACC = 7; }, 1, [](Cpu& c) { c.DPL = 7; }},
        {"AD overflow skips, CY kept", "AD", at(0x10, 8, [](Cpu& c) { c.ACC = 9; }), 1,
         [](Cpu& c) {
             // 8 + 9 = 17 leaves 1. The carry shows up only as a skip; CY stays as it was.
             c.ACC = 1;
             c.skip = true;
         }},
        {"AD ignores CY", "AD",
         at(0x10, 4,
            [](Cpu& c) {
                // 4 + 3 gives 7, not 8: the arranged carry is neither added nor cleared.
                c.ACC = 3;
                c.CY = 1;
            }),
         1, [](Cpu& c) { c.ACC = 7; }},
        {"ADS carry skips", "ADS",
         at(0x10, 6,
            [](Cpu& c) {
                c.ACC = 9;
                c.CY = 1;
            }),
         1,
         [](Cpu& c) {
             // 6 + 9 + 1 = 16 leaves 0, and the carry out both sets CY and skips. ADC further down
             // sets CY without the skip.
             c.ACC = 0;
             c.CY = 1;
             c.skip = true;
         }},
        {"ADS no carry clears CY", "ADS",
         at(0x10, 4,
            [](Cpu& c) {
                c.ACC = 3;
                c.CY = 0;
            }),
         1, [](Cpu& c) { c.ACC = 7; }},
        {"DAS", "DAS", [](Cpu& c) { c.ACC = 9; }, 1, [](Cpu& c) { c.ACC = 3; }},
        {"CLC", "CLC", [](Cpu& c) { c.CY = 1; }, 1, [](Cpu& c) { c.CY = 0; }},
        {"CM equal", "CM", at(0x31, 6, [](Cpu& c) { c.ACC = 6; }), 1, [](Cpu& c) { c.skip = true; }},
        {"CM differ", "CM", at(0x31, 6, [](Cpu& c) { c.ACC = 5; }), 1, nothing()},
        {"CM absent reads 0", "CM", at(0x60, 0, [](Cpu& c) { c.ACC = 0; }), 1, [](Cpu& c) { c.skip = true; }},
        {"INC wraps and skips", "INC", [](Cpu& c) { c.ACC = 15; }, 1,
         [](Cpu& c) {
             c.ACC = 0;
             c.skip = true;
         }},
        {"INC", "INC", [](Cpu& c) { c.ACC = 3; }, 1, [](Cpu& c) { c.ACC = 4; }},
        {"OP port 5",
         "OP",
         [](Cpu& c) {
             // OP takes its port from DPL. In the port 12 and port 1 cases below the latch changes
             // too, but their empty write list demands a silent bus.
             c.DPL = 5;
             c.ACC = 9;
         },
         1,
         [](Cpu& c) { c.latches[5] = 9; },
         {{5, 9}}},
        {"OP port 8 passes 3 bits, latches 4",
         "OP",
         [](Cpu& c) {
             // All four bits go into the latch, while the bus gets 15 & 7 = 7.
             c.DPL = 8;
             c.ACC = 15;
         },
         1,
         [](Cpu& c) { c.latches[8] = 15; },
         {{8, 7}}},
        {"OP port 12 latches only", "OP",
         [](Cpu& c) {
             c.DPL = 12;
             c.ACC = 3;
         },
         1, [](Cpu& c) { c.latches[12] = 3; }},
        {"OP port 1 latches only", "OP",
         [](Cpu& c) {
             c.DPL = 1;
             c.ACC = 3;
         },
         1, [](Cpu& c) { c.latches[1] = 3; }},
        {"DEC wraps and skips", "DEC", [](Cpu& c) { c.ACC = 0; }, 1,
         [](Cpu& c) {
             // 0 - 1 wraps to 15 and the borrow appears as the skip; CY is not touched.
             c.ACC = 15;
             c.skip = true;
         }},
        {"DEC", "DEC", [](Cpu& c) { c.ACC = 5; }, 1, [](Cpu& c) { c.ACC = 4; }},
        // 0x10-0x1F
        {"CMA", "CMA", [](Cpu& c) { c.ACC = 5; }, 1, [](Cpu& c) { c.ACC = 10; }},
        {"CIA", "CIA", [](Cpu& c) { c.ACC = 3; }, 1, [](Cpu& c) { c.ACC = 13; }},
        {"CIA of 0", "CIA", nothing(), 1, nothing()},
        {"TLA", "TLA", [](Cpu& c) { c.DPL = 6; }, 1, [](Cpu& c) { c.ACC = 6; }},
        {"DED wraps and skips", "DED", [](Cpu& c) { c.DPL = 0; }, 1,
         [](Cpu& c) {
             c.DPL = 15;
             c.skip = true;
         }},
        {"DED", "DED", [](Cpu& c) { c.DPL = 5; }, 1, [](Cpu& c) { c.DPL = 4; }},
        {"STM restarts the timer", "STM 0x45",
         [](Cpu& c) {
             c.timerFlag = true;
             c.timerCount = 10;
         },
         2,
         [](Cpu& c) {
             // 0x45 & 63 = 5, so the count becomes (5 + 1) * 63 = 378, whatever was left of the
             // old 10. STM's own 2 cycles are not counted off.
             c.timerFlag = false;
             c.timerCount = 6 * 63;
         }},
        {"LDI keeps DPH bit 3", "LDI 0xD5", nothing(), 2,
         [](Cpu& c) {
             // 0xD5 puts 13 in DPH. Bit 3 takes no part in addressing but must be kept, since XHX
             // and THX can store it.
             c.DPH = 13;
             c.DPL = 5;
         }},
        {"CLI equal uses the low nibble", "CLI 0x37", [](Cpu& c) { c.DPL = 7; }, 2, [](Cpu& c) { c.skip = true; }},
        {"CLI differ", "CLI 0x07", [](Cpu& c) { c.DPL = 6; }, 2, nothing()},
        {"CI equal uses the low nibble", "CI 0xF9", [](Cpu& c) { c.ACC = 9; }, 2, [](Cpu& c) { c.skip = true; }},
        {"CI differ", "CI 0x09", [](Cpu& c) { c.ACC = 8; }, 2, nothing()},
        {"EXL", "EXL", at(0x07, 0b1010, [](Cpu& c) { c.ACC = 0b1100; }), 1, [](Cpu& c) { c.ACC = 0b0110; }},
        {"ADC carry does not skip", "ADC",
         at(0x07, 8,
            [](Cpu& c) {
                c.ACC = 9;
                c.CY = 1;
            }),
         1,
         [](Cpu& c) {
             // 8 + 9 + 1 = 18 leaves 2 with a carry. Unlike ADS, ADC must not skip here.
             c.ACC = 2;
             c.CY = 1;
         }},
        {"ADC", "ADC",
         at(0x07, 2,
            [](Cpu& c) {
                c.ACC = 9;
                c.CY = 1;
            }),
         1,
         [](Cpu& c) {
             // 2 + 9 + 1 = 12 fits in four bits, so the carry that came in is cleared.
             c.ACC = 12;
             c.CY = 0;
         }},
        {"XC", "XC", [](Cpu& c) { c.CY = 1; }, 1,
         [](Cpu& c) {
             c.CY = 0;
             c.CYp = 1;
         }},
        {"STC", "STC", nothing(), 1, [](Cpu& c) { c.CY = 1; }},
        {"INM wraps and skips", "INM", at(0x44, 15), 1,
         [](Cpu& c) {
             // 15 + 1 wraps to 0 and skips. An absent cell reads as 0, so INM gets 1 there and
             // never skips, while DEM wraps to 15 and always does.
             c.ram[0x44] = 0;
             c.skip = true;
         }},
        {"INM", "INM", at(0x44, 3), 1, [](Cpu& c) { c.ram[0x44] = 4; }},
        {"INM absent never skips", "INM", at(0x55, 0), 1, nothing()},
        {"OCD",
         "OCD 0x5A",
         nothing(),
         2,
         [](Cpu& c) {
             // High nibble 5 goes to port 3 and low nibble 10 to port 2, on the bus in that order.
             // The ports are fixed, not taken from DPL.
             c.latches[3] = 5;
             c.latches[2] = 10;
         },
         {{3, 5}, {2, 10}}},
        {"DEM wraps and skips", "DEM", at(0x44, 0), 1,
         [](Cpu& c) {
             c.ram[0x44] = 15;
             c.skip = true;
         }},
        {"DEM", "DEM", at(0x44, 4), 1, [](Cpu& c) { c.ram[0x44] = 3; }},
        {"DEM absent always skips", "DEM", at(0x6F, 0), 1, [](Cpu& c) { c.skip = true; }},
        // 0x20-0x3F
        {"FBF clear bit skips", "FBF 2", [=](Cpu& c) { c.ram[F] = 0b1011; }, 2, [](Cpu& c) { c.skip = true; }},
        {"FBF set bit", "FBF 0", [=](Cpu& c) { c.ram[F] = 0b1011; }, 2, nothing()},
        {"TAB set bit skips", "TAB 3", [](Cpu& c) { c.ACC = 8; }, 1, [](Cpu& c) { c.skip = true; }},
        {"TAB clear bit", "TAB 1", [](Cpu& c) { c.ACC = 8; }, 1, nothing()},
        {"XM 0", "XM 0", at(0x23, 7, [](Cpu& c) { c.ACC = 2; }), 1,
         [](Cpu& c) {
             c.ACC = 7;
             c.ram[0x23] = 2;
         }},
        {"XM 3 flips DPH", "XM 3", at(0x23, 7, [](Cpu& c) { c.ACC = 2; }), 1,
         [](Cpu& c) {
             c.ACC = 7;
             c.ram[0x23] = 2;
             // The operand is XORed into DPH after the exchange: 2 ^ 3 = 1. The cell written is
             // still 0x23.
             c.DPH = 1;
         }},
        {"XM absent gives 0, keeps nothing", "XM 1",
         at(0x55, 0,
            [](Cpu& c) {
                c.ACC = 9;
                // Plants 7 in the array cell behind the absent address. The CPU must neither
                // return it nor replace it with the 9 from ACC: ACC becomes 0, the 7 stays, and
                // DPH still changes to 5 ^ 1 = 4.
                c.ram[0x55] = 7;
            }),
         1,
         [](Cpu& c) {
             c.ACC = 0;
             c.DPH = 4;
         }},
        {"XMD wraps and skips", "XMD 2", at(0x30, 1, [](Cpu& c) { c.ACC = 4; }), 1,
         [](Cpu& c) {
             c.ACC = 1;
             // The exchange uses the address from before the move, so 4 lands at 0x30. Then DPH
             // becomes 3 ^ 2 = 1 and DPL goes from 0 to 15, which skips.
             c.ram[0x30] = 4;
             c.DPH = 1;
             c.DPL = 15;
             c.skip = true;
         }},
        {"XMD", "XMD 1", at(0x34, 1, [](Cpu& c) { c.ACC = 4; }), 1,
         [](Cpu& c) {
             c.ACC = 1;
             c.ram[0x34] = 4;
             c.DPH = 2;
             c.DPL = 3;
         }},
        {"RAR carry in and out", "RAR",
         [](Cpu& c) {
             c.ACC = 0b0101;
             c.CY = 1;
         },
         1,
         [](Cpu& c) {
             // The old CY enters at bit 3 and bit 0 leaves into CY: 0101 with CY 1 becomes 1010
             // with CY 1.
             c.ACC = 0b1010;
             c.CY = 1;
         }},
        {"RAR", "RAR",
         [](Cpu& c) {
             c.ACC = 0b0100;
             c.CY = 0;
         },
         1, [](Cpu& c) { c.ACC = 0b0010; }},
        {"EI", "EI", nothing(), 1, [](Cpu& c) { c.interruptEnable = true; }},
        {"IP port 2 ORs the latch", "IP",
         [](Cpu& c) {
             c.DPL = 2;
             // The input 0x31 gives 1 and the latch adds bit 2: 1 | 4 = 5.
             c.latches[2] = 4;
         },
         1, [](Cpu& c) { c.ACC = 5; }},
        {"IP port 1", "IP", [](Cpu& c) { c.DPL = 1; }, 1, [](Cpu& c) { c.ACC = 3; }},
        {"IP port 6 reads 0", "IP",
         [](Cpu& c) {
             // Input 15 and latch 9 are both in place, and IP must still read 0 and replace the
             // old ACC.
             c.DPL = 6;
             c.ACC = 9;
             c.latches[6] = 9;
         },
         1, [](Cpu& c) { c.ACC = 0; }},
        {"IND wraps and skips", "IND", [](Cpu& c) { c.DPL = 15; }, 1,
         [](Cpu& c) {
             c.DPL = 0;
             c.skip = true;
         }},
        {"IND", "IND", [](Cpu& c) { c.DPL = 4; }, 1, [](Cpu& c) { c.DPL = 5; }},
        {"CMB equal bit skips", "CMB 1", at(0x12, 0b0011, [](Cpu& c) { c.ACC = 0b0010; }), 1,
         [](Cpu& c) { c.skip = true; }},
        {"CMB differing bit", "CMB 0", at(0x12, 0b0011, [](Cpu& c) { c.ACC = 0b0010; }), 1, nothing()},
        {"LM 2", "LM 2", at(0x12, 11), 1,
         [](Cpu& c) {
             c.ACC = 11;
             // The read used 0x12, the address before DPH became 1 ^ 2 = 3.
             c.DPH = 3;
         }},
        {"LM absent reads 0", "LM 0",
         at(0x5A, 0,
            [](Cpu& c) {
                c.ACC = 9;
                c.ram[0x5A] = 7;
            }),
         1, [](Cpu& c) { c.ACC = 0; }},
        {"XMI wraps and skips", "XMI 1", at(0x4F, 2, [](Cpu& c) { c.ACC = 6; }), 1,
         [](Cpu& c) {
             c.ACC = 2;
             // Stored at 0x4F, the old address, before DPH becomes 4 ^ 1 = 5 and DPL wraps from 15
             // to 0 with a skip.
             c.ram[0x4F] = 6;
             c.DPH = 5;
             c.DPL = 0;
             c.skip = true;
         }},
        {"XMI", "XMI 0", at(0x40, 2, [](Cpu& c) { c.ACC = 6; }), 1,
         [](Cpu& c) {
             c.ACC = 2;
             c.ram[0x40] = 6;
             c.DPL = 1;
         }},
        // 0x40-0x4F
        {"IA keeps the low nibble", "IA", nothing(), 2, [](Cpu& c) { c.ACC = 7; }},
        {"JPA", "JPA", [](Cpu& c) { c.ACC = 5; }, 2, [](Cpu& c) { c.pc = 0x114; }},
        {"JPA from the last byte of a 64-byte page",
         "JPA",
         [](Cpu& c) { c.ACC = 15; },
         2,
         [](Cpu& c) { c.pc = 0x17C; },
         {},
         0x13F},
        {"TAZ", "TAZ", [](Cpu& c) { c.ACC = 9; }, 2, [](Cpu& c) { c.ram[Cpu::regZ] = 9; }},
        {"TAW", "TAW", [](Cpu& c) { c.ACC = 9; }, 2, [](Cpu& c) { c.ram[Cpu::regW] = 9; }},
        {"OE", "OE", [](Cpu& c) { c.ACC = 9; }, 2, [](Cpu& c) { c.latches[4] = 9; }, {{4, 9}}},
        {"TLY", "TLY", [](Cpu& c) { c.DPL = 12; }, 2, [](Cpu& c) { c.ram[Cpu::regY] = 12; }},
        {"THX keeps DPH bit 3", "THX", [](Cpu& c) { c.DPH = 9; }, 2, [](Cpu& c) { c.ram[Cpu::regX] = 9; }},
        {"RT", "RT",
         [](Cpu& c) {
             c.stack[0] = 0x234;
             c.stack[1] = 0x345;
             c.stack[2] = 0x456;
         },
         2,
         [](Cpu& c) {
             // The two deeper entries move up one level. stack[2] is not listed, so it must keep
             // 0x456.
             c.pc = 0x234;
             c.stack[0] = 0x345;
             c.stack[1] = 0x456;
         }},
        {"RT masks to 11 bits", "RT", [](Cpu& c) { c.stack[0] = 0xF234; }, 2,
         [](Cpu& c) {
             // 0xF234 & 0x7FF = 0x234, so the top five bits of a stack entry never reach pc. The
             // other entries are the background values 0x222 and 0x333.
             c.pc = 0x234;
             c.stack[0] = 0x222;
             c.stack[1] = 0x333;
         }},
        {"RTS", "RTS", nothing(), 2,
         [](Cpu& c) {
             c.pc = 0x111;
             c.stack[0] = 0x222;
             c.stack[1] = 0x333;
             // RTS pops like RT and also skips the instruction at the return address.
             c.skip = true;
         }},
        {"XAZ", "XAZ", [](Cpu& c) { c.ACC = 9; }, 2,
         [](Cpu& c) {
             // ACC gets Z's background value 6. The exchanges below rely on runCase() giving X, Y,
             // R, S, W and Z different numbers, so that an exchange with the wrong cell would
             // show.
             c.ACC = 6;
             c.ram[Cpu::regZ] = 9;
         }},
        {"XAW", "XAW", [](Cpu& c) { c.ACC = 9; }, 2,
         [](Cpu& c) {
             c.ACC = 5;
             c.ram[Cpu::regW] = 9;
         }},
        {"XLS", "XLS", [](Cpu& c) { c.DPL = 9; }, 2,
         [](Cpu& c) {
             c.DPL = 4;
             c.ram[Cpu::regS] = 9;
         }},
        {"XHR", "XHR", [](Cpu& c) { c.DPH = 9; }, 2,
         [](Cpu& c) {
             c.DPH = 3;
             c.ram[Cpu::regR] = 9;
         }},
        {"XHX keeps DPH bit 3", "XHX", [](Cpu& c) { c.DPH = 8; }, 2,
         [](Cpu& c) {
             c.DPH = 1;
             c.ram[Cpu::regX] = 8;
         }},
        {"XLY", "XLY", [](Cpu& c) { c.DPL = 9; }, 2,
         [](Cpu& c) {
             c.DPL = 2;
             c.ram[Cpu::regY] = 9;
         }},
        // 0x50-0x7F
        {"TPB port 3 latch bit skips", "TPB 1",
         [](Cpu& c) {
             // Latch 2 has bit 1 set, which is enough: port 3 reads as input OR latch, like port 2
             // in the IP case.
             c.DPL = 3;
             c.latches[3] = 2;
         },
         1, [](Cpu& c) { c.skip = true; }},
        {"TPB port 0 input bit skips", "TPB 2", [](Cpu& c) { c.DPL = 0; }, 1, [](Cpu& c) { c.skip = true; }},
        {"TPB port 9 reads 0", "TPB 0",
         [](Cpu& c) {
             c.DPL = 9;
             // A full latch makes no difference: port 9 reads as 0, so no bit of it tests as set.
             c.latches[9] = 15;
         },
         1, nothing()},
        {"TPA set bit skips", "TPA 2", nothing(), 1, [](Cpu& c) { c.skip = true; }},
        {"TPA clear bit", "TPA 3", nothing(), 1, nothing()},
        {"TMB set bit skips", "TMB 3", at(0x0F, 8), 1, [](Cpu& c) { c.skip = true; }},
        {"TMB clear bit", "TMB 2", at(0x0F, 8), 1, nothing()},
        {"FBT set bit skips", "FBT 0", [=](Cpu& c) { c.ram[F] = 1; }, 2, [](Cpu& c) { c.skip = true; }},
        {"FBT clear bit", "FBT 1", [=](Cpu& c) { c.ram[F] = 1; }, 2, nothing()},
        {"RPB",
         "RPB 2",
         [](Cpu& c) {
             c.DPL = 6;
             // RPB works on the latch, not on the pins: 15 with bit 2 cleared is 11, and the whole
             // nibble is written out.
             c.latches[6] = 15;
         },
         1,
         [](Cpu& c) { c.latches[6] = 11; },
         {{6, 11}}},
        {"REB", "REB 1", [](Cpu& c) { c.latches[4] = 15; }, 2, [](Cpu& c) { c.latches[4] = 13; }, {{4, 13}}},
        {"RMB", "RMB 0", at(0x4E, 15), 1, [](Cpu& c) { c.ram[0x4E] = 14; }},
        {"RFB", "RFB 3", [=](Cpu& c) { c.ram[F] = 15; }, 2, [=](Cpu& c) { c.ram[F] = 7; }},
        {"SPB",
         "SPB 3",
         [](Cpu& c) {
             c.DPL = 7;
             c.latches[7] = 1;
         },
         1,
         [](Cpu& c) { c.latches[7] = 9; },
         {{7, 9}}},
        {"SPB port 10 latches only", "SPB 0", [](Cpu& c) { c.DPL = 10; }, 1, [](Cpu& c) { c.latches[10] = 1; }},
        {"SEB", "SEB 3", nothing(), 2, [](Cpu& c) { c.latches[4] = 8; }, {{4, 8}}},
        {"SMB", "SMB 2", at(0x4E, 1), 1, [](Cpu& c) { c.ram[0x4E] = 5; }},
        {"SMB absent is dropped", "SMB 2", at(0x50, 0), 1, nothing()},
        {"SFB", "SFB 1", nothing(), 2, [=](Cpu& c) { c.ram[F] = 2; }},
        {"F through the data pointer", "SMB 3", at(F, 1), 1, [=](Cpu& c) { c.ram[F] = 9; }},
        // 0x80-0xFF
        {"LDZ", "LDZ 7", [](Cpu& c) { c.DPH = 3; }, 1,
         [](Cpu& c) {
             // LDZ also zeroes DPH, so the pointer becomes 0x07 and not 0x37.
             c.DPH = 0;
             c.DPL = 7;
         }},
        {"LI", "LI 9", nothing(), 1, [](Cpu& c) { c.ACC = 9; }},
        {"JMP", "JMP 0x5A3", nothing(), 2, [](Cpu& c) { c.pc = 0x5A3; }},
        {"CAL", "CAL 0x5A3", nothing(), 2,
         [](Cpu& c) {
             c.pc = 0x5A3;
             // The return address is 0x120 + 2. The older entries move down and 0x333 is lost.
             c.stack[0] = 0x122;
             c.stack[1] = 0x111;
             c.stack[2] = 0x222;
         }},
        {"CZP", "CZP 0x2C", nothing(), 1,
         [](Cpu& c) {
             c.pc = 0x2C;
             // CZP is a 1-byte call, so it pushes 0x121 where CAL pushes 0x122.
             c.stack[0] = 0x121;
             c.stack[1] = 0x111;
             c.stack[2] = 0x222;
         }},
        {"JCP", "JCP 0x13E", nothing(), 1, [](Cpu& c) { c.pc = 0x13E; }},
        // Page wrap of the program counter.
        {"1-byte at the page end wraps", "NOP", nothing(), 1, [](Cpu& c) { c.pc = 0x000; }, {}, 0x0FF},
        {"2-byte at the page end takes its operand from the page start",
         "DB 0x15\nORG 0\nDB 0x37",
         nothing(),
         2,
         [](Cpu& c) {
             // The opcode sits at 0x0FF and its operand 0x37 at 0x000, not 0x100, because the
             // operand fetch wraps like pc. The next instruction is therefore at 0x001.
             c.DPH = 3;
             c.DPL = 7;
             c.pc = 0x001;
         },
         {},
         0x0FF},
        {"2-byte ending at the page end",
         "LDI 0x37",
         nothing(),
         2,
         [](Cpu& c) {
             c.DPH = 3;
             c.DPL = 7;
             // The operand at 0x2FF is the last byte of the page, so pc wraps to 0x200 and does
             // not go on to 0x300.
             c.pc = 0x200;
         },
         {},
         0x2FE},
        {"JCP at 0x0FF stays in page 0", "JCP 0x05", nothing(), 1, [](Cpu& c) { c.pc = 0x005; }, {}, 0x0FF},
        {"JCP at 0x03F jumps into the next 64 bytes",
         "JCP 0x47",
         nothing(),
         1,
         [](Cpu& c) { c.pc = 0x047; },
         {},
         0x03F},
        {"last ROM byte wraps within its page", "NOP", nothing(), 1, [](Cpu& c) { c.pc = 0x700; }, {}, 0x7FF},
        // Skipped instructions cost their fetch cycles and nothing else.
        {"skipped CAL", "CAL 0x5A3", [](Cpu& c) { c.skip = true; }, 2, nothing()},
        {"skipped JMP", "JMP 0x5A3", [](Cpu& c) { c.skip = true; }, 2, nothing()},
        {"skipped FBF costs 1", "FBF 0", [](Cpu& c) { c.skip = true; }, 1, nothing()},
        {"skipped OCD writes nothing", "OCD 0x5A", [](Cpu& c) { c.skip = true; }, 2, nothing()},
        {"skipped RTS", "RTS", [](Cpu& c) { c.skip = true; }, 1, nothing()},
        {"skipped LI", "LI 9", [](Cpu& c) { c.skip = true; }, 1, nothing()},
    };
}

// runCase() puts the case name in the trace and uses only EXPECT checks, so a failing row does not
// stop the rows after it.
TEST(Opcode, EachGroupHasItsResultFlagsSkipCyclesAndPc)
{
    for (const OpCase& tc : cases())
        runCase(tc);
}

// Every opcode, run once: it takes the cycles its row of the instruction table
// gives, and the pc moves past its bytes or to where the instruction jumps.
TEST(Opcode, All256DecodeWithTheirCycleCountAndNextPc)
{
    constexpr uint16_t origin = 0x100;
    for (int opcode = 0; opcode < 256; ++opcode)
    {
        const Instruction& row = decode(opcode);
        SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << opcode << " " << row.name);
        Rig rig;
        std::vector<uint8_t> bytes(0x180, 0);
        bytes[origin] = static_cast<uint8_t>(opcode);
        bytes[origin + 1] = 0x00; // second byte of the 2-byte instructions
        rig.setProgram(bytes);
        Cpu& cpu = rig.cpu;
        cpu.pc = origin;
        // ACC picks JPA's target below. The stack entries differ from one another, so a return
        // that popped the wrong one would show in pc.
        cpu.ACC = 3;
        cpu.stack[0] = 0x010;
        cpu.stack[1] = 0x020;
        cpu.stack[2] = 0x030;
        const Cpu before = cpu;

        // Right for everything that does not jump. No wrap is needed, as 0x100 plus 1 or 2 stays
        // in the page.
        int next = origin + row.bytes;
        switch (row.mnemonic)
        {
            // ACC times 4 within the 64-byte page of the next address: 0x100 | 12 = 0x10C.
            case Mnemonic::Jpa: next = 0x100 | (3 * 4); break;
            case Mnemonic::Rt:
            case Mnemonic::Rts: next = 0x010; break;
            case Mnemonic::Jmp:
            // The three high address bits come from the opcode and the low eight from the zero
            // second byte: 0xA3 goes to 0x300.
            case Mnemonic::Cal: next = (opcode & 7) << 8; break;
            // The low four opcode bits times 4: 0xBF calls 0x3C.
            case Mnemonic::Czp: next = (opcode & 15) * 4; break;
            // Six bits within 0x100 to 0x13F, the 64 bytes around the next address 0x101: 0xD1
            // goes to 0x111.
            case Mnemonic::Jcp: next = 0x100 | (opcode & 63); break;
            default: break;
        }

        EXPECT_EQ(rig.step(), row.cycles);
        EXPECT_EQ(cpu.pc, next);
        EXPECT_EQ(cpu.op, opcode);
        // Other opcodes are checked here for cycles, pc and op only, leaving their effects to
        // cases(). A NOP may change nothing but pc in the compared state, so all of that state is
        // checked.
        if (row.mnemonic == Mnemonic::Nop) // NOP and the unused opcodes
        {
            Cpu expected = before;
            expected.pc = static_cast<uint16_t>(next);
            expectSameState(cpu, expected);
        }
    }
}

} // namespace
} // namespace testkit
