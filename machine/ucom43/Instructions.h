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
    nop, di, s, tit, tc, ttm, daa, tal, ad, ads, das, clc, cm, inc, op, dec, // 0x00-0x0F
    cma, cia, tla, ded, stm, ldi, cli, ci, exl, adc, xc, stc, inm, ocd, dem, // 0x10-0x1F
    fbf, tab, xm, xmd, rar, ei, ip, ind, cmb, lm, xmi,                       // 0x20-0x3F
    ia, jpa, taz, taw, oe, tly, thx, rt, rts, xaz, xaw, xls, xhr, xhx, xly,  // 0x40-0x4F
    tpb, tpa, tmb, fbt, rpb, reb, rmb, rfb, spb, seb, smb, sfb,              // 0x50-0x7F
    ldz, li, jmp, cal, czp, jcp                                              // 0x80-0xFF
};
// clang-format on

// What an instruction's operand is and where it sits.
enum class Operand : uint8_t
{
    none,     // the opcode alone
    byte,     // the second byte, an 8-bit immediate
    nibble,   // the low 4 opcode bits, a 4-bit immediate
    bit,      // the low 2 opcode bits, the number of the bit worked on
    dphXor,   // the low 2 opcode bits, XORed into DPH afterwards
    far,      // an 11-bit address: the low 3 opcode bits over the second byte
    zeroPage, // the low 4 opcode bits, a call target in 0x00, 0x04, ... 0x3C
    page      // the low 6 opcode bits, a target in the 64-byte page of the next instruction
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
    {Mnemonic::nop, "NOP", 0x00, 0xFF, 1, 1, Operand::none},
    {Mnemonic::di,  "DI",  0x01, 0xFF, 1, 1, Operand::none},
    {Mnemonic::s,   "S",   0x02, 0xFF, 1, 1, Operand::none},
    {Mnemonic::tit, "TIT", 0x03, 0xFF, 1, 1, Operand::none},
    {Mnemonic::tc,  "TC",  0x04, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ttm, "TTM", 0x05, 0xFF, 1, 1, Operand::none},
    {Mnemonic::daa, "DAA", 0x06, 0xFF, 1, 1, Operand::none},
    {Mnemonic::tal, "TAL", 0x07, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ad,  "AD",  0x08, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ads, "ADS", 0x09, 0xFF, 1, 1, Operand::none},
    {Mnemonic::das, "DAS", 0x0A, 0xFF, 1, 1, Operand::none},
    {Mnemonic::clc, "CLC", 0x0B, 0xFF, 1, 1, Operand::none},
    {Mnemonic::cm,  "CM",  0x0C, 0xFF, 1, 1, Operand::none},
    {Mnemonic::inc, "INC", 0x0D, 0xFF, 1, 1, Operand::none},
    {Mnemonic::op,  "OP",  0x0E, 0xFF, 1, 1, Operand::none},
    {Mnemonic::dec, "DEC", 0x0F, 0xFF, 1, 1, Operand::none},
    {Mnemonic::cma, "CMA", 0x10, 0xFF, 1, 1, Operand::none},
    {Mnemonic::cia, "CIA", 0x11, 0xFF, 1, 1, Operand::none},
    {Mnemonic::tla, "TLA", 0x12, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ded, "DED", 0x13, 0xFF, 1, 1, Operand::none},
    {Mnemonic::stm, "STM", 0x14, 0xFF, 2, 2, Operand::byte},
    {Mnemonic::ldi, "LDI", 0x15, 0xFF, 2, 2, Operand::byte},
    {Mnemonic::cli, "CLI", 0x16, 0xFF, 2, 2, Operand::byte},
    {Mnemonic::ci,  "CI",  0x17, 0xFF, 2, 2, Operand::byte},
    {Mnemonic::exl, "EXL", 0x18, 0xFF, 1, 1, Operand::none},
    {Mnemonic::adc, "ADC", 0x19, 0xFF, 1, 1, Operand::none},
    {Mnemonic::xc,  "XC",  0x1A, 0xFF, 1, 1, Operand::none},
    {Mnemonic::stc, "STC", 0x1B, 0xFF, 1, 1, Operand::none},
    {Mnemonic::inm, "INM", 0x1D, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ocd, "OCD", 0x1E, 0xFF, 2, 2, Operand::byte},
    {Mnemonic::dem, "DEM", 0x1F, 0xFF, 1, 1, Operand::none},
    {Mnemonic::fbf, "FBF", 0x20, 0xFC, 1, 2, Operand::bit},
    {Mnemonic::tab, "TAB", 0x24, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::xm,  "XM",  0x28, 0xFC, 1, 1, Operand::dphXor},
    {Mnemonic::xmd, "XMD", 0x2C, 0xFC, 1, 1, Operand::dphXor},
    {Mnemonic::rar, "RAR", 0x30, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ei,  "EI",  0x31, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ip,  "IP",  0x32, 0xFF, 1, 1, Operand::none},
    {Mnemonic::ind, "IND", 0x33, 0xFF, 1, 1, Operand::none},
    {Mnemonic::cmb, "CMB", 0x34, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::lm,  "LM",  0x38, 0xFC, 1, 1, Operand::dphXor},
    {Mnemonic::xmi, "XMI", 0x3C, 0xFC, 1, 1, Operand::dphXor},
    {Mnemonic::ia,  "IA",  0x40, 0xFF, 1, 2, Operand::none},
    {Mnemonic::jpa, "JPA", 0x41, 0xFF, 1, 2, Operand::none},
    {Mnemonic::taz, "TAZ", 0x42, 0xFF, 1, 2, Operand::none},
    {Mnemonic::taw, "TAW", 0x43, 0xFF, 1, 2, Operand::none},
    {Mnemonic::oe,  "OE",  0x44, 0xFF, 1, 2, Operand::none},
    {Mnemonic::tly, "TLY", 0x46, 0xFF, 1, 2, Operand::none},
    {Mnemonic::thx, "THX", 0x47, 0xFF, 1, 2, Operand::none},
    {Mnemonic::rt,  "RT",  0x48, 0xFF, 1, 2, Operand::none},
    {Mnemonic::rts, "RTS", 0x49, 0xFF, 1, 2, Operand::none},
    {Mnemonic::xaz, "XAZ", 0x4A, 0xFF, 1, 2, Operand::none},
    {Mnemonic::xaw, "XAW", 0x4B, 0xFF, 1, 2, Operand::none},
    {Mnemonic::xls, "XLS", 0x4C, 0xFF, 1, 2, Operand::none},
    {Mnemonic::xhr, "XHR", 0x4D, 0xFF, 1, 2, Operand::none},
    {Mnemonic::xhx, "XHX", 0x4E, 0xFF, 1, 2, Operand::none},
    {Mnemonic::xly, "XLY", 0x4F, 0xFF, 1, 2, Operand::none},
    {Mnemonic::tpb, "TPB", 0x50, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::tpa, "TPA", 0x54, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::tmb, "TMB", 0x58, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::fbt, "FBT", 0x5C, 0xFC, 1, 2, Operand::bit},
    {Mnemonic::rpb, "RPB", 0x60, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::reb, "REB", 0x64, 0xFC, 1, 2, Operand::bit},
    {Mnemonic::rmb, "RMB", 0x68, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::rfb, "RFB", 0x6C, 0xFC, 1, 2, Operand::bit},
    {Mnemonic::spb, "SPB", 0x70, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::seb, "SEB", 0x74, 0xFC, 1, 2, Operand::bit},
    {Mnemonic::smb, "SMB", 0x78, 0xFC, 1, 1, Operand::bit},
    {Mnemonic::sfb, "SFB", 0x7C, 0xFC, 1, 2, Operand::bit},
    {Mnemonic::ldz, "LDZ", 0x80, 0xF0, 1, 1, Operand::nibble},
    {Mnemonic::li,  "LI",  0x90, 0xF0, 1, 1, Operand::nibble},
    {Mnemonic::jmp, "JMP", 0xA0, 0xF8, 2, 2, Operand::far},
    {Mnemonic::cal, "CAL", 0xA8, 0xF8, 2, 2, Operand::far},
    {Mnemonic::czp, "CZP", 0xB0, 0xF0, 1, 1, Operand::zeroPage},
    {Mnemonic::jcp, "JCP", 0xC0, 0xC0, 1, 1, Operand::page},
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
    return instructionOf(Mnemonic::nop);
}

namespace detail {
constexpr bool rowsFollowMnemonics()
{
    for (size_t i = 0; i < std::size(instructions); ++i)
        if (static_cast<size_t>(instructions[i].mnemonic) != i)
            return false;
    return std::size(instructions) == static_cast<size_t>(Mnemonic::jcp) + 1;
}
} // namespace detail

static_assert(detail::rowsFollowMnemonics(), "one row per mnemonic, in the order of Mnemonic");

} // namespace vo808::ucom43
