// The instruction table is the one statement of what each opcode is, how long
// it is and how many cycles it takes; the core's decoder and the assembler read
// it. That the core's switch has a case for every row is checked as it builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "machine/ucom43/Instructions.h"

namespace vo808::ucom43 {
namespace {

bool isUnused(int opcode)
{
    return std::find(std::begin(unusedOpcodes), std::end(unusedOpcodes), opcode) != std::end(unusedOpcodes);
}

TEST(InstructionTable, EveryOpcodeIsOneRowOrListedAsUnused)
{
    for (int opcode = 0; opcode < 256; ++opcode)
    {
        const auto rows = std::count_if(std::begin(instructions), std::end(instructions),
                                        [&](const Instruction& row) { return row.covers(opcode); });
        EXPECT_EQ(rows, isUnused(opcode) ? 0 : 1) << "opcode 0x" << std::hex << opcode;
    }
    for (int opcode : unusedOpcodes)
        EXPECT_EQ(decode(opcode).mnemonic, Mnemonic::Nop) << "unused opcode 0x" << std::hex << opcode;
}

// The opcode bits a row leaves free and its length are what its operand needs:
// a mask that is one bit off would still tile the 256 opcodes, but hand the
// assembler and the core the wrong operand.
TEST(InstructionTable, EachRowLeavesFreeTheBitsItsOperandTakes)
{
    struct Shape
    {
        Operand operand;
        int freeBits;
        int bytes;
    };
    constexpr Shape shapes[] = {
        {Operand::None, 0x00, 1},   {Operand::Byte, 0x00, 2}, {Operand::Nibble, 0x0F, 1},   {Operand::Bit, 0x03, 1},
        {Operand::DphXor, 0x03, 1}, {Operand::Far, 0x07, 2},  {Operand::ZeroPage, 0x0F, 1}, {Operand::Page, 0x3F, 1},
    };
    for (const Instruction& row : instructions)
    {
        SCOPED_TRACE(row.name);
        const auto shape = std::find_if(std::begin(shapes), std::end(shapes),
                                        [&](const Shape& s) { return s.operand == row.operand; });
        ASSERT_NE(shape, std::end(shapes));
        EXPECT_EQ(~row.mask & 0xFF, shape->freeBits);
        EXPECT_EQ(row.match & ~row.mask, 0);
        EXPECT_EQ(int(row.bytes), shape->bytes);
    }
}

} // namespace
} // namespace vo808::ucom43
