// The machine's ports, RAM, outputs, lamps and clocks, driven through the bus
// the way the CPU drives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "machine/core/Machine.h"

namespace vo808 {
namespace {

// Drives the Machine through write and read as its CPU would, and checks what each port does to
// the RAM, key rows, lamps, step counter and instrument mask. Port writes act at once on the
// latches and the outputs derived from them, while lamp brightness, CPU cycles and the interrupt
// clock move only in tick, which needs a loaded ROM. The timing tests therefore load a ROM of one
// repeated byte first, so that the running program leaves the ports alone. The last tests cover
// pattern writing and the saved state, which bypass the ports.
constexpr double sampleRate = 48000.0;

// A ROM image of one repeated byte: 0 gives a CPU that executes NOPs and
// never touches a port.
std::vector<uint8_t> filledRom(uint8_t byte)
{
    return std::vector<uint8_t>(Machine::romSize, byte);
}

// ASSERT_TRUE returns from this helper only, so after a refused ROM the calling test carries on
// with an inert machine.
void loadFilled(Machine& m, uint8_t byte = 0)
{
    const std::vector<uint8_t> rom = filledRom(byte);
    ASSERT_TRUE(m.loadRom(rom.data(), rom.size()));
}

// Points the RAM address latches at a 12-bit address.
void address(Machine& m, int a)
{
    // Call this with the write strobe low: while it is held in a writable mode, each of the three
    // writes would also store data at a half-changed address. The same ports feed instrumentMask,
    // which changes too.
    m.write(4, static_cast<uint8_t>(a >> 8));
    m.write(3, static_cast<uint8_t>((a >> 4) & 15));
    m.write(5, static_cast<uint8_t>(a & 15));
}

TEST(Machine, ConstructedState)
{
    Machine m;
    EXPECT_EQ(m.cpu.bus, &m);
    EXPECT_EQ(m.mode, Machine::ModePlay);
    EXPECT_EQ(m.prescale, 2);
    // Rows are selected by a low bit, so 15 selects none. These starting latches differ from those
    // after reset, which clears them all to 0.
    EXPECT_EQ(m.latch(7), 15);
    EXPECT_EQ(m.latch(8), 1);
    for (int port : {2, 3, 4, 5, 6})
        EXPECT_EQ(m.latch(port), 0) << port;
    EXPECT_EQ(m.intClockPeriod, 0.0019);
    EXPECT_EQ(m.intClockLowTime, 0.00016);
    EXPECT_FALSE(m.hasRom());
    EXPECT_TRUE(std::all_of(std::begin(m.ram), std::end(m.ram), [](uint8_t c) { return c == 0; }));
}

TEST(Machine, RomOfTheWrongSizeIsRefused)
{
    Machine m;
    const std::vector<uint8_t> shortRom(2047, 0x90);
    const std::vector<uint8_t> longRom(2049, 0x90);
    EXPECT_FALSE(m.loadRom(shortRom.data(), shortRom.size()));
    EXPECT_FALSE(m.loadRom(longRom.data(), longRom.size()));
    EXPECT_FALSE(m.loadRom(nullptr, 2048));
    EXPECT_TRUE(m.rom.empty());
    EXPECT_EQ(m.cpu.program, nullptr);

    // Inert: not even the lamps follow their drive.
    m.write(6, 15);
    // Data 15 with every group selected drives all 16 lamps, so a level that stays 0 can only mean
    // that tick did nothing.
    m.write(7, 0);
    ASSERT_EQ(m.lampMask, 0xFFFF);
    for (int i = 0; i < 1000; ++i)
        m.tick(sampleRate);
    EXPECT_EQ(m.lampLevel[0], 0.0f);
    EXPECT_EQ(m.lampCrossfade[0], 0.0f);
    EXPECT_EQ(m.cycleBudget, 0.0);
    EXPECT_EQ(m.intClockPhase, 0.0);
    EXPECT_EQ(m.cpu.traceIndex, 0);

    const std::vector<uint8_t> rom = filledRom(0x90);
    EXPECT_TRUE(m.loadRom(rom.data(), rom.size()));
    // The CPU reads straight from the machine's own ROM vector, so the bytes must stay in place
    // for as long as the program is set.
    EXPECT_EQ(m.cpu.program, m.rom.data());
    EXPECT_EQ(m.cpu.programSize, 2048);
    // A later wrong-sized ROM leaves the loaded one in place.
    EXPECT_FALSE(m.loadRom(shortRom.data(), shortRom.size()));
    // The refused ROM must leave the contents alone too, as the CPU still points at them.
    EXPECT_EQ(m.rom, rom);
}

TEST(Machine, SwitchEncodersOnTheKeyRows)
{
    Machine m;
    auto row = [&](int r) {
        // Pulls one row bit low and leaves the others high: row 1 writes 0b1101.
        m.write(7, static_cast<uint8_t>(15 & ~(1 << r)));
        return m.read(0);
    };
    // The last two modes share code 3, so the key rows cannot tell them apart. CLEAR adds bit 3,
    // which no mode code uses.
    const int modeCodes[6] = {5, 6, 7, 1, 3, 3};
    for (int mode = 0; mode < 6; ++mode)
    {
        m.mode = static_cast<uint8_t>(mode);
        m.clearKey = 0;
        EXPECT_EQ(row(0), modeCodes[mode]) << "mode " << mode;
        m.clearKey = 1;
        EXPECT_EQ(row(0), 8 | modeCodes[mode]) << "mode " << mode << " with CLEAR";
    }
    // Variation uses bits 2 and 3 and prescale bits 0 and 1, so the codes combine without overlap:
    // variation 1 with prescale 2 reads 8 | 2 = 10.
    const int variationCodes[3] = {0, 8, 4};
    const int prescaleCodes[4] = {3, 1, 2, 0};
    for (int v = 0; v < 3; ++v)
        for (int p = 0; p < 4; ++p)
        {
            m.variation = static_cast<uint8_t>(v);
            m.prescale = p;
            EXPECT_EQ(row(1), variationCodes[v] | prescaleCodes[p]) << v << " " << p;
        }
    for (int i = 0; i < 12; ++i)
    {
        m.instrument = i;
        EXPECT_EQ(row(2), 11 - i) << "instrument " << i;
    }
    // Autofill fills bits 0 to 2 and counts down from 5 after the zero setting, which leaves bit 3
    // for ifVariation: autofill 1 with it on reads 13.
    const int autofillCodes[6] = {0, 5, 4, 3, 2, 1};
    for (int a = 0; a < 6; ++a)
        for (bool ifv : {false, true})
        {
            m.autofill = static_cast<uint8_t>(a);
            m.ifVariation = ifv;
            EXPECT_EQ(row(3), (ifv ? 8 : 0) | autofillCodes[a]) << a << " " << ifv;
        }

    // Rows 0 and 2 together read the OR of both codes.
    m.mode = Machine::ModeCompose; // 3
    m.clearKey = 0;
    m.instrument = 7; // reads 4
    // Bits 0 and 2 are low, so both rows drive the port and 3 | 4 reads 7.
    m.write(7, 0b1010);
    EXPECT_EQ(m.read(0), 3 | 4);
}

TEST(Machine, StepKeysOnTheKeyRows)
{
    Machine m;
    for (int key : {0, 5, 6, 10, 15})
        m.stepKeys[key] = 1;
    m.clearKey = 1; // on port 0, not port 1
    // A key sits on row key / 4 at bit key % 4: keys 5 and 6 are bits 1 and 2 of row 1, and key 10
    // is bit 2 of row 2.
    const int expected[4] = {0b0001, 0b0110, 0b0100, 0b1000};
    for (int r = 0; r < 4; ++r)
    {
        m.write(7, static_cast<uint8_t>(15 & ~(1 << r)));
        EXPECT_EQ(m.read(1), expected[r]) << "row " << r;
    }
    m.write(7, 0b0101); // rows 1 and 3
    EXPECT_EQ(m.read(1), 0b0110 | 0b1000);
    m.write(7, 15);
    EXPECT_EQ(m.read(1), 0);
    for (int port : {3, 4, 5, 6, 7, 8, 9, 15})
        EXPECT_EQ(m.read(port), 0) << port;
}

TEST(Machine, StatusInputsWithNoRowSelected)
{
    Machine m;
    // With every row bit high the switch encoders add nothing, so port 0 shows the status inputs
    // alone.
    m.write(7, 15);
    EXPECT_EQ(m.read(0), 0);
    m.status[Machine::StatusRun] = 1;
    EXPECT_EQ(m.read(0), 0b0001);
    m.status[Machine::StatusSync] = 1;
    EXPECT_EQ(m.read(0), 0b1001);
    // Any nonzero status sets just its own bit; the 7 must not spill into the neighbouring ones.
    m.status[Machine::StatusTap] = 7; // any nonzero value
    EXPECT_EQ(m.read(0), 0b1011);
    m.status[Machine::StatusUnused] = 1;
    EXPECT_EQ(m.read(0), 0b1111);
}

TEST(Machine, RamReadNeedsBothEnableBits)
{
    Machine m;
    m.ram[0xA53] = 9;
    address(m, 0xA53);
    EXPECT_EQ(m.ramAddress(), 0xA53);
    for (int p8 : {0, 1, 2, 4, 5, 6})
    {
        // Values 2 and 6 raise the write strobe with 0 on the data port. The cell keeps its 9 only
        // because a new machine is in play mode, where the strobe has no effect.
        m.write(8, static_cast<uint8_t>(p8));
        EXPECT_EQ(m.read(2), 0) << p8;
    }
    m.write(8, 3);
    EXPECT_EQ(m.read(2), 9);
    // Bit 2 is the step trigger and does not disturb the read enable.
    m.write(8, 7);
    EXPECT_EQ(m.read(2), 9);
    // Port 3 supplies address bits 4 to 7 only.
    m.write(3, 0x1A);
    // 0x1A is cut to 0xA, giving 0xA, 0xA and 3; the extra bit must not leak into the chip and
    // page bits.
    EXPECT_EQ(m.ramAddress(), 0xAA3);
}

TEST(Machine, RamWriteStrobeOnlyOutsidePlayModes)
{
    for (int mode = 0; mode < 6; ++mode)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        Machine m;
        m.mode = static_cast<uint8_t>(mode);
        const bool writable = mode != Machine::ModeManualPlay && mode != Machine::ModePlay;
        // Data and address are set up before the strobe rises, so the first store hits the
        // intended cell.
        m.write(2, 9);
        address(m, 0x5C7);
        EXPECT_EQ(m.ram[0x5C7], 0) << "no strobe yet";
        m.write(8, 2);
        EXPECT_EQ(m.ram[0x5C7], writable ? 9 : 0);
        // Held strobe: a new address or new data writes again.
        m.write(5, 8);
        // Port 5 holds the low four address bits, so this moves the address to 0x5C8 while the
        // strobe stays up.
        EXPECT_EQ(m.ram[0x5C8], writable ? 9 : 0);
        m.write(2, 4);
        EXPECT_EQ(m.ram[0x5C8], writable ? 4 : 0);
        // Storing the same 4 again changes nothing; the strobe is then dropped before the data
        // changes.
        m.write(8, 6); // still 2 in bits 1..0, with the step trigger
        m.write(8, 0);
        m.write(2, 1);
        EXPECT_EQ(m.ram[0x5C8], writable ? 4 : 0) << "strobe released";
        m.write(8, 3);
        m.write(2, 2);
        EXPECT_EQ(m.ram[0x5C8], writable ? 4 : 0) << "read enable does not write";
        // Counts the whole RAM: only 0x5C7 and 0x5C8 may be nonzero, so a stray write to another
        // address would be caught.
        const int written =
            static_cast<int>(std::count_if(std::begin(m.ram), std::end(m.ram), [](uint8_t c) { return c != 0; }));
        EXPECT_EQ(written, writable ? 2 : 0);
    }
}

TEST(Machine, StepTriggerCountsRisingEdges)
{
    Machine m;
    for (int v : {4, 4, 0, 4})
        m.write(8, static_cast<uint8_t>(v));
    // The first and last writes raise bit 2; the repeated 4 is a level, not an edge, and must not
    // count.
    EXPECT_EQ(m.stepCount, 2);
    m.write(8, 5);    // bit 2 stays high
    m.write(8, 0x0C); // only the low 3 bits reach port 8: bit 2 stays high
    EXPECT_EQ(m.latch(8), 4);
    EXPECT_EQ(m.stepCount, 2);
    // Writing 3 drops bit 2 without counting, so that the following 7 makes a fresh edge.
    m.write(8, 3);
    m.write(8, 7);
    EXPECT_EQ(m.stepCount, 3);
}

TEST(Machine, InstrumentMaskFromPorts3To5)
{
    Machine m;
    m.write(3, 1);
    m.write(4, 0);
    m.write(5, 8);
    // CH is bit 10 and AC bit 11, so 0x400 | 0x800.
    EXPECT_EQ(m.instrumentMask, 0x0C00); // CH and AC

    struct Line
    {
        int port;
        int bit;
        uint16_t mask;
    };
    const Line lines[] = {
        {5, 2, Machine::BdBit}, {5, 1, Machine::SdBit}, {5, 0, Machine::LtBit}, {4, 3, Machine::MtBit},
        {4, 2, Machine::HtBit}, {4, 1, Machine::RsBit}, {4, 0, Machine::CpBit}, {3, 3, Machine::CbBit},
        {3, 2, Machine::CyBit}, {3, 1, Machine::OhBit}, {3, 0, Machine::ChBit}, {5, 3, Machine::AcBit},
    };
    for (const Line& l : lines)
    {
        // The other two ports are written with 0 so that exactly one line is high and no bit
        // remains from the previous round.
        for (int port : {3, 4, 5})
            m.write(port, port == l.port ? static_cast<uint8_t>(1 << l.bit) : 0);
        EXPECT_EQ(m.instrumentMask, l.mask) << "port " << l.port << " bit " << l.bit;
    }
    for (int port : {3, 4, 5})
        m.write(port, 15);
    EXPECT_EQ(m.instrumentMask, 0x0FFF);
    // Other ports leave the mask alone.
    m.write(2, 0);
    m.write(8, 0);
    EXPECT_EQ(m.instrumentMask, 0x0FFF);
}

TEST(Machine, LampMultiplex)
{
    Machine m;
    m.write(6, 5);
    EXPECT_EQ(m.lampMask, 0) << "no group selected";
    // Port 6 carries the data for four lamps and port 7 selects the groups with low bits; lamp
    // number is 4 * group + bit. Group 1 with data 5 gives 5 << 4 = 0x50.
    m.write(7, 0b1101);
    EXPECT_EQ(m.lampMask, 0x0050); // lamps 5 and 7
    // Bits 0 and 3 are low, so groups 0 and 3 both show the data.
    m.write(7, 0b0110);
    EXPECT_EQ(m.lampMask, 0x5005);
    // A data write must rebuild the mask as well, without waiting for the next group select.
    m.write(6, 0xA);
    EXPECT_EQ(m.lampMask, 0xA00A);
    m.write(7, 0);
    EXPECT_EQ(m.lampMask, 0xAAAA);
}

TEST(Machine, ResetClearsOutputsWithoutTouchingRamOrSteps)
{
    Machine m;
    loadFilled(m);
    m.mode = Machine::ModeCompose;
    m.write(2, 9);
    address(m, 0x123);
    m.write(6, 15);
    m.write(7, 0);
    m.write(8, 6); // write strobe and step trigger high
    ASSERT_EQ(m.ram[0x123], 9);
    ASSERT_EQ(m.stepCount, 1);
    m.stepKeys[3] = 1;
    // Both are given nonzero values, and the ten ticks that follow are too short to finish an
    // interrupt period, so the phase is still nonzero when reset has to clear it.
    m.cycleBudget = 0.7;
    m.intClockPhase = 0.001;
    for (int i = 0; i < 10; ++i)
        m.tick(sampleRate); // the NOP program drives nothing
    const float lamp = m.lampLevel[0];
    ASSERT_GT(lamp, 0.0f);
    std::vector<uint8_t> ramBefore(std::begin(m.ram), std::end(m.ram));

    // Reset runs with the write strobe held in a writable mode. Clearing the latches one at a time
    // through write would store on the way: zeroing port 2 first would overwrite the 9 at 0x123.
    m.reset();
    for (int port = 2; port <= 8; ++port)
        EXPECT_EQ(m.latch(port), 0) << port;
    EXPECT_EQ(m.instrumentMask, 0);
    // Port 7 at 0 selects every group, so the mask is empty only because the data on port 6 is 0.
    EXPECT_EQ(m.lampMask, 0);
    EXPECT_EQ(m.cycleBudget, 0.0);
    EXPECT_EQ(m.intClockPhase, 0.0);
    EXPECT_EQ(m.cpu.pc, 0);
    EXPECT_EQ(m.stepCount, 1);
    // Reset removes the drive but not the glow; the level falls only in later ticks.
    EXPECT_EQ(m.lampLevel[0], lamp);
    EXPECT_EQ(m.stepKeys[3], 1);
    EXPECT_EQ(m.mode, Machine::ModeCompose);
    EXPECT_TRUE(std::equal(ramBefore.begin(), ramBefore.end(), std::begin(m.ram))) << "reset wrote the RAM";
}

TEST(Machine, CpuGets125000CyclesPerSecond)
{
    // A ROM of NOPs: pc advances one byte per cycle, wrapping in its page.
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        Machine m;
        loadFilled(m, 0x00);
        m.reset();
        for (int i = 0; i < static_cast<int>(rate); ++i)
        {
            m.tick(rate);
            // A NOP costs one cycle, so each tick can spend every whole cycle and carries over
            // only a fraction: 48 kHz grants about 2.604 per sample.
            ASSERT_GE(m.cycleBudget, 0.0);
            ASSERT_LT(m.cycleBudget, 1.0);
        }
        // Cycles used are those granted in one second less the part still unspent, which must come
        // to a whole number.
        const double used = 125000.0 - m.cycleBudget;
        EXPECT_NEAR(used, std::round(used), 1e-6) << rate;
        EXPECT_NEAR(used, 125000.0, 1.0) << rate;
        // With one byte per cycle the pc is the cycle count modulo 256: 125000 cycles leave it at
        // 72. This catches a budget that is charged without running the code.
        EXPECT_EQ(static_cast<long>(std::round(used)) % 256, m.cpu.pc) << rate;
    }
}

TEST(Machine, OvershootOfAnUnsplitInstructionIsPaidBack)
{
    // Every instruction is "LDI 0x15": two bytes, two cycles. At 1.5 cycles per
    // sample a budget of 1 runs a whole instruction and owes the cycle back.
    Machine m;
    loadFilled(m, 0x15);
    m.reset();
    // The first sample grants 1.5 cycles and the two-cycle instruction takes the budget to -0.5,
    // which later samples must make good.
    const double rate = 125000.0 / 1.5;
    double lowest = 0.0;
    for (int i = 0; i < 3000; ++i)
    {
        m.tick(rate);
        lowest = std::min(lowest, m.cycleBudget);
        ASSERT_GT(m.cycleBudget, -2.0);
        ASSERT_LT(m.cycleBudget, 2.0);
    }
    // Proves that the budget really was overdrawn; otherwise the limits above would hold without
    // testing the debt.
    EXPECT_LT(lowest, 0.0);
    const double used = 3000 * 1.5 - m.cycleBudget;
    // The instruction has as many bytes as cycles, so the pc still equals the cycles used modulo
    // 256. A debt that was forgotten would put it ahead of the count.
    EXPECT_EQ(static_cast<long>(std::round(used)) % 256, m.cpu.pc);
}

TEST(Machine, IntClockRequestsOneInterruptPerPeriod)
{
    Machine m;
    loadFilled(m); // never enables interrupts: requests stay pending
    m.reset();
    int requests = 0;
    long first = -1;
    long last = -1;
    for (long i = 0; i < 48000; ++i)
    {
        m.tick(sampleRate);
        if (m.cpu.interruptPending)
        {
            // The CPU never takes the request, so the test clears it by hand; left pending, it
            // would be counted again on each later sample.
            m.cpu.interruptPending = false;
            if (first < 0)
                first = i;
            last = i;
            ++requests;
        }
    }
    // One second holds 526.3 periods, and only the 526 complete ones make a request.
    EXPECT_EQ(requests, static_cast<int>(1.0 / 0.0019)); // 526
    // The mean gap is 91.2 samples, which no single gap can be. Averaging shows that the remainder
    // is carried from period to period and not dropped.
    EXPECT_NEAR(static_cast<double>(last - first) / (requests - 1), 0.0019 * sampleRate, 0.01);

    // A period shorter than a sample: one request per sample, the phase falls behind.
    m.intClockPeriod = 1.0e-5;
    m.intClockPhase = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        m.tick(sampleRate);
        ASSERT_TRUE(m.cpu.interruptPending) << i;
        m.cpu.interruptPending = false;
    }
    // Each tick takes off one period at most, so about 10.8 microseconds stay behind per sample
    // and add up to some 1.08 ms after 100.
    EXPECT_NEAR(m.intClockPhase, 100 * (1.0 / sampleRate - 1.0e-5), 1e-12);
}

TEST(Machine, StepLampsSmoothTheirDrive)
{
    Machine m;
    loadFilled(m);
    m.reset();
    m.write(6, 1);
    m.write(7, 0b1110); // lamp 1
    int samplesToFull = -1;
    for (int i = 1; i <= 24000; ++i)
    {
        m.tick(sampleRate);
        // lampShown is lampLevel limited to 1. The level heads for 4, so the lamp looks full at a
        // quarter of the way: a time constant of 0.03 s gives 0.03 * ln(4 / 3) = 0.0086 s.
        if (samplesToFull < 0 && m.lampShown[0] >= 1.0f)
            samplesToFull = i;
    }
    // Full brightness within about 9 ms; the drive goes on towards 4.
    EXPECT_NEAR(samplesToFull / sampleRate, 0.0086, 0.0005);
    EXPECT_NEAR(m.lampLevel[0], 4.0f, 0.01f);
    EXPECT_EQ(m.lampShown[0], 1.0f);
    EXPECT_EQ(m.lampLevel[1], 0.0f);

    // The group stays selected and only the data goes to 0, so the lamp fades from level 4.
    m.write(6, 0);
    int samplesToFade = -1;
    for (int i = 1; i <= 4800; ++i)
    {
        m.tick(sampleRate);
        if (samplesToFade < 0 && m.lampShown[0] < 1.0f)
            samplesToFade = i;
    }
    // The shown value holds at 1 until the level has fallen from 4 to 1, which takes 0.03 * ln(4)
    // = 0.042 s, much longer than lighting up.
    EXPECT_NEAR(samplesToFade / sampleRate, 0.042, 0.001);
}

TEST(Machine, MultiplexedLampGlowsAtItsDutyCycle)
{
    Machine m;
    loadFilled(m);
    m.reset();
    m.write(6, 1);
    // Group 0 selected one sample in four.
    for (int i = 0; i < 24000; ++i)
    {
        m.write(7, i % 4 == 0 ? 0b1110 : 0b1101);
        m.tick(sampleRate);
    }
    // A quarter of the drive of 4 averages to 1. The tolerance leaves room for the ripple from
    // sample to sample.
    EXPECT_NEAR(m.lampLevel[0], 1.0f, 0.05f);
    EXPECT_NEAR(m.lampLevel[4], 3.0f, 0.05f); // group 1 the other three samples
}

TEST(Machine, PartAndVariationLampsCrossfade)
{
    Machine m;
    loadFilled(m);
    m.reset();
    // The crossfades are worked out in tick, so one sample is needed before they show the first
    // part and variation A.
    m.tick(sampleRate);
    EXPECT_EQ(m.lampCrossfade[0], 1.0f);
    EXPECT_EQ(m.lampCrossfade[1], 0.0f);
    EXPECT_EQ(m.lampCrossfade[2], 1.0f);
    EXPECT_EQ(m.lampCrossfade[3], 0.0f);

    // Bit 1 steers the variation pair, entries 0 and 1, and bit 0 the part pair, entries 2 and 3.
    m.write(4, 0b0011); // second part page, variation B page
    // A negative value means that the halfway point has not been reached, so only the first
    // crossing is recorded.
    double half[2] = {-1.0, -1.0};
    for (int i = 1; i <= 24000; ++i)
    {
        m.tick(sampleRate);
        for (int n = 0; n < 2; ++n)
        {
            EXPECT_FLOAT_EQ(m.lampCrossfade[2 * n] + m.lampCrossfade[2 * n + 1], 1.0f);
            if (half[n] < 0.0 && m.lampCrossfade[n == 0 ? 1 : 3] >= 0.5f)
                half[n] = i / sampleRate;
        }
    }
    // Charge 1 (tau 0.1 s) crosses 0.525 V at 0.1 ln(5 / 4.475) s; charge 0 (0.33 s) later.
    EXPECT_NEAR(half[0], 0.1 * std::log(5.0 / 4.475), 0.0002);
    EXPECT_NEAR(half[1], 0.33 * std::log(5.0 / 4.475), 0.0002);
    // The charge stops at 0.65 although it is driven towards 5. Without that limit the lamps would
    // take much longer to change back.
    EXPECT_EQ(m.lampCharge[0], 0.65f);
    EXPECT_EQ(m.lampCharge[1], 0.65f);
    EXPECT_EQ(m.lampCrossfade[1], 1.0f);
    EXPECT_EQ(m.lampCrossfade[3], 1.0f);

    m.write(4, 0b0001); // back to variation A; the part lamp stays
    // A tenth of a second is enough for the variation lamps to swing back fully from the limited
    // charge.
    for (int i = 0; i < 4800; ++i)
        m.tick(sampleRate);
    EXPECT_EQ(m.lampCrossfade[0], 1.0f);
    EXPECT_EQ(m.lampCrossfade[3], 1.0f);
}

TEST(Machine, WritePatternLaysThreePlanesAndTheRecord)
{
    Machine m;
    std::vector<uint16_t> first(16, 0);
    first[0] = Machine::BdBit | Machine::ChBit | Machine::AcBit;
    first[15] = Machine::MtBit | Machine::CbBit | Machine::SdBit;
    const std::vector<uint16_t> second = {Machine::CpBit, Machine::OhBit | Machine::LtBit,
                                          Machine::CyBit | Machine::RsBit | Machine::HtBit};
    // Arguments beyond their range are cut to their low bits: pattern 0x17 becomes 7, variation 3
    // becomes 1 and scale index 5 becomes 1.
    m.writePattern(0x17, 3, first, second, 5); // pattern 7, variation B, scale index 1

    // 0x270 on each chip; the second part follows one page later, at 0x370.
    const int a = (2 << 8) | (7 << 4); // variation B, first part
    EXPECT_EQ(m.ram[a], 1);            // CH
    EXPECT_EQ(m.ram[0x400 + a], 0);
    EXPECT_EQ(m.ram[0x800 + a], 12);     // BD, AC
    EXPECT_EQ(m.ram[a + 15], 8);         // CB
    EXPECT_EQ(m.ram[0x400 + a + 15], 8); // MT
    EXPECT_EQ(m.ram[0x800 + a + 15], 2); // SD
    const int b = (3 << 8) | (7 << 4);   // variation B, second part
    EXPECT_EQ(m.ram[0x400 + b], 1);      // CP
    EXPECT_EQ(m.ram[b + 1], 2);          // OH
    EXPECT_EQ(m.ram[0x800 + b + 1], 1);  // LT
    EXPECT_EQ(m.ram[b + 2], 4);          // CY
    EXPECT_EQ(m.ram[0x400 + b + 2], 6);  // RS, HT
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(m.ram[b + i] | m.ram[0x400 + b + i] | m.ram[0x800 + b + i], 0) << i;
    // The record holds the first part's length, the second part's length and the scale code, on
    // three pages indexed by pattern. 16 is stored as 0, and scale index 1 gives code 4.
    EXPECT_EQ(m.ram[0xC07], 0); // 16 steps
    EXPECT_EQ(m.ram[0xD07], 3);
    EXPECT_EQ(m.ram[0xE07], 4);
    // Variation A's pages were not touched.
    for (int i = 0; i < 0x200; ++i)
        EXPECT_EQ(m.ram[i] | m.ram[0x400 + i] | m.ram[0x800 + i], 0) << i;
}

TEST(Machine, WritePatternLimitsTheParts)
{
    Machine m;
    // Empty first part: one silent step; empty second part: length 0 and the
    // no-second-part bit on the scale code.
    std::fill(std::begin(m.ram), std::end(m.ram), uint8_t{15});
    m.writePattern(3, 0, {}, {}, 2);
    const int a = 3 << 4;
    for (int i = 0; i < 16; ++i)
    {
        // The RAM was filled with 15, so zeros here show that the silent steps are actually
        // written, on the second part's page as well.
        EXPECT_EQ(m.ram[a + i] | m.ram[0x400 + a + i] | m.ram[0x800 + a + i], 0) << i;
        EXPECT_EQ(m.ram[0x100 + a + i] | m.ram[0x500 + a + i] | m.ram[0x900 + a + i], 0) << i;
    }
    EXPECT_EQ(m.ram[0xC03], 1);
    EXPECT_EQ(m.ram[0xD03], 0);
    // Scale index 2 gives code 6, and the missing second part adds 8.
    EXPECT_EQ(m.ram[0xE03], 14);

    // 17 steps: the 17th is dropped and 16 is stored as 0; a short first part
    // leaves the steps after it silent.
    std::vector<uint16_t> longPart(17, Machine::BdBit);
    m.writePattern(4, 1, {Machine::SdBit, Machine::SdBit}, longPart, 3);
    const int b = (2 << 8) | (4 << 4);
    EXPECT_EQ(m.ram[0x800 + b + 1], 2);
    EXPECT_EQ(m.ram[0x800 + b + 2], 0);
    // Step 16 of the second part, the last one kept, holds BD in the port 5 plane.
    EXPECT_EQ(m.ram[0x800 + b + 0x100 + 15], 4);
    EXPECT_EQ(m.ram[0xC04], 2);
    // The same 0 that marks an absent second part; here the scale code below, 3 without the 8 bit,
    // shows that there is one of 16 steps.
    EXPECT_EQ(m.ram[0xD04], 0);
    EXPECT_EQ(m.ram[0xE04], 3);

    // The record is shared by both variations: the last write sets it.
    m.writePattern(4, 0, longPart, {}, 0);
    EXPECT_EQ(m.ram[0xC04], 0);
    EXPECT_EQ(m.ram[0xD04], 0);
    // Scale index 0 has code 8 already, so the no-second-part bit changes nothing and the cell
    // reads 8.
    EXPECT_EQ(m.ram[0xE04], 8 | 8);
    EXPECT_EQ(m.ram[0x800 + b + 1], 2) << "variation B's steps stay";
}

TEST(Machine, StateBlobRoundTrip)
{
    Machine a;
    // Adding i / 16 makes neighbouring rows differ, so a blob shifted by a whole row would not
    // compare equal.
    for (int i = 0; i < Machine::ramSize; ++i)
        a.ram[i] = static_cast<uint8_t>((i * 7 + i / 16) & 15);
    const std::vector<uint8_t> blob = a.saveState();
    // Four tag bytes and then one byte for each of the 4096 cells, so a cell sits at its address
    // plus 4.
    ASSERT_EQ(blob.size(), 4100u);
    EXPECT_EQ(blob[0], 0x01);
    EXPECT_EQ(blob[1], '8');
    EXPECT_EQ(blob[2], '0');
    EXPECT_EQ(blob[3], '8');
    EXPECT_EQ(blob[4 + 0xABC], a.ram[0xABC]);

    Machine b;
    // Sets a latch and a mode that differ from a new machine's, so that a restore that also reset
    // the ports would show.
    b.write(8, 4);
    b.mode = Machine::ModeCompose;
    EXPECT_TRUE(b.restoreState(blob));
    EXPECT_TRUE(std::equal(std::begin(a.ram), std::end(a.ram), std::begin(b.ram)));
    EXPECT_EQ(b.latch(8), 4) << "restoring resets nothing";
    EXPECT_EQ(b.saveState(), blob);
}

TEST(Machine, MalformedStateBlobIsRefusedWhole)
{
    Machine source;
    for (int i = 0; i < Machine::ramSize; ++i)
        source.ram[i] = static_cast<uint8_t>(i & 15);
    const std::vector<uint8_t> good = source.saveState();

    struct Case
    {
        const char* what;
        std::vector<uint8_t> blob;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"4,099 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"4,101 bytes", longer});
    for (int i = 0; i < 4; ++i)
    {
        std::vector<uint8_t> tag = good;
        // Flips one bit in a single tag byte; the cells stay valid, so the refusal can only come
        // from the tag.
        tag[i] ^= 0x02;
        cases.push_back({"tag byte changed", tag});
    }
    // Offsets 4, 2000 and 4099 are the first cell, one in the middle and the last. The last
    // matters most: a restore that copied while checking would have changed nearly all of the RAM
    // before it refused.
    for (const auto& [at, value] : {std::pair{4, 16}, std::pair{2000, 16}, std::pair{4099, 0xFF}})
    {
        std::vector<uint8_t> cell = good;
        cell.at(static_cast<size_t>(at)) = static_cast<uint8_t>(value);
        cases.push_back({"cell above 15", cell});
    }

    for (const Case& c : cases)
    {
        Machine m;
        // 15 - n never equals n for a whole number, so each cell differs from the valid blob and
        // even one copied cell would show.
        for (int i = 0; i < Machine::ramSize; ++i)
            m.ram[i] = static_cast<uint8_t>(15 - (i & 15));
        const std::vector<uint8_t> before = m.saveState();
        EXPECT_FALSE(m.restoreState(c.blob)) << c.what;
        EXPECT_EQ(m.saveState(), before) << c.what;
    }
}

} // namespace
} // namespace vo808
