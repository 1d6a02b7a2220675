#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// A small two-pass assembler for uCOM-43 test programs.
//
// One statement per line: optional "label:" prefixes, then a mnemonic and its
// operands separated by commas; ";" starts a comment. Mnemonics are case
// insensitive, labels are not. Operands are expressions of numbers (decimal,
// 0x.., 0b..) and labels joined by + and -.
//
//   ORG addr          continue assembling at addr (gaps are filled with 0)
//   DB v, v, ...      raw bytes
//   an instruction    any mnemonic of the CPU's instruction table
//                     (machine/ucom43/Instructions.h), with the operand its row names:
//     None            nothing
//     Byte            an 8-bit immediate (STM, LDI, CLI, CI, OCD)
//     Nibble          a 4-bit immediate (LDZ, LI)
//     Bit             the bit number, 0-3
//     DphXor          [h], 0-3 (default 0), XORed into DPH (XM, XMD, LM, XMI)
//     Far             an 11-bit address (JMP, CAL)
//     ZeroPage        one of 0x00, 0x04, ... 0x3C (CZP)
//     Page            an address within the 64-byte page of the next instruction (JCP)
//
// The location counter runs straight on; code meant to wrap inside a 256-byte
// page has to be placed with ORG. Errors throw std::runtime_error naming the
// line.
struct Assembly
{
    std::vector<uint8_t> bytes; // from address 0 to the highest byte written
    std::map<std::string, int> labels;

    int at(const std::string& label) const;
};

Assembly assemble(std::string_view source);

} // namespace testkit
