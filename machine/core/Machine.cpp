#include "machine/core/Machine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vo808 {

namespace {

// The encoder bytes that the key matrix presents for the switch positions:
// mode, pre-scale, basic variation and auto fill in, in one 20-byte table.
constexpr uint8_t keyCodes[20] = {
    5, 6, 7, 1, 3, 3, // mode 0 to 5
    3, 1, 2, 0,       // pre-scale 0 to 3
    0, 8, 4,          // variation 0 to 2
    0, 5, 4, 3, 2, 1, // auto fill in 0 to 5
    0,                // end of the table, never indexed
};
constexpr int modeCodes = 0;
constexpr int prescaleCodes = 6;
constexpr int variationCodes = 10;
constexpr int autofillCodes = 13;

// Scale nibble of the per-pattern record for scale index 0 to 3.
constexpr uint8_t scaleCodes[4] = {8, 4, 6, 3};
constexpr uint8_t noSecondPart = 8;

constexpr int recordFirstLength = 0xC00;
constexpr int recordSecondLength = 0xD00;
constexpr int recordScale = 0xE00;

constexpr uint8_t stateTag[4] = {0x01, '8', '0', '8'};

constexpr int bit(int value, int n)
{
    return (value >> n) & 1;
}

uint16_t maskFromNibbles(int a, int b, int c)
{
    // a = port 3, b = port 4, c = port 5.
    return static_cast<uint16_t>(bit(c, 2) * Machine::BdBit | bit(c, 1) * Machine::SdBit | bit(c, 0) * Machine::LtBit
                                 | bit(b, 3) * Machine::MtBit | bit(b, 2) * Machine::HtBit | bit(b, 1) * Machine::RsBit
                                 | bit(b, 0) * Machine::CpBit | bit(a, 3) * Machine::CbBit | bit(a, 2) * Machine::CyBit
                                 | bit(a, 1) * Machine::OhBit | bit(a, 0) * Machine::ChBit
                                 | bit(c, 3) * Machine::AcBit);
}

uint8_t port3Nibble(uint16_t w)
{
    return static_cast<uint8_t>((w & Machine::ChBit ? 1 : 0) | (w & Machine::OhBit ? 2 : 0)
                                | (w & Machine::CyBit ? 4 : 0) | (w & Machine::CbBit ? 8 : 0));
}

uint8_t port4Nibble(uint16_t w)
{
    return static_cast<uint8_t>((w & Machine::CpBit ? 1 : 0) | (w & Machine::RsBit ? 2 : 0)
                                | (w & Machine::HtBit ? 4 : 0) | (w & Machine::MtBit ? 8 : 0));
}

uint8_t port5Nibble(uint16_t w)
{
    return static_cast<uint8_t>((w & Machine::LtBit ? 1 : 0) | (w & Machine::SdBit ? 2 : 0)
                                | (w & Machine::BdBit ? 4 : 0) | (w & Machine::AcBit ? 8 : 0));
}

} // namespace

Machine::Machine()
{
    cpu.bus = this;
}

bool Machine::loadRom(const uint8_t* data, size_t size)
{
    if (data == nullptr || size != static_cast<size_t>(romSize))
        return false;
    rom.assign(data, data + size);
    cpu.program = rom.data();
    cpu.programSize = romSize;
    return true;
}

void Machine::reset()
{
    for (int port = 2; port <= 6; ++port)
        portLatch[port - 2] = 0;
    portLatch[7 - 2] = 15;
    portLatch[8 - 2] = 1; // keeps the RAM deselected while the CPU clears the ports
    instrumentMask = 0;
    cycleBudget = 0.0;
    intClockPhase = 0.0;
    cpu.reset();
}

int Machine::ramAddress() const
{
    return ((latch(4) & 15) << 8) | ((latch(3) << 4) & 0xFF) | (latch(5) & 15);
}

uint8_t Machine::read(int port)
{
    const int rows = latch(7);
    switch (port)
    {
        case 0:
        {
            if (rows == 15)
            {
                uint32_t bits = 0;
                for (int i = 0; i < 4; ++i)
                    if (status[i] != 0)
                        bits |= 1u << statusPositions[static_cast<size_t>(i)];
                return static_cast<uint8_t>(bits);
            }
            int value = 0;
            if (!bit(rows, 0))
                value |= (clearKey & 1) << 3 | keyCodes[modeCodes + mode];
            if (!bit(rows, 1))
                value |= keyCodes[variationCodes + variation] | keyCodes[prescaleCodes + prescale];
            if (!bit(rows, 2))
                value |= 11 - instrument;
            if (!bit(rows, 3))
                value |= (ifVariation ? 8 : 0) | keyCodes[autofillCodes + autofill];
            return static_cast<uint8_t>(value);
        }
        case 1:
        {
            int value = 0;
            for (int r = 0; r < 4; ++r)
                if (!bit(rows, r))
                    for (int j = 0; j < 4; ++j)
                        value |= (stepKeys[4 * r + j] & 1) << j;
            return static_cast<uint8_t>(value);
        }
        case 2: return (latch(8) & 3) == 3 ? ram[ramAddress()] : 0;
        default: return 0;
    }
}

void Machine::write(int port, uint8_t value)
{
    if (port < 2 || port > 8)
        return;
    if (port == 8)
    {
        value &= 7;
        if ((value & 4) != 0 && (latch(8) & 4) == 0)
            ++stepCount;
    }
    else
    {
        value &= 15;
    }
    portLatch[port - 2] = value;

    // The write strobe is a level: while it is held, every port write stores
    // the data latch again at the address as it now stands.
    ramWriteCheck();

    if (port >= 3 && port <= 5)
        updateInstrumentMask();
    else if (port == 6 || port == 7)
        updateLampMask();
}

void Machine::ramWriteCheck()
{
    if ((latch(8) & 3) != 2 || mode == ModeManualPlay || mode == ModePlay)
        return;
    const int address = ramAddress();
    const uint8_t value = latch(2);

    if (ramTrace)
        std::fprintf(stderr, "ram write %d.%03x = %x (pc %03x)\n", address >> 10, address & 0x3FF, value, cpu.pc);
    if (ramHistoryChip == (address >> 10) && value != 0)
    {
        std::fprintf(stderr, "history before %d.%03x = %x:", address >> 10, address & 0x3FF, value);
        for (int k = 0; k < ucom43::Cpu::traceSize; ++k)
        {
            const ucom43::Cpu::TraceEntry& e = cpu.trace[(cpu.traceIndex + k) & (ucom43::Cpu::traceSize - 1)];
            std::fprintf(stderr, " %03x/%x", e.pc, e.ACC);
        }
        std::fputc('\n', stderr);
    }

    ram[address] = value;
}

void Machine::updateInstrumentMask()
{
    instrumentMask = maskFromNibbles(latch(3), latch(4), latch(5));
}

void Machine::updateLampMask()
{
    // Port 7 selects the key rows and, with them, four groups of four lamps.
    const int rows = latch(7);
    int mask = 0;
    for (int g = 0; g < 4; ++g)
        if (!bit(rows, g))
            mask |= latch(6) << (4 * g);
    lampMask = static_cast<uint16_t>(mask);
}

void Machine::tick(double sampleRate)
{
    if (!hasRom())
        return;
    // A rate of 0, a negative or a NaN rate would make the cycle budget
    // infinite or undefined.
    if (!(sampleRate > 0.0))
        return;

    const double dt = 1.0 / sampleRate;
    cycleBudget += cpuCyclesPerSecond * dt;

    intClockPhase += dt;
    if (intClockPhase >= intClockPeriod)
    {
        intClockPhase -= intClockPeriod;
        cpu.setInterruptLine(true);
        cpu.setInterruptLine(false);
    }

    if (cycleBudget >= 1.0)
    {
        // Bounded so that an absurdly low rate cannot overflow the conversion.
        const int budget = static_cast<int>(std::min(cycleBudget, 1.0e9));
        cycleBudget -= cpu.run(budget);
    }

    updateLamps(dt);
}

void Machine::updateLamps(double dt)
{
    const float k = static_cast<float>(dt / 0.03);
    for (int i = 0; i < lampCount; ++i)
    {
        const float target = bit(lampMask, i) ? 4.0f : 0.0f;
        lampLevel[i] += (target - lampLevel[i]) * k;
        lampShown[i] = std::min(lampLevel[i], 1.0f);
    }

    // The part and variation lamps crossfade through slow RC charges on
    // port 4 bits 0 and 1 (RAM address bits 8 and 9).
    constexpr double chargeTau[2] = {0.33, 0.1};
    double shown[2] = {};
    for (int n = 0; n < 2; ++n)
    {
        const double target = bit(latch(4), n) ? 5.0 : 0.0;
        float charge = static_cast<float>(lampCharge[n] + dt * (target - lampCharge[n]) / chargeTau[n]);
        charge = std::clamp(charge, 0.0f, 0.65f);
        lampCharge[n] = charge;
        shown[n] = std::clamp((charge - 0.45) / 0.15, 0.0, 1.0);
    }
    lampCrossfade[0] = static_cast<float>(1.0 - shown[1]);
    lampCrossfade[1] = static_cast<float>(shown[1]);
    lampCrossfade[2] = static_cast<float>(1.0 - shown[0]);
    lampCrossfade[3] = static_cast<float>(shown[0]);
}

void Machine::writePattern(int pattern, int variation, const std::vector<uint16_t>& first,
                           const std::vector<uint16_t>& second, int scale)
{
    const int p = pattern & 15;
    const int v = variation & 1;
    const size_t length[2] = {std::clamp<size_t>(first.size(), 1, 16), std::min<size_t>(second.size(), 16)};
    const std::vector<uint16_t>* parts[2] = {&first, &second};

    for (int s = 0; s < 32; ++s)
    {
        const int part = s / 16;
        const size_t i = static_cast<size_t>(s & 15);
        const std::vector<uint16_t>& list = *parts[part];
        const uint16_t w = (i < length[part] && i < list.size()) ? list[i] : 0;
        const int a = ((2 * v + part) << 8) | (p << 4) | static_cast<int>(i);
        ram[a] = port3Nibble(w);
        ram[0x400 + a] = port4Nibble(w);
        ram[0x800 + a] = port5Nibble(w);
    }

    // The record has no variation in its address: the variation written last
    // sets the lengths and the scale of the pattern.
    ram[recordFirstLength + p] = static_cast<uint8_t>(length[0] & 15);
    ram[recordSecondLength + p] = static_cast<uint8_t>(length[1] & 15);
    ram[recordScale + p] = static_cast<uint8_t>(scaleCodes[scale & 3] | (second.empty() ? noSecondPart : 0));
}

std::vector<uint8_t> Machine::saveState() const
{
    std::vector<uint8_t> blob(stateSize);
    std::copy(std::begin(stateTag), std::end(stateTag), blob.begin());
    std::copy(std::begin(ram), std::end(ram), blob.begin() + 4);
    return blob;
}

bool Machine::restoreState(const std::vector<uint8_t>& blob)
{
    if (blob.size() != static_cast<size_t>(stateSize)
        || !std::equal(std::begin(stateTag), std::end(stateTag), blob.begin()))
        return false;
    // Every cell is one nibble; a byte above 15 means the blob is not ours.
    if (std::any_of(blob.begin() + 4, blob.end(), [](uint8_t cell) { return cell > 15; }))
        return false;
    std::copy(blob.begin() + 4, blob.end(), std::begin(ram));
    return true;
}

} // namespace vo808
