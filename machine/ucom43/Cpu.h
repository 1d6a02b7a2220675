#pragma once

// The sequencer's 4-bit CPU, emulated instruction by instruction and cycle by
// cycle, so that the user's own ROM dump runs as it ran on the chip.

#include <cstdint>

#include "machine/ucom43/Bus.h"
#include "machine/ucom43/Instructions.h"

namespace vo808::ucom43 {

// The NEC uCOM-43 4-bit microcontroller core (as in the uPD650C): registers,
// the 96-nibble internal data memory, the 3-level return stack, the interval
// timer and the single interrupt input. Everything outside the chip is reached
// through the Bus. Time exists only as instruction cycles: the owner calls
// run() with the cycles due. Single-threaded; nothing allocates.
//
// The state is plain public data: the owning machine sets the program and the
// bus, raises the interrupt line, and reads the trace ring and pc for its
// diagnostics.
class Cpu
{
public:
    struct TraceEntry
    {
        uint16_t pc;
        uint8_t ACC;
    };

    static constexpr int traceSize = 64;
    static constexpr int stackDepth = 3;
    static constexpr uint16_t interruptVector = 0x3C;

    // Data-memory addresses of the general registers.
    static constexpr int regF = 0x79;
    static constexpr int regZ = 0x7A;
    static constexpr int regW = 0x7B;
    static constexpr int regS = 0x7C;
    static constexpr int regR = 0x7D;
    static constexpr int regY = 0x7E;
    static constexpr int regX = 0x7F;

    // The chip has no data memory at 0x50 to 0x6F.
    static constexpr bool ramPresent(int address) { return address < 0x50 || address >= 0x70; }

    Bus* bus = nullptr;               // not owned
    const uint8_t* program = nullptr; // not owned
    int32_t programSize = 0;
    int32_t cycles = 0;              // budget left in the current run()
    uint16_t stack[stackDepth] = {}; // [0] is the top
    uint8_t latches[16] = {};        // last nibble output to each port
    uint8_t ram[128] = {};           // one nibble per cell, 7-bit data address
    uint8_t op = 0;                  // opcode being executed; 0 when it was skipped
    uint8_t prevOp = 0;
    uint8_t op2 = 0; // second byte of a 2-byte instruction
    bool skip = false;
    uint16_t pc = 0; // 11 significant bits
    uint8_t ACC = 0;
    uint8_t DPL = 0;
    uint8_t DPH = 0; // holds 4 bits, but only bits 0-2 reach the data address
    uint8_t CY = 0;
    uint8_t CYp = 0; // CY', the alternate carry
    bool timerFlag = false;
    bool interruptPending = false;
    bool interruptEnable = false;
    bool interruptLine = false; // last level given to setInterruptLine
    int32_t timerCount = 0;     // cycles until the timer flag is set; 0 = stopped
    TraceEntry trace[traceSize] = {};
    int32_t traceIndex = 0; // next entry to write, which is also the oldest

    // Program counter, opcode, skip, timer count and interrupt state to 0;
    // ports 2 to 8 are driven to 0 in order and their latches cleared.
    // Registers, data memory, stack, timer flag and trace are kept.
    void reset();

    // A rising edge requests an interrupt; a held level requests nothing more.
    void setInterruptLine(bool level);

    // The nibble an input instruction sees on a port.
    int readPort(int port);

    // Executes whole instructions until the budget is used up; returns the
    // cycles consumed, which can exceed the budget by up to 2 because an
    // instruction is never split. A budget of 0 or less returns 0.
    int run(int budget);

    // The 7-bit data address formed by the data pointer.
    int dataAddress() const { return ((DPH << 4) | DPL) & 0x7F; }

private:
    // Carries out the instruction in op (and op2), which decodes as the given
    // mnemonic. Its cycles are already consumed.
    void execute(Mnemonic instruction);

    void consumeCycle()
    {
        --cycles;
        if (timerCount > 0 && --timerCount == 0)
            timerFlag = true;
    }

    uint8_t fetchByte(uint16_t address) const
    {
        return (program != nullptr && address < programSize) ? program[address] : 0;
    }

    uint8_t readM() const
    {
        const int a = dataAddress();
        return ramPresent(a) ? ram[a] : 0;
    }

    void writeM(int value)
    {
        const int a = dataAddress();
        if (ramPresent(a))
            ram[a] = static_cast<uint8_t>(value & 15);
    }

    void push(uint16_t address);
    void pop();
    void output(int port, int value);
    uint8_t busRead(int port);
    void exchangeM(); // ACC <-> M; an absent cell gives 0 and keeps nothing
};

} // namespace vo808::ucom43
