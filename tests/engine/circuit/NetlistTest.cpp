#include "engine/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vo808::circuit;

Netlist parse(const std::string& text, const std::map<std::string, double>& overrides = {})
{
    return parseNetlist(text, overrides);
}

// The message parseNetlist throws for a text, or "" when it reads.
std::string errorOf(const std::string& text, const std::map<std::string, double>& overrides = {})
{
    try
    {
        parseNetlist(text, overrides);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "";
}

//==============================================================================
TEST(NetlistLookups, GroundAndCaseFolding)
{
    Netlist netlist;
    EXPECT_EQ(netlist.nodes, std::vector<std::string>{"0"});
    for (const char* ground : {"0", "gnd", "GND", "Gnd"})
    {
        EXPECT_EQ(netlist.findNode(ground), 0) << ground;
        EXPECT_EQ(netlist.addNode(ground), 0) << ground;
    }
    EXPECT_EQ(netlist.findNode("out"), -1);
    EXPECT_EQ(netlist.findInput("x"), -1);
    EXPECT_EQ(netlist.findControl("x"), -1);
    EXPECT_EQ(netlist.findOutput("x"), -1);

    EXPECT_EQ(netlist.addNode("OUT"), 1);
    EXPECT_EQ(netlist.addNode("out"), 1);
    EXPECT_EQ(netlist.addNode("00"), 2); // only "0" and "gnd" are ground
    EXPECT_EQ(netlist.nodes, (std::vector<std::string>{"0", "out", "00"}));

    EXPECT_EQ(netlist.addControl("Decay"), 0);
    EXPECT_EQ(netlist.addControl("DECAY"), 0);
    EXPECT_EQ(netlist.controls, std::vector<std::string>{"decay"});
    EXPECT_EQ(netlist.controlDefaults, std::vector<double>{0.5});
    EXPECT_EQ(netlist.addInput("Trig"), 0);
    EXPECT_EQ(netlist.findInput("TRIG"), 0);
}

TEST(NetlistLookups, FirstOfRepeatedOutputsWins)
{
    const Netlist netlist = parse("R1 a b 1k\n.output res a\n.output RES b\n.output diff a b\n");
    ASSERT_EQ(netlist.outputs.size(), 3u);
    EXPECT_EQ(netlist.findOutput("Res"), 0);
    EXPECT_EQ(netlist.outputs[0].refNode, 0);
    EXPECT_EQ(netlist.outputs[2].node, netlist.findNode("a"));
    EXPECT_EQ(netlist.outputs[2].refNode, netlist.findNode("b"));
}

// Finding or adding a name goes through an index of the names; it must answer as
// a search along the list would, whatever happened to the list since: names
// appended by assembly, a copy, an assignment, a list cut short.
TEST(NetlistLookups, AddingAnswersAsASearchAlongTheNamesWould)
{
    Netlist netlist;
    EXPECT_EQ(netlist.addNode("a"), 1);
    EXPECT_EQ(netlist.addNode("B"), 2);

    Netlist copy = netlist;
    EXPECT_EQ(copy.addNode("A"), 1);
    copy.nodes.push_back("c"); // as assembly appends its internal nodes
    copy.nodes.push_back("a"); // a repeated name: the first one still answers
    EXPECT_EQ(copy.addNode("C"), 3);
    EXPECT_EQ(copy.addNode("a"), 1);
    EXPECT_EQ(copy.addNode("d"), 5);
    EXPECT_EQ(netlist.addNode("d"), 3); // the original goes its own way

    netlist = copy;
    EXPECT_EQ(netlist.addNode("d"), 5);
    netlist.nodes.resize(2);
    EXPECT_EQ(netlist.addNode("b"), 2);
    EXPECT_EQ(netlist.nodes, (std::vector<std::string>{"0", "a", "b"}));

    Netlist moved = std::move(copy);
    EXPECT_EQ(moved.addNode("c"), 3);
    EXPECT_EQ(moved.addNode("e"), 6);

    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(moved.addInput(k == 1 ? "TRIG" : "trig"), 0);
        EXPECT_EQ(moved.addControl(k == 2 ? "Decay" : "decay"), 0);
    }
    moved.inputs.push_back("gate");
    EXPECT_EQ(moved.addInput("Gate"), 1);
    EXPECT_EQ(moved.addInput("accent"), 2);
    EXPECT_EQ(moved.addControl("tone"), 1);
    EXPECT_EQ(moved.controlDefaults, (std::vector<double>{0.5, 0.5}));
}

//==============================================================================
TEST(ParseNumber, SuffixesAndForms)
{
    struct Case
    {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"4.7k", 4700},     {"1MEG", 1e6},     {"1M", 0.001},  // M is milli, MEG mega
        {"10mil", 2.54e-4}, {"2.2uF", 2.2e-6}, {"1me", 0.001}, // "me" is too short for meg
        {"1.5V", 1.5},      {"3 k", 3},        {"1e3k", 1e6},  // only the character right after counts
        {"-2m", -0.002},    {"22pF", 22e-12},  {"4.7kohm", 4700}, {"1f", 1e-15}, {"1n", 1e-9}, {"1g", 1e9},
        {"1t", 1e12},       {"0x10", 16},      {"  7", 7},        {"+5", 5},     {"5x", 5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(parseNumber(c.text), c.value) << c.text;
}

TEST(ParseNumber, RejectsWhatIsNoFiniteNumber)
{
    // Infinities and NaNs are refused like any other bad number: a circuit cannot use them.
    for (const char* text : {"abc", "", "1e400", "k", "inf", "-Infinity", "nan", "NaN(1)", "1e300t", "."})
    {
        try
        {
            parseNumber(text);
            ADD_FAILURE() << "accepted " << text;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ(std::string(error.what()), std::string("not a number: ") + text);
        }
    }
}

TEST(ParseNumber, IgnoresTheProcessLocale)
{
    // A host may run with a comma decimal separator; netlists still use the point.
    const char* wanted[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    bool commaLocale = false;
    for (const char* name : wanted)
        if (std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",")
        {
            commaLocale = true;
            break;
        }
    EXPECT_DOUBLE_EQ(parseNumber("4.7k"), 4700);
    EXPECT_EQ(formatParameterValue(2.2e-9), "2.2e-09");
    EXPECT_DOUBLE_EQ(parse(".param r=4.7k\nR1 a b {r}\n").elements[0].value, 4700);
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (!commaLocale)
        GTEST_SKIP() << "no comma locale installed to test against";
}

TEST(TokenizeNetlistLine, Separators)
{
    using Fields = std::vector<std::string>;
    EXPECT_EQ(tokenizeNetlistLine("SMIX out 0 !plug 22k 100k"), (Fields{"SMIX", "out", "0", "!plug", "22k", "100k"}));
    EXPECT_EQ(tokenizeNetlistLine(".model QX NPN(IS=1e-14, BF=200)"),
              (Fields{".model", "QX", "NPN", "IS=1e-14", "BF=200"}));
    EXPECT_EQ(tokenizeNetlistLine("in=a,b vg={cmpvg}"), (Fields{"in=a", "b", "vg={cmpvg}"}));
    EXPECT_EQ(tokenizeNetlistLine("R1\ta\t\tb 1k\r"), (Fields{"R1", "a", "b", "1k"}));
    EXPECT_TRUE(tokenizeNetlistLine("( , )").empty());
    EXPECT_TRUE(tokenizeNetlistLine("").empty());
}

TEST(FormatParameterValue, PrintsTwelveSignificantDigits)
{
    EXPECT_EQ(formatParameterValue(3e6), "3000000");
    EXPECT_EQ(formatParameterValue(1e12), "1e+12");
    EXPECT_EQ(formatParameterValue(2.2e-9), "2.2e-09");
    EXPECT_EQ(formatParameterValue(0.1 + 0.2), "0.3");
    EXPECT_EQ(formatParameterValue(-4700), "-4700");
    EXPECT_DOUBLE_EQ(parseNumber(formatParameterValue(1e12)), 1e12);
}

//==============================================================================
TEST(ParseNetlist, EmptyAndCommentOnlyTexts)
{
    for (const char* text : {"", "* only a comment\n\n   \n; and another", "\n\n"})
    {
        const Netlist netlist = parse(text);
        EXPECT_EQ(netlist.nodes, std::vector<std::string>{"0"});
        EXPECT_TRUE(netlist.elements.empty());
        EXPECT_TRUE(netlist.models.empty());
        EXPECT_TRUE(netlist.inputs.empty() && netlist.controls.empty() && netlist.outputs.empty());
    }
}

TEST(ParseNetlist, LogicalLines)
{
    const Netlist commented = parse("R1 a b 1k ; load\n* R9 x y 1k ; still a comment\n   * note\n   R2 b 0 2k\n");
    ASSERT_EQ(commented.elements.size(), 2u);
    EXPECT_EQ(commented.elements[0].value, 1000);
    EXPECT_EQ(commented.elements[1].name, "r2");

    // Continuations skip comment and blank lines between them.
    const Netlist continued = parse(".param a=1\n* comment\n\n+ b=2\nR1 x 0 {a}\nR2 x 0 {b}\n");
    EXPECT_EQ(continued.elements[0].value, 1);
    EXPECT_EQ(continued.elements[1].value, 2);

    EXPECT_EQ(errorOf("+ R1 a b 1k\n"), "unknown element: + R1 a b 1k");

    // CR LF line ends read the same as LF alone.
    const Netlist crlf = parse("R1 A B 1k\r\n.output o a\r\n");
    const Netlist lf = parse("R1 A B 1k\n.output o a\n");
    EXPECT_EQ(crlf.nodes, lf.nodes);
    EXPECT_EQ(crlf.outputs.size(), lf.outputs.size());

    EXPECT_TRUE(parse("( , )\n").elements.empty());
}

TEST(ParseNetlist, Parameters)
{
    const Netlist netlist = parse(".PARAM RL=4.7K\nR1 A B {rl}\n");
    ASSERT_EQ(netlist.elements.size(), 1u);
    EXPECT_EQ(netlist.elements[0].value, 4700);
    EXPECT_EQ(netlist.nodes, (std::vector<std::string>{"0", "a", "b"}));

    // Use before definition; the later .param wins; an override beats both and may
    // define a name no .param line has.
    const std::string text = "R1 a 0 {x}\n.param x=1\n.param x=2\nR2 a 0 {y}\n";
    EXPECT_EQ(parse(text + ".param y=1\n").elements[0].value, 2);
    const Netlist overridden = parse(text, {{"X", 5}, {"y", 7}});
    EXPECT_EQ(overridden.elements[0].value, 5);
    EXPECT_EQ(overridden.elements[1].value, 7);

    EXPECT_TRUE(parse(".param\n").elements.empty());

    // A parameter may name a node: 0 is ground, 2 a node called "2".
    EXPECT_EQ(parse(".param n=0\nC1 {n} 0 1u\n").elements[0].nodes, (std::vector<int>{0, 0}));
    const Netlist named = parse(".param n=2\nC1 {n} 0 1u\n");
    EXPECT_EQ(named.nodes[static_cast<std::size_t>(named.elements[0].nodes[0])], "2");

    // Substituted texts read back to the same values.
    const Netlist formatted = parse("C1 a 0 {c}\nR1 a 0 {r}\n", {{"c", 2.2e-9}, {"r", 1e12}});
    EXPECT_EQ(formatted.elements[0].value, 2.2e-9);
    EXPECT_EQ(formatted.elements[1].value, 1e12);
}

TEST(ParseNetlist, EndDoesNotStopReading)
{
    EXPECT_EQ(parse("R1 a 0 1k\n.END\nR2 a 0 1k\n").elements.size(), 2u);
}

TEST(ParseNetlist, Models)
{
    const Netlist defaults = parse(".model QX NPN\n");
    const Model& qx = defaults.models.at("qx");
    EXPECT_EQ(qx.kind, Npn);
    EXPECT_EQ(qx.bf, 100);
    EXPECT_EQ(qx.is, 1e-14);
    EXPECT_EQ(qx.gm, 1);
    EXPECT_EQ(qx.vcm, 1e9);

    const Model pnp = parse(".model qx pnp(BF=200, VA=90)\n").models.at("qx");
    EXPECT_EQ(pnp.kind, Pnp);
    EXPECT_EQ(pnp.bf, 200);
    EXPECT_EQ(pnp.vaf, 90);

    // A second .model of one name replaces the first whole.
    const Model replaced = parse(".model QX NPN(BF=300)\n.model QX NPN(IS=2e-14)\n").models.at("qx");
    EXPECT_EQ(replaced.bf, 100);
    EXPECT_EQ(replaced.is, 2e-14);

    // Every key of a .model line reaches its member.
    const Model all = parse(".model m njf(is=1 n=2 rs=3 bf=4 br=5 nf=6 nr=7 vaf=8 ise=9 ne=10 isc=11 nc=12 vto=13 "
                            "beta=14 lambda=15 foo=16)\n")
                          .models.at("m");
    EXPECT_EQ(all.kind, Njf);
    const double got[] = {all.is,  all.n,  all.rs,  all.bf, all.br,  all.nf,   all.nr,    all.vaf,
                          all.ise, all.ne, all.isc, all.nc, all.vto, all.beta, all.lambda};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(got[i], i + 1) << "member " << i;
    EXPECT_EQ(parse(".model d1 D\n").models.at("d1").kind, Diode);
    EXPECT_EQ(parse(".model j1 PJF\n").models.at("j1").kind, Pjf);

    // A model may follow the card that uses it.
    EXPECT_EQ(parse("Q1 c b e qlate\n.model QLATE npn\n").elements[0].model, "qlate");
}

TEST(ParseNetlist, ControlsInputsOutputs)
{
    for (const char* text : {".control tone 0.3\nP5 k l l 10k tone\n", "P5 k l l 10k tone\n.control tone 0.3\n"})
    {
        const Netlist netlist = parse(text);
        ASSERT_EQ(netlist.controls, std::vector<std::string>{"tone"});
        EXPECT_EQ(netlist.controlDefaults[0], 0.3);
    }
    EXPECT_EQ(parse("P5 k l l 10k tone\n").controlDefaults[0], 0.5);

    const Netlist inputs = parse(".input nz\nVNZ nz 0 input nz\n");
    EXPECT_EQ(inputs.inputs, std::vector<std::string>{"nz"});
    EXPECT_EQ(inputs.elements[0].input, 0);

    const Netlist outputs = parse(".output res w\n.output diff a b\n");
    EXPECT_EQ(outputs.nodes, (std::vector<std::string>{"0", "w", "a", "b"}));
}

TEST(ParseNetlist, ErrorMessages)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {".param x\n", "bad .param: .param x"},
        {".param x=\n", "not a number: "},
        {".param a=1 b={a}\n", "not a number: {a}"}, // values are plain numbers, never references
        {".param gbw=3e6\nX1 a b c opamp {gbw} 1e5 {none}\n", "no parameter none: X1 a b c opamp 3000000 1e5 {none}"},
        {"R1 a b {r\n", "unclosed {: R1 a b {r"},
        {".param r=1\nR1 a {r} {r\n", "unclosed {: R1 a 1 {r"},
        {"R1 a b {a{b}}\n", "no parameter a{b: R1 a b {a{b}}"},
        {".ends\n", "unknown directive: .ends"},
        {".\n", "unknown directive: ."},
        {".model QX\n", "too few fields: .model QX"},
        {".model QX BJT\n", "unknown model type: .model QX BJT"},
        {".model QX NPN(BF 200)\n", "bad model parameter: .model QX NPN(BF 200)"},
        {".model QX NPN(BF=x)\n", "not a number: x"},
        {".input\n", "too few fields: .input"},
        {".output a\n", "too few fields: .output a"},
        {".control tone\n", "too few fields: .control tone"},
        {".control tone high\n", "not a number: high"},
        {"K1 a b 1\n", "unknown element: K1 a b 1"},
        {"1R a b 1\n", "unknown element: 1R a b 1"},
        {"Q1 c b e QMISSING\n", "no model qmissing for q1"},
        {"D1 a k dx\nQ1 c b e qx\n", "no model dx for d1"},
        // An earlier pass's fault wins over a later pass's, wherever the lines stand.
        {"K1 a b 1\n.param x\n", "bad .param: .param x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

// The reader takes each name in constant time: a ladder of 200,000 nodes reads in
// well under a second (a search along the node list for each name took minutes),
// every node numbered in the order it first appears. bench_engine_circuit's
// readLadder measures the reader's growth up to a million nodes.
TEST(ParseNetlist, ALadderOfTwoHundredThousandNodesReads)
{
    constexpr int count = 200000;
    std::string text = "V1 n0 0 input in\n";
    for (int k = 0; k < count; ++k)
        text += "R" + std::to_string(k) + " n" + std::to_string(k) + " N" + std::to_string(k + 1) + " 1k\n";
    text += ".output out n" + std::to_string(count) + "\n";

    const Netlist netlist = parse(text);
    ASSERT_EQ(netlist.nodes.size(), std::size_t{count} + 2);
    ASSERT_EQ(netlist.elements.size(), std::size_t{count} + 1);
    for (const int k : {0, 1, 99999, count - 1})
    {
        const Element& resistor = netlist.elements[static_cast<std::size_t>(k) + 1];
        EXPECT_EQ(resistor.nodes, (std::vector<std::int32_t>{k + 1, k + 2})) << k;
        EXPECT_EQ(netlist.nodes[static_cast<std::size_t>(k) + 2], "n" + std::to_string(k + 1)) << k;
    }
    EXPECT_EQ(netlist.outputs.at(0).node, count + 1);
}

TEST(ParseNetlist, QuotesTheLineWithTrailingWhiteSpace)
{
    EXPECT_EQ(errorOf("K1 a b 1\r\n"), "unknown element: K1 a b 1\r");
    EXPECT_EQ(errorOf(".param x\n+ y\n"), "bad .param: .param x  y"); // the blank plus the rest after "+"
}

} // namespace
