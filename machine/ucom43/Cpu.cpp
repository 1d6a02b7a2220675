#include "machine/ucom43/Cpu.h"

#include <array>
#include <utility>

namespace vo808::ucom43 {

namespace {

// The program counter's increment carries only within the current 256-byte page.
constexpr uint16_t advanceInPage(uint16_t address, int by)
{
    return static_cast<uint16_t>((address & 0xFF00) | ((address + by) & 0xFF));
}

// What run() needs of an opcode before it executes it, read from the
// instruction table at compile time.
struct alignas(4) Decoded
{
    Mnemonic mnemonic;
    bool twoBytes;
    bool extraCycle; // one cycle more than its bytes
};

constexpr std::array<Decoded, 256> decodeAll()
{
    std::array<Decoded, 256> table{};
    for (int opcode = 0; opcode < 256; ++opcode)
    {
        const Instruction& row = decode(opcode);
        table[static_cast<size_t>(opcode)] = {row.mnemonic, row.bytes == 2, row.cycles > row.bytes};
    }
    return table;
}

constexpr std::array<Decoded, 256> decoded = decodeAll();

// run() takes an instruction's length and cycles as the two flags above, and
// overshoots its budget by 2 cycles at most: so every instruction has one or
// two bytes, a cycle for each, and 2 cycles at most.
constexpr bool fitsTheFlags()
{
    for (const Instruction& row : instructions)
        if (row.bytes < 1 || row.bytes > 2 || row.cycles < row.bytes || row.cycles > 2)
            return false;
    return true;
}
static_assert(fitsTheFlags(), "every instruction has 1 or 2 bytes, a cycle per byte and 2 cycles at most");

constexpr bool isLoadImmediate(uint8_t opcode)
{
    return decoded[opcode].mnemonic == Mnemonic::Li;
}

constexpr uint8_t nib(int value)
{
    return static_cast<uint8_t>(value & 15);
}

} // namespace

void Cpu::reset()
{
    pc = 0;
    op = 0;
    skip = false;
    timerCount = 0;
    interruptLine = false;
    interruptPending = false;
    interruptEnable = false;
    for (int port = 2; port <= 8; ++port)
    {
        if (bus != nullptr)
            bus->write(port, 0);
        latches[port] = 0;
    }
}

void Cpu::setInterruptLine(bool level)
{
    if (level && !interruptLine)
        interruptPending = true;
    interruptLine = level;
}

uint8_t Cpu::busRead(int port)
{
    // A core without a bus (not yet wired by its owner) sees open inputs.
    return bus != nullptr ? bus->read(port) : 0;
}

int Cpu::readPort(int port)
{
    port &= 15;
    if (port <= 1)
        return busRead(port) & 15;
    if (port <= 3)
        return (busRead(port) | latches[port]) & 15;
    return 0;
}

void Cpu::output(int port, int value)
{
    value &= 15;
    if (port >= 2 && port <= 8 && bus != nullptr)
        bus->write(port, static_cast<uint8_t>(port == 8 ? (value & 7) : value));
    latches[port & 15] = static_cast<uint8_t>(value);
}

void Cpu::push(uint16_t address)
{
    stack[2] = stack[1];
    stack[1] = stack[0];
    stack[0] = address;
}

void Cpu::pop()
{
    // The bottom entry is kept, so underflow repeats it.
    pc = static_cast<uint16_t>(stack[0] & 0x7FF);
    stack[0] = stack[1];
    stack[1] = stack[2];
}

void Cpu::exchangeM()
{
    const int a = dataAddress();
    if (ramPresent(a))
    {
        const uint8_t m = ram[a];
        ram[a] = ACC;
        ACC = m;
    }
    else
    {
        ACC = 0;
    }
}

int Cpu::run(int budget)
{
    if (budget <= 0)
        return 0;
    cycles = budget;
    while (cycles > 0)
    {
        // An interrupt is not taken right after EI or an LI (so a chain of LI
        // stays whole) nor while the next instruction is to be skipped.
        if (interruptPending && interruptEnable && !skip && decoded[op].mnemonic != Mnemonic::Ei
            && !isLoadImmediate(op))
        {
            consumeCycle();
            push(pc);
            pc = interruptVector;
            interruptPending = false;
            interruptEnable = false;
        }

        prevOp = op;
        trace[traceIndex] = TraceEntry{pc, ACC};
        traceIndex = (traceIndex + 1) & (traceSize - 1);

        const uint16_t fetchAddress = pc;
        consumeCycle();
        op = fetchByte(fetchAddress);
        pc = advanceInPage(fetchAddress, 1);
        const Decoded& instruction = decoded[op];
        if (instruction.twoBytes)
        {
            consumeCycle();
            op2 = fetchByte(pc);
            pc = advanceInPage(fetchAddress, 2);
        }

        if (skip)
        {
            // A skipped instruction costs its fetch cycles and does nothing else.
            skip = false;
            op = 0;
            continue;
        }
        if (instruction.extraCycle)
            consumeCycle();
        execute(instruction.mnemonic);
    }
    return budget - cycles;
}

// The switch names every mnemonic and has no default, so a row of the
// instruction table without its case does not build.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

void Cpu::execute(Mnemonic instruction)
{
    const uint8_t o = op;
    const int b = 1 << (o & 3); // the bit a bit instruction works on
    const int h = o & 3;        // what XM, XMD, LM and XMI XOR into DPH

    switch (instruction)
    {
        case Mnemonic::Nop: break;
        case Mnemonic::Di: interruptEnable = false; break;
        case Mnemonic::S: writeM(ACC); break;
        case Mnemonic::Tit:
            skip = interruptPending;
            interruptPending = false;
            break;
        case Mnemonic::Tc: skip = CY != 0; break;
        case Mnemonic::Ttm: skip = timerFlag; break;
        case Mnemonic::Daa: ACC = nib(ACC + 6); break;
        case Mnemonic::Tal: DPL = ACC; break;
        case Mnemonic::Ad:
        {
            const int sum = ACC + readM();
            skip = sum > 15;
            ACC = nib(sum);
            break;
        }
        case Mnemonic::Ads:
        {
            const int sum = ACC + readM() + CY;
            CY = sum > 15 ? 1 : 0;
            ACC = nib(sum);
            skip = CY != 0;
            break;
        }
        case Mnemonic::Das: ACC = nib(ACC + 10); break;
        case Mnemonic::Clc: CY = 0; break;
        case Mnemonic::Cm: skip = ACC == readM(); break;
        case Mnemonic::Inc:
            ACC = nib(ACC + 1);
            skip = ACC == 0;
            break;
        case Mnemonic::Op: output(DPL, ACC); break;
        case Mnemonic::Dec:
            ACC = nib(ACC - 1);
            skip = ACC == 15;
            break;
        case Mnemonic::Cma: ACC = nib(ACC ^ 15); break;
        case Mnemonic::Cia: ACC = nib(-ACC); break;
        case Mnemonic::Tla: ACC = DPL; break;
        case Mnemonic::Ded:
            DPL = nib(DPL - 1);
            skip = DPL == 15;
            break;
        case Mnemonic::Stm:
            timerFlag = false;
            timerCount = ((op2 & 63) + 1) * 63;
            break;
        case Mnemonic::Ldi:
            DPH = static_cast<uint8_t>(op2 >> 4);
            DPL = nib(op2);
            break;
        case Mnemonic::Cli: skip = DPL == (op2 & 15); break;
        case Mnemonic::Ci: skip = ACC == (op2 & 15); break;
        case Mnemonic::Exl: ACC = nib(ACC ^ readM()); break;
        case Mnemonic::Adc:
        {
            const int sum = ACC + readM() + CY;
            CY = sum > 15 ? 1 : 0;
            ACC = nib(sum);
            break;
        }
        case Mnemonic::Xc: std::swap(CY, CYp); break;
        case Mnemonic::Stc: CY = 1; break;
        case Mnemonic::Inm: // an absent cell reads 0, so it never skips
        {
            const uint8_t m = nib(readM() + 1);
            writeM(m);
            skip = m == 0;
            break;
        }
        case Mnemonic::Ocd:
            output(3, op2 >> 4);
            output(2, op2 & 15);
            break;
        case Mnemonic::Dem: // an absent cell reads 0, so it always skips
        {
            const uint8_t m = nib(readM() - 1);
            writeM(m);
            skip = m == 15;
            break;
        }
        case Mnemonic::Fbf: skip = (ram[regF] & b) == 0; break;
        case Mnemonic::Tab: skip = (ACC & b) != 0; break;
        case Mnemonic::Xm:
            exchangeM();
            DPH = nib(DPH ^ h);
            break;
        case Mnemonic::Xmd:
            exchangeM();
            DPH = nib(DPH ^ h);
            DPL = nib(DPL - 1);
            skip = DPL == 15;
            break;
        case Mnemonic::Rar:
        {
            const uint8_t out = ACC & 1;
            ACC = nib((ACC >> 1) | (CY << 3));
            CY = out;
            break;
        }
        case Mnemonic::Ei: interruptEnable = true; break;
        case Mnemonic::Ip: ACC = static_cast<uint8_t>(readPort(DPL)); break;
        case Mnemonic::Ind:
            DPL = nib(DPL + 1);
            skip = DPL == 0;
            break;
        case Mnemonic::Cmb: skip = ((ACC ^ readM()) & b) == 0; break;
        case Mnemonic::Lm:
            ACC = readM();
            DPH = nib(DPH ^ h);
            break;
        case Mnemonic::Xmi:
            exchangeM();
            DPH = nib(DPH ^ h);
            DPL = nib(DPL + 1);
            skip = DPL == 0;
            break;
        case Mnemonic::Ia: ACC = nib(busRead(0)); break;
        case Mnemonic::Jpa: // relative to the already advanced pc
            pc = static_cast<uint16_t>((pc & ~63) | (ACC * 4));
            break;
        case Mnemonic::Taz: ram[regZ] = ACC; break;
        case Mnemonic::Taw: ram[regW] = ACC; break;
        case Mnemonic::Oe: output(4, ACC); break;
        case Mnemonic::Tly: ram[regY] = DPL; break;
        case Mnemonic::Thx: ram[regX] = DPH; break;
        case Mnemonic::Rt: pop(); break;
        case Mnemonic::Rts:
            pop();
            skip = true;
            break;
        case Mnemonic::Xaz: std::swap(ACC, ram[regZ]); break;
        case Mnemonic::Xaw: std::swap(ACC, ram[regW]); break;
        case Mnemonic::Xls: std::swap(DPL, ram[regS]); break;
        case Mnemonic::Xhr: std::swap(DPH, ram[regR]); break;
        case Mnemonic::Xhx: std::swap(DPH, ram[regX]); break;
        case Mnemonic::Xly: std::swap(DPL, ram[regY]); break;
        case Mnemonic::Tpb: skip = (readPort(DPL) & b) != 0; break;
        case Mnemonic::Tpa: skip = (busRead(0) & b) != 0; break;
        case Mnemonic::Tmb: skip = (readM() & b) != 0; break;
        case Mnemonic::Fbt: skip = (ram[regF] & b) != 0; break;
        case Mnemonic::Rpb: output(DPL, latches[DPL & 15] & ~b); break;
        case Mnemonic::Reb: output(4, latches[4] & ~b); break;
        case Mnemonic::Rmb: writeM(readM() & ~b); break;
        case Mnemonic::Rfb: ram[regF] = nib(ram[regF] & ~b); break;
        case Mnemonic::Spb: output(DPL, latches[DPL & 15] | b); break;
        case Mnemonic::Seb: output(4, latches[4] | b); break;
        case Mnemonic::Smb: writeM(readM() | b); break;
        case Mnemonic::Sfb: ram[regF] = nib(ram[regF] | b); break;
        case Mnemonic::Ldz:
            DPH = 0;
            DPL = nib(o);
            break;
        case Mnemonic::Li: // in a run of consecutive LI only the first loads
            if (!isLoadImmediate(prevOp))
                ACC = nib(o);
            break;
        case Mnemonic::Jmp: pc = static_cast<uint16_t>(((o & 7) << 8) | op2); break;
        case Mnemonic::Cal:
            push(pc);
            pc = static_cast<uint16_t>(((o & 7) << 8) | op2);
            break;
        case Mnemonic::Czp:
            push(pc);
            pc = static_cast<uint16_t>((o & 15) * 4);
            break;
        case Mnemonic::Jcp: // relative to the already advanced pc
            pc = static_cast<uint16_t>((pc & ~63) | (o & 63));
            break;
    }
}

#pragma GCC diagnostic pop

} // namespace vo808::ucom43
