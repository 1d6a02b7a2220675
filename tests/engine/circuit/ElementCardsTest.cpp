/*
 * Checks how netlist text becomes elements, models, inputs and controls, and which node names a
 * tokenized line yields. Most tests parse a short netlist with an empty second argument and read
 * the resulting `Netlist` directly, so the order of its elements and the numbering of its nodes
 * are part of what is pinned. The helpers turn elements and node indices back into names, or a
 * thrown error into its message. Expected names are in lower case whatever the case of the text,
 * and a `#` marks names that the parser makes up itself.
 */
#include "engine/circuit/Netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using namespace vo808::circuit;

// Returns an empty string when parsing succeeds, so a card that is wrongly accepted fails the
// comparison with its expected message. An exception that is not a `std::runtime_error` passes
// through and fails the test by itself.
std::string errorOf(const std::string& text)
{
    try
    {
        parseNetlist(text, {});
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "";
}

// Keeps the order of the element list, so comparisons also pin where helper elements stand
// relative to their parent.
std::vector<std::string> namesOf(const Netlist& netlist)
{
    std::vector<std::string> names;
    for (const Element& element : netlist.elements)
        names.push_back(element.name);
    return names;
}

// Element nodes are indices into `netlist.nodes`, so the element must come from the same netlist
// that is passed in.
std::vector<std::string> nodeNames(const Netlist& netlist, const Element& element)
{
    std::vector<std::string> names;
    for (const int node : element.nodes)
        names.push_back(netlist.nodes[static_cast<std::size_t>(node)]);
    return names;
}

using Names = std::vector<std::string>;

//==============================================================================
TEST(ElementCards, ResistorsAndCapacitors)
{
    // The surplus fields `5 foo` are accepted and leave no trace in the element.
    const Netlist plain = parseNetlist("R7 in out 4.7k 5 foo\n", {});
    ASSERT_EQ(plain.elements.size(), 1u);
    const Element& r = plain.elements[0];
    EXPECT_EQ(r.type, 'R');
    EXPECT_EQ(r.name, "r7");
    EXPECT_EQ(nodeNames(plain, r), (Names{"in", "out"}));
    EXPECT_EQ(r.value, 4700);
    EXPECT_EQ(r.model, "");
    // -1 means that no input or control is attached; 0 is already a valid index.
    EXPECT_EQ(r.input, -1);
    EXPECT_EQ(r.control, -1);

    const Netlist leak = parseNetlist("C1 a 0 1u LEAK=1MEG\n", {});
    // The leak resistor is placed before its capacitor, so the capacitor is not element 0 once an
    // option adds records.
    EXPECT_EQ(namesOf(leak), (Names{"rc1#leak", "c1"}));
    EXPECT_EQ(leak.elements[0].value, 1e6);
    EXPECT_EQ(leak.elements[0].nodes, leak.elements[1].nodes);

    // A bare `leak`, a zero and a negative value each add no branch and raise no error, unlike an
    // unknown option such as `esr=1`.
    for (const char* noBranch : {"C1 a 0 1u leak\n", "C1 a 0 1u leak=0\n", "C1 a 0 1u da=-1\n"})
        EXPECT_EQ(namesOf(parseNetlist(noBranch, {})), Names{"c1"}) << noBranch;

    // An option given twice adds its records twice.
    EXPECT_EQ(namesOf(parseNetlist("C1 a 0 1u leak=1meg leak=2meg\n", {})), (Names{"rc1#leak", "rc1#leak", "c1"}));
}

TEST(ElementCards, CapacitorLeakAndAbsorptionExample)
{
    // `da=0.01` on 10n gives 1e-10 F in total, split over four series RC branches of 2.5e-11 F
    // each. The resistors rise tenfold from 4e8 ohms, so the time constants are 0.01, 0.1, 1 and
    // 10 s: 4e8 * 2.5e-11 = 0.01.
    const Netlist netlist = parseNetlist("C3 x 0 10n leak=100meg da=0.01\n", {});
    EXPECT_EQ(namesOf(netlist), (Names{"rc3#leak", "rc3#da0", "cc3#da0", "rc3#da1", "cc3#da1", "rc3#da2", "cc3#da2",
                                       "rc3#da3", "cc3#da3", "c3"}));
    EXPECT_EQ(netlist.nodes, (Names{"0", "x", "c3#da0", "c3#da1", "c3#da2", "c3#da3"}));

    const Element& leak = netlist.elements[0];
    EXPECT_EQ(leak.type, 'R');
    EXPECT_EQ(nodeNames(netlist, leak), (Names{"x", "0"}));
    EXPECT_DOUBLE_EQ(leak.value, 1e8);

    const double ohms[] = {4e8, 4e9, 4e10, 4e11};
    for (int k = 0; k < 4; ++k)
    {
        // Element 0 is the leak, so branch k has its resistor at 1 + 2k and its capacitor at 2 +
        // 2k; k = 3 gives 7 and 8, and the main capacitor follows at 9.
        const Element& resistor = netlist.elements[static_cast<std::size_t>(1 + 2 * k)];
        const Element& capacitor = netlist.elements[static_cast<std::size_t>(2 + 2 * k)];
        const std::string branch = "c3#da" + std::to_string(k);
        EXPECT_EQ(resistor.type, 'R');
        EXPECT_EQ(nodeNames(netlist, resistor), (Names{"x", branch}));
        EXPECT_NEAR(resistor.value, ohms[k], ohms[k] * 1e-12);
        EXPECT_EQ(capacitor.type, 'C');
        EXPECT_EQ(nodeNames(netlist, capacitor), (Names{branch, "0"}));
        EXPECT_NEAR(capacitor.value, 2.5e-11, 1e-24);
    }
    EXPECT_EQ(netlist.elements.back().value, 1e-8);

    // Without a leak the pairs start at element 0. Here 0.04 * 1e-6 / 4 = 1e-8 F, and 0.01 s /
    // 1e-8 F = 1e6 ohms for the first branch.
    const Netlist da = parseNetlist("C1 a 0 1u da=0.04\n", {});
    ASSERT_EQ(da.elements.size(), 9u);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(da.elements[static_cast<std::size_t>(2 * k)].value, std::pow(10.0, 6 + k), std::pow(10.0, k - 6));
        EXPECT_NEAR(da.elements[static_cast<std::size_t>(2 * k + 1)].value, 1e-8, 1e-22);
    }
}

TEST(ElementCards, SemiconductorsAndControlledSource)
{
    // Models are declared and referenced in different case, and both must meet under the
    // lower-case name.
    const Netlist netlist = parseNetlist(".model npn1 npn\n.model D1N d\n.model jf njf\n"
                                         "Q2 c b e NPN1\nD1 a k d1n\nJ1 d g s JF\nE1 o 0 p m -2\n",
                                         {});
    EXPECT_EQ(nodeNames(netlist, netlist.elements[0]), (Names{"c", "b", "e"}));
    EXPECT_EQ(netlist.elements[0].model, "npn1");
    EXPECT_EQ(nodeNames(netlist, netlist.elements[1]), (Names{"a", "k"}));
    EXPECT_EQ(netlist.elements[1].model, "d1n");
    EXPECT_EQ(netlist.elements[2].model, "jf");
    EXPECT_EQ(nodeNames(netlist, netlist.elements[3]), (Names{"o", "0", "p", "m"}));
    // The gain of a controlled source may be negative, whereas a resistor or capacitor value must
    // be positive.
    EXPECT_EQ(netlist.elements[3].value, -2);
}

TEST(ElementCards, Sources)
{
    const Netlist netlist =
        parseNetlist("V1 a 0 dc 5\nV2 a 0 5\nV3 a 0 INPUT Trig\nI1 a b 1m\nI2 b 0 input trig\n", {});
    EXPECT_EQ(netlist.elements[0].value, 5);
    EXPECT_EQ(netlist.elements[1].value, 5);
    // `Trig` and `trig` are one input, so V3 and I2 share index 0 and the name is listed once. A
    // source driven by an input keeps the value 0.
    EXPECT_EQ(netlist.elements[2].input, 0);
    EXPECT_EQ(netlist.elements[2].value, 0);
    EXPECT_EQ(netlist.inputs, Names{"trig"});
    EXPECT_EQ(netlist.elements[3].type, 'I');
    EXPECT_EQ(netlist.elements[3].value, 0.001);
    EXPECT_EQ(netlist.elements[4].input, 0);
    EXPECT_EQ(netlist.elements[0].input, -1);
}

TEST(ElementCards, PotentiometersAndSwitches)
{
    struct Taper
    {
        const char* card;
        double taper;
    };
    // The taper is 0.5 when it is omitted, `lin` or `B`. A number after `a` is taken as it is, and
    // after `c` it is subtracted from 1, so `C0.15` gives 0.85.
    for (const Taper& t :
         {Taper{"P1 a w b 10k level", 0.5}, Taper{"P1 a w b 10k level lin", 0.5}, Taper{"P1 a w b 10k level B", 0.5},
          Taper{"P1 a w b 10k level a0.15", 0.15}, Taper{"P1 a w b 10k level C0.15", 0.85}})
    {
        const Netlist netlist = parseNetlist(t.card, {});
        EXPECT_DOUBLE_EQ(netlist.elements[0].taper, t.taper) << t.card;
        EXPECT_EQ(netlist.controls, Names{"level"});
        EXPECT_EQ(netlist.controlDefaults, std::vector<double>{0.5});
        EXPECT_EQ(netlist.elements[0].control, 0);
        EXPECT_EQ(netlist.elements[0].value, 10000);
        EXPECT_EQ(nodeNames(netlist, netlist.elements[0]), (Names{"a", "w", "b"}));
    }
    // A negative potentiometer value is accepted and kept with its sign.
    EXPECT_EQ(parseNetlist("P1 a w b -10k level\n", {}).elements[0].value, -10000);

    // The `!` belongs to the switch and not to the control: `!plug` and `PLUG` share control 0,
    // and only SMIX is inverted. Controls are numbered by first use. S1 shows both resistances at
    // their defaults, S2 only the on resistance given.
    const Netlist sw = parseNetlist("SMIX out 0 !plug 22k 100k\nS1 a b sw\nS2 a b PLUG 5\n", {});
    EXPECT_TRUE(sw.elements[0].inverted);
    EXPECT_EQ(sw.elements[0].control, 0);
    EXPECT_EQ(sw.elements[0].onResistance, 22000);
    EXPECT_EQ(sw.elements[0].offResistance, 100000);
    EXPECT_FALSE(sw.elements[1].inverted);
    EXPECT_EQ(sw.elements[1].onResistance, 0.1);
    EXPECT_EQ(sw.elements[1].offResistance, 1e9);
    EXPECT_EQ(sw.elements[2].control, 0);
    EXPECT_EQ(sw.elements[2].onResistance, 5);
    EXPECT_EQ(sw.controls, (Names{"plug", "sw"}));
}

TEST(ElementCards, BehaviouralElements)
{
    const Netlist ota = parseNetlist("B1 a b c d e OTA\n", {});
    EXPECT_EQ(ota.elements[0].nodes.size(), 5u);
    // A `B` card creates its own model, stored under `#` plus the element name, so two such
    // elements don't share parameters.
    EXPECT_EQ(ota.elements[0].model, "#b1");
    EXPECT_EQ(ota.models.at("#b1").kind, Ota);
    EXPECT_EQ(ota.models.at("#b1").is, 5e-16);

    const Netlist withParameters =
        parseNetlist("B5 a b c d e ota rs=450 is=1 gm=2 vg=3 vcm=4 vos=5 vsat=6 isink=7 rs=8\n", {});
    const Model& m = withParameters.models.at("#b5");
    EXPECT_EQ(m.rs, 8); // the later key wins
    EXPECT_EQ(m.is, 1);
    EXPECT_EQ(m.gm, 2);
    EXPECT_EQ(m.vg, 3);
    EXPECT_EQ(m.vcm, 4);
    EXPECT_EQ(m.vos, 5);
    EXPECT_EQ(m.vsat, 6);
    EXPECT_EQ(m.isink, 7);
    // No `bf` was given, so this is the default that the listed keys leave untouched.
    EXPECT_EQ(m.bf, 100);

    const Netlist comparator = parseNetlist("B6 p m o v comparator vg=2m vos=-1m\n", {});
    EXPECT_EQ(comparator.elements[0].nodes.size(), 4u);
    const Model& c = comparator.models.at("#b6");
    EXPECT_EQ(c.kind, Comparator);
    // The default `is` depends on the kind: 1e-14 for a comparator, 5e-16 for an ota.
    EXPECT_EQ(c.is, 1e-14);
    EXPECT_DOUBLE_EQ(c.vg, 0.002);
    EXPECT_DOUBLE_EQ(c.vos, -0.001);
}

TEST(ElementCards, OpAmpExpansion)
{
    // The fields after `opamp` are gain-bandwidth, gain, output limit and slew rate. Together they
    // expand the card into an input stage, a slew-limited pole and a limited output, joined by the
    // internal nodes `x1#a` and `x1#b`.
    const Netlist full = parseNetlist("X1 p m o opamp 3meg 1e5 13.5 1\n", {});
    EXPECT_EQ(namesOf(full), (Names{"ex1_in", "bx1_slew", "cx1_pole", "bx1_out"}));
    EXPECT_EQ(full.nodes, (Names{"0", "p", "m", "o", "x1#a", "x1#b"}));
    const int a = full.findNode("x1#a");
    const int b = full.findNode("x1#b");

    const Element& in = full.elements[0];
    EXPECT_EQ(in.type, 'E');
    // Nodes are numbered by first appearance after ground, so p, m and o are 1, 2 and 3. The
    // output pair comes first, then the controlling pair.
    EXPECT_EQ(in.nodes, (std::vector<int>{a, 0, 1, 2}));
    EXPECT_EQ(in.value, 1);

    const Element& slew = full.elements[1];
    EXPECT_EQ(slew.type, 'B');
    EXPECT_EQ(slew.nodes, (std::vector<int>{a, b}));
    EXPECT_EQ(slew.value, 1000);
    EXPECT_EQ(slew.model, "#bx1_slew");
    const Model& slewModel = full.models.at("#bx1_slew");
    EXPECT_EQ(slewModel.kind, SlewLimiter);
    // The current limit is the pole capacitor times the slew rate referred back through the gain:
    // 5.305e-6 * (1 * 1e6 / 1e5) = 5.305e-5.
    EXPECT_NEAR(slewModel.is, 5.3052e-5, 1e-9);
    // The reciprocal of the 1000 ohm pole resistance, so below its limit the slew stage has the
    // same conductance as the plain resistor.
    EXPECT_EQ(slewModel.gm, 0.001);

    const Element& pole = full.elements[2];
    EXPECT_EQ(pole.type, 'C');
    EXPECT_EQ(pole.nodes, (std::vector<int>{b, 0}));
    // The capacitor places the pole so that gain times corner frequency equals the gain-bandwidth:
    // 1e5 / (2 pi * 1000 * 5.305e-6) = 3e6.
    EXPECT_DOUBLE_EQ(pole.value, 1e5 / (3e6 * 6.28318530717958 * 1000));
    EXPECT_NEAR(pole.value, 5.305165e-6, 1e-12);

    const Element& out = full.elements[3];
    EXPECT_EQ(out.type, 'B');
    EXPECT_EQ(out.nodes, (std::vector<int>{b, 3}));
    EXPECT_EQ(out.value, 0);
    const Model& outModel = full.models.at("#bx1_out");
    EXPECT_EQ(outModel.kind, OutputLimiter);
    EXPECT_EQ(outModel.gm, 1e5);
    EXPECT_EQ(outModel.vsat, 13.5);

    // With only the gain-bandwidth given, the gain defaults to 1e5, a resistor replaces the slew
    // limiter and a linear source replaces the output limiter.
    const Netlist plain = parseNetlist("X1 p m o opamp 3meg\n", {});
    EXPECT_EQ(namesOf(plain), (Names{"ex1_in", "rx1_pole", "cx1_pole", "ex1_out"}));
    EXPECT_EQ(plain.elements[1].value, 1000);
    EXPECT_EQ(plain.elements[3].nodes, (std::vector<int>{3, 0, plain.findNode("x1#b"), 0}));
    EXPECT_EQ(plain.elements[3].value, 1e5);

    // A slew rate of 0 keeps the plain pole resistor but the output still saturates.
    EXPECT_EQ(namesOf(parseNetlist("X1 a b c opamp 3meg 1e5 13.5 0\n", {})),
              (Names{"ex1_in", "rx1_pole", "cx1_pole", "bx1_out"}));

    // Without a gain-bandwidth nothing is expanded: the card stays a single `X` element with its
    // nodes in card order, and no internal nodes are needed.
    const Netlist ideal = parseNetlist("X1 p m o opamp\n", {});
    ASSERT_EQ(ideal.elements.size(), 1u);
    EXPECT_EQ(ideal.elements[0].type, 'X');
    EXPECT_EQ(ideal.elements[0].nodes, (std::vector<int>{1, 2, 3}));
}

TEST(ElementCards, ErrorMessages)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // Most messages end with the offending card alone, as the two-line case with `esr=1` shows. A
    // bad number is reported by its text only, without the card and without any prefix: `ax`
    // complains about `x`, `IS=x` likewise.
    const Case cases[] = {
        {"R1 a b 0", "value must be positive: R1 a b 0"},
        {"C1 a b -1n", "value must be positive: C1 a b -1n"},
        {"R1 a b", "too few fields: R1 a b"},
        {"C1 a b", "too few fields: C1 a b"},
        {"D1 a b", "too few fields: D1 a b"},
        {"Q1 c b e", "too few fields: Q1 c b e"},
        {"J1 d g s", "too few fields: J1 d g s"},
        {"E1 a b c d", "too few fields: E1 a b c d"},
        {"V1 a 0", "too few fields: V1 a 0"},
        {"I1 a 0", "too few fields: I1 a 0"},
        {"V1 a 0 input", "too few fields: V1 a 0 input"},
        {"V1 a 0 dc", "not a number: dc"},
        {"P1 a w b 10k", "too few fields: P1 a w b 10k"},
        {"S1 a b", "too few fields: S1 a b"},
        {"X1 a b c", "too few fields: X1 a b c"},
        {"R1 a b 1k\nC1 a 0 1u esr=1", "unknown capacitor option esr=1: C1 a 0 1u esr=1"},
        {"C1 a 0 1u leak=x", "not a number: x"},
        {"P1 a w b 10k level log", "unknown taper: P1 a w b 10k level log"},
        {"P1 a w b 10k level ax", "not a number: x"},
        {"B1 a b c d e", "B elements are ota or comparator: B1 a b c d e"},
        {"B1 a b c d e f", "B elements are ota or comparator: B1 a b c d e f"},
        {"B1 a b c d comparator vg", "bad parameter: B1 a b c d comparator vg"},
        {"B1 a b c d comparator foo=1", "unknown parameter foo: B1 a b c d comparator foo=1"},
        {"B1 a b c d e ota IS=x", "not a number: x"},
        {"X1 a b c buffer", "only op-amps (X ... opamp [gbw [gain]]): X1 a b c buffer"},
        {"X1 a b c opamp 3meg 1e5 13.5 fast", "not a number: fast"},
        {"E1 a b c d big", "not a number: big"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(c.text), c.message) << c.text;
}

TEST(NodeFields, CountsByLetter)
{
    struct Case
    {
        const char* line;
        Names nodes;
    };
    // The first letter sets the count, in either case, and names come back in lower case. A line
    // that is too short gives the fields it has, as `V1 a` does, and an unknown letter gives none;
    // neither is an error here.
    const Case cases[] = {
        {"Q1 C B E npn1", {"c", "b", "e"}},
        {"B1 p m o v comparator", {"p", "m", "o", "v"}},
        {"B1 a b c d e ota rs=1", {"a", "b", "c", "d", "e"}},
        {"B1 a b c d e f g COMPARATOR", {"a", "b", "c", "d"}}, // "comparator" anywhere means four
        {"V1 a", {"a"}},
        {"K1 a b", {}},
        {"X1 p m o opamp 3meg", {"p", "m", "o"}},
        {"E1 o 0 p m 2", {"o", "0", "p", "m"}},
        {"P1 a w b 10k level", {"a", "w", "b"}},
        {"c1 A B 1u", {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nodeFields(tokenizeNetlistLine(c.line)), c.nodes) << c.line;
    // An empty token list has no first field to take a letter from, and must still give an empty
    // result.
    EXPECT_TRUE(nodeFields({}).empty());
}

} // namespace
