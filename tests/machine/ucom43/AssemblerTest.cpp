#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "machine/ucom43/Instructions.h"
#include "tests/support/Assembler.h"

namespace testkit {
namespace {

TEST(Assembler, EncodesOperandFormsAndLabels)
{
    const Assembly a = assemble(R"(
        ORG 0x10
start:  LI 5            ; comment
        LDI 0xD5
        tab 2
        XM 3
        LM
        JMP far
        CAL 0x123
        CZP 0x3C
near:   JCP start+1
        DB 1, 0x1C, 0b101
        ORG 0x300
far:    RT
    )");
    const std::vector<uint8_t> expected = {0x95, 0x15, 0xD5, 0x26, 0x2B, 0x38, 0xA3, 0x00,
                                           0xA9, 0x23, 0xBF, 0xD1, 0x01, 0x1C, 0x05};
    ASSERT_EQ(a.bytes.size(), 0x301u);
    EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin() + 0x10, a.bytes.begin() + 0x10 + expected.size()), expected);
    EXPECT_EQ(a.bytes[0x300], 0x48);
    EXPECT_EQ(a.at("start"), 0x10);
    EXPECT_EQ(a.at("near"), 0x1B);
    EXPECT_EQ(a.at("far"), 0x300);
}

// Every row of the CPU's instruction table, assembled with its largest
// operand, gives as many bytes as the row says, an opcode that decodes back to
// the row, and the operand in every bit the row leaves free.
TEST(Assembler, EncodesEveryInstructionOfTheTable)
{
    using namespace vo808::ucom43;
    const auto largestOperand = [](Operand operand) -> std::string {
        switch (operand)
        {
            case Operand::None: return "";
            case Operand::Byte: return "0xFF";
            case Operand::Nibble: return "15";
            case Operand::Bit:
            case Operand::DphXor: return "3";
            case Operand::Far: return "0x7FF";
            case Operand::ZeroPage: return "0x3C";
            case Operand::Page: return "0x13F";
        }
        return "";
    };
    for (const Instruction& row : instructions)
    {
        const Assembly a = assemble(std::string("ORG 0x100\n") + row.name + " " + largestOperand(row.operand));
        ASSERT_EQ(a.bytes.size(), 0x100u + row.bytes) << row.name;
        EXPECT_EQ(decode(a.bytes[0x100]).mnemonic, row.mnemonic) << row.name;
        EXPECT_EQ(a.bytes[0x100] & ~row.mask & 0xFF, ~row.mask & 0xFF) << row.name << ": the operand's opcode bits";
        if (row.bytes == 2)
        {
            EXPECT_EQ(a.bytes[0x101], 0xFF) << row.name << ": the operand's second byte";
        }
    }
}

TEST(Assembler, JcpFollowsTheWrappedNextAddress)
{
    // At 0x0FF the next instruction is at 0x000, so JCP reaches 0x000-0x03F.
    EXPECT_EQ(assemble("ORG 0xFF\nJCP 0x05").bytes[0xFF], 0xC5);
    EXPECT_THROW(assemble("ORG 0xFF\nJCP 0x105"), std::runtime_error);
    // At 0x03F the next instruction opens the page 0x040-0x07F.
    EXPECT_EQ(assemble("ORG 0x3F\nJCP 0x47").bytes[0x3F], 0xC7);
    EXPECT_THROW(assemble("ORG 0x3F\nJCP 0x07"), std::runtime_error);
}

TEST(Assembler, RejectsBadSource)
{
    for (const char* bad : {"FOO", "LI 16", "TAB 4", "CZP 0x06", "CZP 0x40", "JMP 0x800", "JMP nowhere",
                            "x: NOP\nx: NOP", "NOP\nORG 0\nNOP", "LDI", "LI 1, 2", "CI 0x1G"})
    {
        EXPECT_THROW(assemble(bad), std::runtime_error) << bad;
    }
}

} // namespace
} // namespace testkit
