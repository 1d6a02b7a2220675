#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vo808::ucom43 {

// The uCOM-43 instruction set, in one table. A row names an instruction, the
// opcodes it covers (those whose bits under mask equal match), its length in
// bytes, its cycles (the fetch of each byte and any extra cycle together) and
// what the opcode's free bits and its second byte mean. The core decodes and
// times every fetched opcode from this table; the test assembler encodes from it.

// clang-format off
enum class Mnemonic : uint8_t
{
    Nop, Di, S, Tit, Tc, Ttm, Daa, Tal, Ad, Ads, Das, Clc, Cm, Inc, Op, Dec, // 0x00-0x0F
    Cma, Cia, Tla, Ded, Stm, Ldi, Cli, Ci, Exl, Adc, Xc, Stc, Inm, Ocd, Dem, // 0x10-0x1F
    Fbf, Tab, Xm, Xmd, Rar, Ei, Ip, Ind, Cmb, Lm, Xmi,                       // 0x20-0x3F
    Ia, Jpa, Taz, Taw, Oe, Tly, Thx, Rt, Rts, Xaz, Xaw, Xls, Xhr, Xhx, Xly,  // 0x40-0x4F
    Tpb, Tpa, Tmb, Fbt, Rpb, Reb, Rmb, Rfb, Spb, Seb, Smb, Sfb,              // 0x50-0x7F
    Ldz, Li, Jmp, Cal, Czp, Jcp                                              // 0x80-0xFF
};
// clang-format on

// What an instruction's operand is and where it sits.
enum class Operand : uint8_t
{
    None,     // the opcode alone
    Byte,     // the second byte, an 8-bit immediate
    Nibble,   // the low 4 opcode bits, a 4-bit immediate
    Bit,      // the low 2 opcode bits, the number of the bit worked on
    DphXor,   // the low 2 opcode bits, XORed into DPH afterwards
    Far,      // an 11-bit address: the low 3 opcode bits over the second byte
    ZeroPage, // the low 4 opcode bits, a call target in 0x00, 0x04, ... 0x3C
    Page      // the low 6 opcode bits, a target in the 64-byte page of the next instruction
};

struct Instruction
{
    Mnemonic mnemonic;
    const char* name;
    uint8_t match;
    uint8_t mask;
    uint8_t bytes;
    uint8_t cycles;
    Operand operand;

    constexpr bool covers(int opcode) const { return (opcode & mask) == match; }
};

// In the order of Mnemonic, so that a mnemonic indexes its row.
// clang-format off
inline constexpr Instruction instructions[] = {
    {Mnemonic::Nop, "NOP", 0x00, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Di,  "DI",  0x01, 0xFF, 1, 1, Operand::None},
    {Mnemonic::S,   "S",   0x02, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Tit, "TIT", 0x03, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Tc,  "TC",  0x04, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ttm, "TTM", 0x05, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Daa, "DAA", 0x06, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Tal, "TAL", 0x07, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ad,  "AD",  0x08, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ads, "ADS", 0x09, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Das, "DAS", 0x0A, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Clc, "CLC", 0x0B, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Cm,  "CM",  0x0C, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Inc, "INC", 0x0D, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Op,  "OP",  0x0E, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Dec, "DEC", 0x0F, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Cma, "CMA", 0x10, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Cia, "CIA", 0x11, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Tla, "TLA", 0x12, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ded, "DED", 0x13, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Stm, "STM", 0x14, 0xFF, 2, 2, Operand::Byte},
    {Mnemonic::Ldi, "LDI", 0x15, 0xFF, 2, 2, Operand::Byte},
    {Mnemonic::Cli, "CLI", 0x16, 0xFF, 2, 2, Operand::Byte},
    {Mnemonic::Ci,  "CI",  0x17, 0xFF, 2, 2, Operand::Byte},
    {Mnemonic::Exl, "EXL", 0x18, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Adc, "ADC", 0x19, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Xc,  "XC",  0x1A, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Stc, "STC", 0x1B, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Inm, "INM", 0x1D, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ocd, "OCD", 0x1E, 0xFF, 2, 2, Operand::Byte},
    {Mnemonic::Dem, "DEM", 0x1F, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Fbf, "FBF", 0x20, 0xFC, 1, 2, Operand::Bit},
    {Mnemonic::Tab, "TAB", 0x24, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Xm,  "XM",  0x28, 0xFC, 1, 1, Operand::DphXor},
    {Mnemonic::Xmd, "XMD", 0x2C, 0xFC, 1, 1, Operand::DphXor},
    {Mnemonic::Rar, "RAR", 0x30, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ei,  "EI",  0x31, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ip,  "IP",  0x32, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Ind, "IND", 0x33, 0xFF, 1, 1, Operand::None},
    {Mnemonic::Cmb, "CMB", 0x34, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Lm,  "LM",  0x38, 0xFC, 1, 1, Operand::DphXor},
    {Mnemonic::Xmi, "XMI", 0x3C, 0xFC, 1, 1, Operand::DphXor},
    {Mnemonic::Ia,  "IA",  0x40, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Jpa, "JPA", 0x41, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Taz, "TAZ", 0x42, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Taw, "TAW", 0x43, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Oe,  "OE",  0x44, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Tly, "TLY", 0x46, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Thx, "THX", 0x47, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Rt,  "RT",  0x48, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Rts, "RTS", 0x49, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Xaz, "XAZ", 0x4A, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Xaw, "XAW", 0x4B, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Xls, "XLS", 0x4C, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Xhr, "XHR", 0x4D, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Xhx, "XHX", 0x4E, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Xly, "XLY", 0x4F, 0xFF, 1, 2, Operand::None},
    {Mnemonic::Tpb, "TPB", 0x50, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Tpa, "TPA", 0x54, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Tmb, "TMB", 0x58, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Fbt, "FBT", 0x5C, 0xFC, 1, 2, Operand::Bit},
    {Mnemonic::Rpb, "RPB", 0x60, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Reb, "REB", 0x64, 0xFC, 1, 2, Operand::Bit},
    {Mnemonic::Rmb, "RMB", 0x68, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Rfb, "RFB", 0x6C, 0xFC, 1, 2, Operand::Bit},
    {Mnemonic::Spb, "SPB", 0x70, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Seb, "SEB", 0x74, 0xFC, 1, 2, Operand::Bit},
    {Mnemonic::Smb, "SMB", 0x78, 0xFC, 1, 1, Operand::Bit},
    {Mnemonic::Sfb, "SFB", 0x7C, 0xFC, 1, 2, Operand::Bit},
    {Mnemonic::Ldz, "LDZ", 0x80, 0xF0, 1, 1, Operand::Nibble},
    {Mnemonic::Li,  "LI",  0x90, 0xF0, 1, 1, Operand::Nibble},
    {Mnemonic::Jmp, "JMP", 0xA0, 0xF8, 2, 2, Operand::Far},
    {Mnemonic::Cal, "CAL", 0xA8, 0xF8, 2, 2, Operand::Far},
    {Mnemonic::Czp, "CZP", 0xB0, 0xF0, 1, 1, Operand::ZeroPage},
    {Mnemonic::Jcp, "JCP", 0xC0, 0xC0, 1, 1, Operand::Page},
};
// clang-format on

// The opcodes no row covers. The chip runs them as NOP: one byte, one cycle.
inline constexpr uint8_t unusedOpcodes[] = {0x1C, 0x45};

constexpr const Instruction& instructionOf(Mnemonic mnemonic)
{
    return instructions[static_cast<size_t>(mnemonic)];
}

// The row covering an opcode; an unused opcode decodes as NOP.
constexpr const Instruction& decode(int opcode)
{
    for (const Instruction& row : instructions)
        if (row.covers(opcode & 0xFF))
            return row;
    return instructionOf(Mnemonic::Nop);
}

namespace detail {
constexpr bool rowsFollowMnemonics()
{
    for (size_t i = 0; i < std::size(instructions); ++i)
        if (static_cast<size_t>(instructions[i].mnemonic) != i)
            return false;
    return std::size(instructions) == static_cast<size_t>(Mnemonic::Jcp) + 1;
}
} // namespace detail

static_assert(detail::rowsFollowMnemonics(), "one row per mnemonic, in the order of Mnemonic");

} // namespace vo808::ucom43
