#include "engine/circuit/NetlistPartition.h"

#include "engine/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace vo808::circuit;

std::string partitionErrorOf(const std::string& text)
{
    try
    {
        partitionNetlist(text);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "";
}

const char* const twoStage = R"(* two-stage example
.param rl=10k
.model npn1 NPN(IS=1e-14 BF=100)
VCC vcc 0 15
VIN in 0 input in
R1 in a 10k
C1 a 0 1u
Q1 c a 0 npn1
R2 vcc c {rl}
R3 c b 47k
C2 b 0 10n
R4 b out 1k
.control level 0.8
.output out out
.part front in=b R1 C1
+ Q1 R2 R3
.part back in=c sleep R3 C2 R4
)";

TEST(PartitionNetlist, TwoStageExample)
{
    const std::vector<NetlistPart> parts = partitionNetlist(twoStage);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "front");
    EXPECT_FALSE(parts[0].sleep);
    EXPECT_EQ(parts[0].text, R"(* partition front
.param rl=10k
.model npn1 NPN(IS=1e-14 BF=100)
VCC vcc 0 15
VIN in 0 input in
R1 in a 10k
C1 a 0 1u
Q1 c a 0 npn1
R2 vcc c {rl}
R3 c b 47k
.control level 0.8
Vpart_b b 0 input @b
.output @c c
)");
    EXPECT_EQ(parts[1].name, "back");
    EXPECT_TRUE(parts[1].sleep);
    EXPECT_EQ(parts[1].text, R"(* partition back
.param rl=10k
.model npn1 NPN(IS=1e-14 BF=100)
R3 c b 47k
C2 b 0 10n
R4 b out 1k
.control level 0.8
.output out out
Vpart_c c 0 input @c
.output @b b
)");

    // Every part text reads as a netlist of its own, linked through "@" names.
    const Netlist front = parseNetlist(parts[0].text, {});
    const Netlist back = parseNetlist(parts[1].text, {});
    EXPECT_EQ(front.findInput("@b"), 1);
    EXPECT_GE(front.findOutput("@c"), 0);
    EXPECT_EQ(back.findInput("@c"), 0);
    EXPECT_GE(back.findOutput("@b"), 0);
}

TEST(PartitionNetlist, WithoutPartsGivesNothing)
{
    // Not even tested for cover: elements no part could list are fine.
    EXPECT_TRUE(partitionNetlist("R1 a b 1k\nC1 b 0 1u\n").empty());
    EXPECT_TRUE(partitionNetlist("").empty());
}

TEST(PartitionNetlist, DeclarationForms)
{
    // Upper-case keywords and names; an empty in= and doubled commas add nothing;
    // an element listed twice is written once.
    const auto parts = partitionNetlist("R1 A B 1k\nR2 b c 1k\n.PART One IN=a,,b IN= R1 r1 SLEEP\n.part two r2\n");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "one");
    EXPECT_TRUE(parts[0].sleep);
    EXPECT_EQ(parts[0].text, "* partition one\nR1 A B 1k\nVpart_a a 0 input @a\nVpart_b b 0 input @b\n");
    EXPECT_EQ(parts[1].text, "* partition two\nR2 b c 1k\n.output @b b\n");

    // A part with only inputs: no element lines, grounded outputs only.
    const auto empty = partitionNetlist(".param x=1\n.output g 0\n.output o a\n.part p in=a,a\n");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].text, "* partition p\n.param x=1\n.output g 0\nVpart_a a 0 input @a\nVpart_a a 0 input @a\n");
}

TEST(PartitionNetlist, SourcesReachEveryPartThatOwnsTheirNodes)
{
    const auto parts = partitionNetlist("VCC vcc 0 15\nVG 0 gnd 1\nR1 vcc a 1k\nR2 a b 1k\nR3 vcc c 1k\n"
                                        ".part p1 VCC R1\n.part p2 in=a R2\n.part p3 R3\n");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, "* partition p1\nVCC vcc 0 15\nR1 vcc a 1k\n.output @a a\n");
    EXPECT_EQ(parts[1].text, "* partition p2\nR2 a b 1k\nVpart_a a 0 input @a\n");
    // A source listed by another part still reaches a part that uses its node.
    EXPECT_EQ(parts[2].text, "* partition p3\nVCC vcc 0 15\nR3 vcc c 1k\n");
}

TEST(PartitionNetlist, SharedInputsAndOutputOrder)
{
    // Node x is read by two parts: the owner writes one output line for it; the
    // output lines follow the other parts' input lists in declaration order.
    const auto parts = partitionNetlist("R1 x y 1k\nR2 x 0 1k\nR3 y 0 1k\n"
                                        ".part own R1\n.part a in=y,x R2 R3\n.part b in=x R2\n");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, "* partition own\nR1 x y 1k\n.output @y y\n.output @x x\n");
    EXPECT_EQ(parts[2].text, "* partition b\nR2 x 0 1k\nVpart_x x 0 input @x\n");
}

TEST(PartitionNetlist, LinesAreCopiedAsWritten)
{
    const auto parts = partitionNetlist("* header\n  R1   A  b 1k ; load\n* between\n+ extra\nR2 b 0 1k\n"
                                        ".output o gnd\n.part p r1 R2\n");
    ASSERT_EQ(parts.size(), 1u);
    // The continuation joins with one blank; "gnd" is no ground for .output lines.
    EXPECT_EQ(parts[0].text, "* partition p\nR1   A  b 1k   extra\nR2 b 0 1k\n");

    // Two element lines of one name: both written; the node set follows the later one.
    const auto twice = partitionNetlist("R1 a b 1k\nR1 c d 1k\n.output oc c\n.output oa a\n.part p R1\n");
    EXPECT_EQ(twice[0].text, "* partition p\nR1 a b 1k\nR1 c d 1k\n.output oc c\n");
}

TEST(PartitionNetlist, ErrorMessages)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"R1 a b 1k\n  .PART Alone ; comment\n", "bad .part: .PART Alone "},
        {"R1 a b 1k\nC1 b 0 1u\n.part p R1\n", "element c1 is in no .part"},
        {"R1 a b 1k\n.part p R1 R9\n", ".part p: no element r9"},
        {"+ R1 a b 1k\n.part p r1\n", "element + is in no .part"},
        // Declarations are checked before cover, cover before the listed names.
        {"C1 a 0 1u\n.part p R9\n.part q\n", "bad .part: .part q"},
        {"C1 a 0 1u\n.part p R9\n", "element c1 is in no .part"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(partitionErrorOf(c.text), c.message) << c.text;
}

// Every part repeats the netlist's directives, so dividing costs the parts times
// the text: a netlist divides into at most 64 parts, whose texts hold at most
// 64 MiB together.
TEST(PartitionNetlist, RefusesMorePartsOrTextThanItsBounds)
{
    // parts resistors in a chain, one part each, after the directives given.
    const auto chain = [](int parts, const std::string& directives) {
        std::string text = directives;
        for (int k = 0; k < parts; ++k)
            text += ".part p" + std::to_string(k) + " r" + std::to_string(k) + "\nR" + std::to_string(k) + " n"
                    + std::to_string(k) + " n" + std::to_string(k + 1) + " 1k\n";
        return text;
    };
    std::string controls; // a little over 1 MiB of directives, which 64 parts repeat
    for (int k = 0; controls.size() <= std::size_t{1} << 20; ++k)
        controls += ".control c" + std::to_string(k) + " 0.5\n";

    EXPECT_EQ(partitionNetlist(chain(64, "")).size(), 64u);
    EXPECT_EQ(partitionErrorOf(chain(65, "")), "more than 64 .part lines (a netlist divides into at most 64 parts)");
    EXPECT_EQ(partitionNetlist(chain(60, controls)).size(), 60u);
    EXPECT_EQ(partitionErrorOf(chain(64, controls)), "the parts' texts would be larger than 64 MiB");
}

} // namespace
