#pragma once

// The TR-808's digital half, which the user's ROM runs on: the processor drives it
// block by block with the panel's keys, switches and clocks, and shows the lamps
// and plays the instruments it reads back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/core/MachineSwitches.h"
#include "machine/ucom43/Bus.h"
#include "machine/ucom43/Cpu.h"

namespace vo808 {

// The digital half of the TR-808 around its CPU: the program ROM, the pattern
// memory of four 1K x 4 static RAMs, the key matrix, the switch encoders, the
// status inputs, the step-lamp multiplex, the step and instrument outputs and
// the INT clock. The machine is the CPU's bus.
//
// The state is plain public data: the processor sets keys, switch positions,
// status inputs and the INT clock timing directly, and reads the step counter,
// the instrument mask and the lamps. Switch positions are not range-checked
// here; the processor clamps them before storing them.
//
// Threading: tick, read, write and the field updates belong to the audio
// thread. saveState/restoreState take no lock; the caller keeps them from
// overlapping a tick.
class Machine : public ucom43::Bus
{
public:
    static constexpr int romSize = 2048;
    static constexpr int ramSize = 4096; // nibbles: chip (2 bits), address in chip (10 bits)
    static constexpr int stepKeyCount = 16;
    static constexpr int lampCount = 16;
    static constexpr double cpuCyclesPerSecond = 125000.0;
    static constexpr int stateSize = 4 + ramSize;

    // MODE switch positions.
    enum Mode : uint8_t
    {
        ModePatternClear = 0,
        ModeFirstPart = 1,
        ModeSecondPart = 2,
        ModeManualPlay = 3,
        ModePlay = 4,
        ModeCompose = 5,
    };

    // Instrument-mask bits: the layout of the step words and the trigger word.
    enum InstrumentBit : uint16_t
    {
        BdBit = 0x001,
        SdBit = 0x002,
        LtBit = 0x004,
        MtBit = 0x008,
        HtBit = 0x010,
        RsBit = 0x020,
        CpBit = 0x040,
        CbBit = 0x080,
        CyBit = 0x100,
        OhBit = 0x200,
        ChBit = 0x400,
        AcBit = 0x800,
    };

    // Status inputs.
    enum StatusInput
    {
        StatusRun = 0,
        StatusTap = 1,
        StatusUnused = 2,
        StatusSync = 3,
    };

    ucom43::Cpu cpu;
    std::vector<uint8_t> rom; // exactly romSize bytes once loaded
    uint8_t ram[ramSize] = {};
    uint8_t stepKeys[stepKeyCount] = {}; // key codes 0 to 15: 0 up, 1 down
    uint8_t clearKey = 0;                // key code 16
    uint8_t mode = ModePlay;
    int32_t instrument = 0;                        // 0 "1 AC" to 11 "12 CH"
    int32_t prescale = 2;                          // 0 to 3
    uint8_t autofill = 0;                          // 0 "Manual", "16", "12", "8", "4", 5 "2"
    uint8_t variation = 0;                         // 0 "A", 1 "AB", 2 "B"
    bool ifVariation = false;                      // false "A", true "B"
    uint8_t status[4] = {};                        // see StatusInput
    uint8_t portLatch[7] = {0, 0, 0, 0, 0, 15, 1}; // ports 2 to 8
    double cycleBudget = 0.0;                      // CPU cycles owed; may dip slightly below 0
    double intClockPhase = 0.0;                    // seconds
    double intClockPeriod = 0.0019;                // seconds
    double intClockLowTime = 0.00016;              // seconds; read by the processor's tp2 probe
    int32_t stepCount = 0;                         // rising edges of the step trigger (port 8 bit 2)
    uint16_t instrumentMask = 0;
    uint16_t lampMask = 0;           // bit i: step lamp i + 1 driven now
    float lampLevel[lampCount] = {}; // smoothed drive, 0 to 4
    float lampShown[lampCount] = {}; // displayed brightness, 0 to 1
    float lampCharge[2] = {};        // 0: part page (port 4 bit 0), 1: variation page (bit 1)
    float lampCrossfade[4] = {};     // variation A, variation B, 1st part, 2nd part
    // Where each status input appears on port 0 (VO808_STATUS), and the RAM write
    // diagnostics (VO808_RAMTRACE: every write; VO808_RAMHIST: the CPU trace before
    // nonzero writes to that chip), from the process's switch record when the
    // machine is made.
    std::array<int, 4> statusPositions = machineSwitches.statusPositions;
    bool ramTrace = machineSwitches.ramTrace;
    int ramHistoryChip = machineSwitches.ramHistoryChip;

    Machine();
    ~Machine() override = default;
    Machine(const Machine&) = delete; // the CPU points back at this machine
    Machine& operator=(const Machine&) = delete;

    // Accepts exactly romSize bytes; anything else is refused and changes nothing.
    bool loadRom(const uint8_t* data, size_t size);
    bool hasRom() const { return rom.size() == static_cast<size_t>(romSize); }

    // Output latches, outputs and clocks to their power-on state, then the CPU's
    // reset. Keys, switches, RAM, lamp levels and the step count are kept.
    void reset();

    uint8_t read(int port) override;
    void write(int port, uint8_t value) override;

    // One audio sample: the INT clock, the CPU's cycles and the lamps. Inert
    // without a ROM.
    void tick(double sampleRate);

    // Lays one pattern into the RAM: step words (instrument-mask layout) of the
    // first and second part, scale index 0 to 3.
    void writePattern(int pattern, int variation, const std::vector<uint16_t>& first,
                      const std::vector<uint16_t>& second, int scale);

    // The pattern memory as a tagged blob of stateSize bytes (one nibble each).
    std::vector<uint8_t> saveState() const;

    // Takes a blob from saveState. A blob of any other length, with another
    // tag or with a cell outside 0 to 15 is refused whole (false) and the RAM
    // is left as it was. Resets nothing.
    bool restoreState(const std::vector<uint8_t>& blob);

    // The RAM address formed by ports 4 (chip and page), 3 and 5.
    int ramAddress() const;

    uint8_t latch(int port) const { return portLatch[port - 2]; }

private:
    void ramWriteCheck();
    void updateInstrumentMask();
    void updateLampMask();
    void updateLamps(double dt);
};

} // namespace vo808
