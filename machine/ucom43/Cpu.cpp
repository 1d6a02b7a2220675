#include "machine/ucom43/Cpu.h"

namespace vo808::ucom43 {

namespace {

// The program counter's increment carries only within the current 256-byte page.
constexpr uint16_t advanceInPage(uint16_t address, int by)
{
    return static_cast<uint16_t>((address & 0xFF00) | ((address + by) & 0xFF));
}

constexpr bool isTwoByte(uint8_t opcode)
{
    return (opcode >= 0x14 && opcode <= 0x17) || opcode == 0x1E || (opcode & 0xF0) == 0xA0;
}

constexpr bool isLoadImmediate(uint8_t opcode)
{
    return (opcode & 0xF0) == 0x90;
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
        if (interruptPending && interruptEnable && !skip && op != 0x31 && !isLoadImmediate(op))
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
        if (isTwoByte(op))
        {
            consumeCycle();
            op2 = fetchByte(pc);
            pc = advanceInPage(fetchAddress, 2);
        }

        if (skip)
        {
            skip = false;
            op = 0;
        }
        execute();
    }
    return budget - cycles;
}

void Cpu::execute()
{
    const uint8_t o = op;
    if (o >= 0x80)
    {
        switch (o >> 4)
        {
            case 0x8: // LDZ
                DPH = 0;
                DPL = nib(o);
                break;
            case 0x9: // LI: in a run of consecutive LI only the first loads
                if (!isLoadImmediate(prevOp))
                    ACC = nib(o);
                break;
            case 0xA: // JMP / CAL
            {
                const uint16_t target = static_cast<uint16_t>(((o & 7) << 8) | op2);
                if (o & 8)
                    push(pc);
                pc = target;
                break;
            }
            case 0xB: // CZP
                push(pc);
                pc = static_cast<uint16_t>((o & 15) * 4);
                break;
            default: // 0xC0-0xFF JCP, relative to the already advanced pc
                pc = static_cast<uint16_t>((pc & ~63) | (o & 63));
                break;
        }
        return;
    }

    const int b = 1 << (o & 3);
    const int h = o & 3;

    switch (o)
    {
        case 0x00: // NOP
        case 0x1C: // undefined
        case 0x45: // undefined
            break;
        case 0x01: // DI
            interruptEnable = false;
            break;
        case 0x02: // S
            writeM(ACC);
            break;
        case 0x03: // TIT
            skip = interruptPending;
            interruptPending = false;
            break;
        case 0x04: // TC
            skip = CY != 0;
            break;
        case 0x05: // TTM
            skip = timerFlag;
            break;
        case 0x06: // DAA
            ACC = nib(ACC + 6);
            break;
        case 0x07: // TAL
            DPL = ACC;
            break;
        case 0x08: // AD
        {
            const int sum = ACC + readM();
            skip = sum > 15;
            ACC = nib(sum);
            break;
        }
        case 0x09: // ADS
        {
            const int sum = ACC + readM() + CY;
            CY = sum > 15 ? 1 : 0;
            ACC = nib(sum);
            skip = CY != 0;
            break;
        }
        case 0x0A: // DAS
            ACC = nib(ACC + 10);
            break;
        case 0x0B: // CLC
            CY = 0;
            break;
        case 0x0C: // CM
            skip = ACC == readM();
            break;
        case 0x0D: // INC
            ACC = nib(ACC + 1);
            skip = ACC == 0;
            break;
        case 0x0E: // OP
            output(DPL, ACC);
            break;
        case 0x0F: // DEC
            ACC = nib(ACC - 1);
            skip = ACC == 15;
            break;
        case 0x10: // CMA
            ACC = nib(ACC ^ 15);
            break;
        case 0x11: // CIA
            ACC = nib(-ACC);
            break;
        case 0x12: // TLA
            ACC = DPL;
            break;
        case 0x13: // DED
            DPL = nib(DPL - 1);
            skip = DPL == 15;
            break;
        case 0x14: // STM
            timerFlag = false;
            timerCount = ((op2 & 63) + 1) * 63;
            break;
        case 0x15: // LDI
            DPH = static_cast<uint8_t>(op2 >> 4);
            DPL = nib(op2);
            break;
        case 0x16: // CLI
            skip = DPL == (op2 & 15);
            break;
        case 0x17: // CI
            skip = ACC == (op2 & 15);
            break;
        case 0x18: // EXL
            ACC = nib(ACC ^ readM());
            break;
        case 0x19: // ADC
        {
            const int sum = ACC + readM() + CY;
            CY = sum > 15 ? 1 : 0;
            ACC = nib(sum);
            break;
        }
        case 0x1A: // XC
        {
            const uint8_t t = CY;
            CY = CYp;
            CYp = t;
            break;
        }
        case 0x1B: // STC
            CY = 1;
            break;
        case 0x1D: // INM: an absent cell reads 0, so it never skips
        {
            const uint8_t m = nib(readM() + 1);
            writeM(m);
            skip = m == 0;
            break;
        }
        case 0x1E: // OCD
            output(3, op2 >> 4);
            output(2, op2 & 15);
            break;
        case 0x1F: // DEM: an absent cell reads 0, so it always skips
        {
            const uint8_t m = nib(readM() - 1);
            writeM(m);
            skip = m == 15;
            break;
        }
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23: // FBF
            consumeCycle();
            skip = (ram[regF] & b) == 0;
            break;
        case 0x24:
        case 0x25:
        case 0x26:
        case 0x27: // TAB
            skip = (ACC & b) != 0;
            break;
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B: // XM
            exchangeM();
            DPH = nib(DPH ^ h);
            break;
        case 0x2C:
        case 0x2D:
        case 0x2E:
        case 0x2F: // XMD
            exchangeM();
            DPH = nib(DPH ^ h);
            DPL = nib(DPL - 1);
            skip = DPL == 15;
            break;
        case 0x30: // RAR
        {
            const uint8_t out = ACC & 1;
            ACC = nib((ACC >> 1) | (CY << 3));
            CY = out;
            break;
        }
        case 0x31: // EI
            interruptEnable = true;
            break;
        case 0x32: // IP
            ACC = static_cast<uint8_t>(readPort(DPL));
            break;
        case 0x33: // IND
            DPL = nib(DPL + 1);
            skip = DPL == 0;
            break;
        case 0x34:
        case 0x35:
        case 0x36:
        case 0x37: // CMB
            skip = ((ACC ^ readM()) & b) == 0;
            break;
        case 0x38:
        case 0x39:
        case 0x3A:
        case 0x3B: // LM
            ACC = readM();
            DPH = nib(DPH ^ h);
            break;
        case 0x3C:
        case 0x3D:
        case 0x3E:
        case 0x3F: // XMI
            exchangeM();
            DPH = nib(DPH ^ h);
            DPL = nib(DPL + 1);
            skip = DPL == 0;
            break;
        case 0x40: // IA
            consumeCycle();
            ACC = nib(busRead(0));
            break;
        case 0x41: // JPA, relative to the already advanced pc
            consumeCycle();
            pc = static_cast<uint16_t>((pc & ~63) | (ACC * 4));
            break;
        case 0x42: // TAZ
            consumeCycle();
            ram[regZ] = ACC;
            break;
        case 0x43: // TAW
            consumeCycle();
            ram[regW] = ACC;
            break;
        case 0x44: // OE
            consumeCycle();
            output(4, ACC);
            break;
        case 0x46: // TLY
            consumeCycle();
            ram[regY] = DPL;
            break;
        case 0x47: // THX
            consumeCycle();
            ram[regX] = DPH;
            break;
        case 0x48: // RT
            consumeCycle();
            pop();
            break;
        case 0x49: // RTS
            consumeCycle();
            pop();
            skip = true;
            break;
        case 0x4A: // XAZ
        {
            consumeCycle();
            const uint8_t t = ACC;
            ACC = ram[regZ];
            ram[regZ] = t;
            break;
        }
        case 0x4B: // XAW
        {
            consumeCycle();
            const uint8_t t = ACC;
            ACC = ram[regW];
            ram[regW] = t;
            break;
        }
        case 0x4C: // XLS
        {
            consumeCycle();
            const uint8_t t = DPL;
            DPL = ram[regS];
            ram[regS] = t;
            break;
        }
        case 0x4D: // XHR
        {
            consumeCycle();
            const uint8_t t = DPH;
            DPH = ram[regR];
            ram[regR] = t;
            break;
        }
        case 0x4E: // XHX
        {
            consumeCycle();
            const uint8_t t = DPH;
            DPH = ram[regX];
            ram[regX] = t;
            break;
        }
        case 0x4F: // XLY
        {
            consumeCycle();
            const uint8_t t = DPL;
            DPL = ram[regY];
            ram[regY] = t;
            break;
        }
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53: // TPB
            skip = (readPort(DPL) & b) != 0;
            break;
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57: // TPA
            skip = (busRead(0) & b) != 0;
            break;
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B: // TMB
            skip = (readM() & b) != 0;
            break;
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F: // FBT
            consumeCycle();
            skip = (ram[regF] & b) != 0;
            break;
        case 0x60:
        case 0x61:
        case 0x62:
        case 0x63: // RPB
            output(DPL, latches[DPL & 15] & ~b);
            break;
        case 0x64:
        case 0x65:
        case 0x66:
        case 0x67: // REB
            consumeCycle();
            output(4, latches[4] & ~b);
            break;
        case 0x68:
        case 0x69:
        case 0x6A:
        case 0x6B: // RMB
            writeM(readM() & ~b);
            break;
        case 0x6C:
        case 0x6D:
        case 0x6E:
        case 0x6F: // RFB
            consumeCycle();
            ram[regF] = nib(ram[regF] & ~b);
            break;
        case 0x70:
        case 0x71:
        case 0x72:
        case 0x73: // SPB
            output(DPL, latches[DPL & 15] | b);
            break;
        case 0x74:
        case 0x75:
        case 0x76:
        case 0x77: // SEB
            consumeCycle();
            output(4, latches[4] | b);
            break;
        case 0x78:
        case 0x79:
        case 0x7A:
        case 0x7B: // SMB
            writeM(readM() | b);
            break;
        case 0x7C:
        case 0x7D:
        case 0x7E:
        case 0x7F: // SFB
            consumeCycle();
            ram[regF] = nib(ram[regF] | b);
            break;
        default: break;
    }
}

} // namespace vo808::ucom43
