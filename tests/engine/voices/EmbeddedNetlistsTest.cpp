// Every embedded netlist reads with the models text, every voice netlist splits
// into parts that read, and the names the engine binds to are all there.

#include "engine/circuit/Netlist.h"
#include "engine/circuit/NetlistPartition.h"
#include "engine/voices/Calibration.h"
#include "engine/voices/NetlistRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using vo808::circuit::Element;
using vo808::circuit::Netlist;
using vo808::circuit::parseNetlist;

namespace {

// One expected part of a voice. Parts are compared with partitionNetlist's result by index, so
// their order in a row counts as well as their names.
struct PartFact
{
    std::string name;
    bool sleep;
};

// One row of expectations per registered netlist. The rows are brace-initialised by position, so
// adding or moving a field here means changing the rows of the table in the same way.
struct NetlistFacts
{
    // Finds the text through textOf, which matches it exactly, and labels failures through
    // SCOPED_TRACE.
    std::string key;
    std::vector<std::string> inputs;                          // in V-source order
    std::vector<std::pair<std::string, std::string>> outputs; // name, node
    std::vector<std::pair<std::string, double>> controls;     // .control order, default
    std::vector<std::string> parameters;                      // .param order
    std::vector<PartFact> parts;
    // Logical lines that do not begin with a dot, so directives are left out and an element spread
    // over continuation lines counts once.
    int elementLines;
    // Distinct element names that occur more than once over the .part lines. An element named
    // three times still adds one, not two.
    int elementsInTwoParts;
};

// The expected contents, in the order of the registry. The table is built at the first call and
// then shared by the tests, which only read it. An empty parts list is an expectation too: for
// accent, noise, mtrig, metal and mix, partitionNetlist must return no parts at all.
const std::vector<NetlistFacts>& facts()
{
    static const std::vector<NetlistFacts> table = {
        {"accent", {"mono", "acc"}, {{"trig", "trig"}}, {{"accent", 0.5}}, {}, {}, 19, 0},
        {"noise",
         {"nz"},
         {{"wn", "1"}, {"pn", "pn"}},
         {{"tm4", 0.5}},
         {"r131", "c202a", "c202b", "n200", "n127"},
         {},
         14,
         0},
        {"bd",
         {"trig", "data"},
         {{"out", "out"}, {"res", "w"}},
         {{"plug", 0}, {"tone", 0.5}, {"decay", 0.5}, {"level", 0.8}},
         {"r154", "r177", "r170", "p6"},
         {{"trig", false}, {"res", false}},
         55,
         6},
        {"sd",
         {"trig", "data", "wn"},
         {{"out", "out"}},
         {{"plug", 0}, {"tone", 0.5}, {"snappy", 0.5}, {"level", 0.8}},
         {"c58", "c61", "r191", "r200", "r182", "r194"},
         {{"trig", false}, {"res", false}, {"snap", true}, {"out", false}},
         65,
         8},
        {"lt",
         {"trig", "data", "pn"},
         {{"out", "out"}},
         {{"plug", 0}, {"tuning", 0.5}, {"conga", 0}, {"level", 0.8}},
         {"r213", "c76", "c78", "c77", "r230", "p11"},
         {{"trig", false}, {"res", false}, {"noise", true}, {"out", false}},
         59,
         2},
        {"mt",
         {"trig", "data", "pn"},
         {{"out", "out"}},
         {{"plug", 0}, {"tuning", 0.5}, {"conga", 0}, {"level", 0.8}},
         {"r242", "c90", "c92", "c91", "c89", "r259", "p13"},
         {{"trig", false}, {"res", false}, {"noise", true}, {"out", false}},
         60,
         2},
        {"ht",
         {"trig", "data", "pn"},
         {{"out", "out"}},
         {{"plug", 0}, {"tuning", 0.5}, {"conga", 0}, {"level", 0.8}},
         {"r268", "c103", "c105", "c104", "r286", "p15"},
         {{"trig", false}, {"res", false}, {"noise", true}, {"out", false}},
         59,
         2},
        {"rs",
         {"trig", "data"},
         {{"out", "out"}},
         {{"plug", 0}, {"claves", 0}, {"level", 0.8}},
         {"r298", "r324", "r313", "c117", "c119", "c113", "r305", "r318", "r320", "c118"},
         {{"trig", false}, {"res", false}, {"out", false}},
         76,
         13},
        {"cp",
         {"trig", "data", "wn"},
         {{"out", "out"}},
         {{"plug", 0}, {"offset", 0.5}, {"level", 0.8}},
         {"r106", "r346", "r332", "c140", "c144", "r200cp", "cmpvg", "c128", "c129", "c138"},
         {{"noise", false},
          {"trig", false},
          {"env", false},
          {"exp", false},
          {"vca", true},
          {"ota", true},
          {"out", false}},
         92,
         8},
        {"ma",
         {"trig", "data", "wn"},
         {{"out", "out"}},
         {{"plug", 0}, {"level", 0.8}},
         {"r106"},
         {{"trig", false}, {"noise", false}, {"out", false}},
         45,
         3},
        {"mtrig", {"trig"}, {{"ntrig", "ntrig"}}, {}, {"ntsat"}, {}, 9, 0},
        {"metal", {"o1", "o2", "o3", "o4", "o5", "o6"}, {{"hi", "hi"}, {"lo", "lo"}}, {}, {}, {}, 27, 0},
        {"cb",
         {"ntrig", "data", "o1", "o2"},
         {{"out", "out"}},
         {{"plug", 0}, {"level", 0.8}},
         {"c9", "c34", "r82", "r28", "r29"},
         {{"env", false}, {"vca", false}},
         50,
         2},
        {"cy",
         {"ntrig", "data", "hi", "lo"},
         {{"out", "out"}},
         {{"plug", 0}, {"decay", 0.5}, {"tone", 0.5}, {"level", 0.8}},
         {"p2", "c41", "r93", "c45", "r125", "c37", "c39", "c38", "c40", "r87", "r88"},
         {{"env", false}, {"hi", true}, {"mid", true}, {"lo", true}, {"out", false}},
         106,
         4},
        {"oh",
         {"ntrig", "dataoh", "datach", "hi"},
         {{"oh", "oh"}, {"ch", "ch"}},
         {{"plug_oh", 0}, {"plug_ch", 0}, {"decay", 0.5}, {"levelo", 0.8}, {"levelc", 0.8}},
         {"p3", "r132", "c60", "c62", "r139"},
         {{"gates", false}, {"ohenv", false}, {"chenv", false}, {"oh", true}, {"ch", true}},
         94,
         8},
        {"mix",
         {"bd", "sd", "lt", "mt", "ht", "rs", "cp", "oh", "ch", "cb", "cy", "mute", "trig"},
         {{"out", "out"}, {"lo", "lo"}},
         {{"volume", 0.7},
          {"plug_bd", 0},
          {"plug_sd", 0},
          {"plug_lt", 0},
          {"plug_mt", 0},
          {"plug_ht", 0},
          {"plug_rs", 0},
          {"plug_cp", 0},
          {"plug_cb", 0},
          {"plug_cy", 0},
          {"plug_oh", 0},
          {"plug_ch", 0}},
         {"rtk3", "ctk3"},
         {},
         51,
         0},
    };
    return table;
}

// Puts the models text in front of a netlist or a part so that its model names and shared
// parameters resolve. The newline keeps the last line of the models from running into the first
// line of the netlist.
std::string withModels(std::string_view text)
{
    return std::string(vo808::modelsText()) + "\n" + std::string(text);
}

// The words of the text's lines of one directive (".param", ".control", ...), after
// the directive itself, continuation lines joined.
std::vector<std::vector<std::string>> directiveLines(std::string_view text, const std::string& directive)
{
    std::vector<std::vector<std::string>> found;
    for (const std::string& line : vo808::circuit::logicalNetlistLines(std::string(text)))
    {
        std::vector<std::string> fields = vo808::circuit::tokenizeNetlistLine(line);
        // Only the word from the text is lowered, so callers must pass the directive in lower
        // case. The empty check has to come first because fields[0] needs at least one word. A
        // line with nothing after its directive still adds an empty list.
        if (!fields.empty() && vo808::circuit::toLowerAscii(fields[0]) == directive)
            found.emplace_back(fields.begin() + 1, fields.end());
    }
    return found;
}

// Parameter names in the order written, taken from the text rather than from the parsed netlist. A
// word such as ntsat=12.8 gives ntsat; a word without an equals sign is kept whole, because substr
// then runs to its end.
std::vector<std::string> parameterNames(std::string_view text)
{
    std::vector<std::string> names;
    for (const auto& words : directiveLines(text, ".param"))
        for (const std::string& word : words)
            names.push_back(word.substr(0, word.find('=')));
    return names;
}

int elementLineCount(std::string_view text)
{
    int count = 0;
    // Whatever does not start with a dot counts, even an empty line, whose line[0] is the null
    // character. The totals in the table therefore rest on which lines logicalNetlistLines hands
    // out.
    for (const std::string& line : vo808::circuit::logicalNetlistLines(std::string(text)))
        if (line[0] != '.')
            ++count;
    return count;
}

// An unknown key records a failure and yields an empty text, so the caller carries on and its
// later checks see a netlist without lines. ADD_FAILURE is used because the fatal FAIL only works
// in functions that return void.
std::string_view textOf(const std::string& key)
{
    for (const vo808::NetlistEntry& entry : vo808::netlistRegistry())
        if (entry.key == key)
            return entry.text;
    ADD_FAILURE() << "no netlist " << key;
    return {};
}

// Returns a reference into the netlist, which must outlive it. Calling this on a temporary is fine
// as long as the member is read within the same expression, as the tests do with .value. A missing
// name throws, since there is no element to refer to, and GoogleTest reports the exception as a
// failure of the test.
const Element& element(const Netlist& netlist, const std::string& name)
{
    for (const Element& e : netlist.elements)
        if (e.name == name)
            return e;
    throw std::runtime_error("no element " + name);
}

// Node names in the element's terminal order. The element stores indices into the node list of its
// own netlist, so both arguments must belong together.
std::vector<std::string> nodeNames(const Netlist& netlist, const Element& e)
{
    std::vector<std::string> names;
    for (const int node : e.nodes)
        names.push_back(netlist.nodes[static_cast<std::size_t>(node)]);
    return names;
}

} // namespace

// The tests that loop over the facts would pass over a registered netlist that has no row here.
// This check ties both lists together, in size and order.
TEST(EmbeddedNetlists, FactsCoverTheRegistry)
{
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(facts().size(), vo808::netlistRegistry().size());
    for (std::size_t i = 0; i < facts().size(); ++i)
        EXPECT_EQ(facts()[i].key, vo808::netlistRegistry()[i].key);
}

TEST(EmbeddedNetlists, ModelsTextReadsAlone)
{
    const Netlist models = parseNetlist(std::string(vo808::modelsText()), {});
    for (const char* name : {"2sc945", "2sa733", "2sa1015", "1s2473", "1s188fm", "2sk30ay", "2sk30agr"})
        EXPECT_TRUE(models.models.count(name)) << name;
    EXPECT_EQ(models.models.at("2sc945").kind, vo808::circuit::Npn);
    EXPECT_EQ(models.models.at("2sa733").kind, vo808::circuit::Pnp);
    EXPECT_EQ(models.models.at("2sk30ay").kind, vo808::circuit::Njf);
    EXPECT_DOUBLE_EQ(models.models.at("1s188fm").is, 2e-7);
    // These three belong to the models text. The rows of the table list only a netlist's own
    // parameters, so they do not appear there.
    EXPECT_EQ(parameterNames(vo808::modelsText()), (std::vector<std::string>{"gbw", "opsat", "sr"}));
    // The models text goes in front of each netlist, so an element in it would turn up in all of
    // them.
    EXPECT_TRUE(models.elements.empty());
}

TEST(EmbeddedNetlists, EveryNetlistReadsWithItsNames)
{
    for (const NetlistFacts& expected : facts())
    {
        SCOPED_TRACE(expected.key);
        const std::string_view text = textOf(expected.key);
        Netlist netlist;
        // The netlist is declared beforehand because the macro runs its statement in a scope of
        // its own. A throw ends the whole test, leaving the later rows unchecked.
        ASSERT_NO_THROW(netlist = parseNetlist(withModels(text), {}));

        EXPECT_EQ(netlist.inputs, expected.inputs);

        ASSERT_EQ(netlist.outputs.size(), expected.outputs.size());
        for (std::size_t i = 0; i < expected.outputs.size(); ++i)
        {
            EXPECT_EQ(netlist.outputs[i].name, expected.outputs[i].first);
            // The parser keeps an output's node as an index, which is turned back into the name
            // the netlist uses.
            EXPECT_EQ(netlist.nodes[static_cast<std::size_t>(netlist.outputs[i].node)], expected.outputs[i].second);
        }

        // The .control lines in order, and no control an element turns without a default line.
        std::vector<std::pair<std::string, double>> written;
        for (const auto& words : directiveLines(text, ".control"))
        {
            // A .control line carries a name and a default, so ".control plug 0" becomes the pair
            // plug and 0.0.
            ASSERT_EQ(words.size(), 2u);
            written.emplace_back(words[0], vo808::circuit::parseNumber(words[1]));
        }
        // Order, names and defaults are compared exactly, with no tolerance: parseNumber must give
        // the same double for 0.7 as the compiler does.
        EXPECT_EQ(written, expected.controls);
        EXPECT_EQ(netlist.controls.size(), expected.controls.size());
        for (const auto& [name, value] : expected.controls)
        {
            const int control = netlist.findControl(name);
            // Fatal, because a negative index would become a huge one in the cast below.
            ASSERT_GE(control, 0) << name;
            EXPECT_EQ(netlist.controlDefaults[static_cast<std::size_t>(control)], value) << name;
        }

        // Reads the bare text, not the one with models, or gbw, opsat and sr would be listed as
        // well.
        EXPECT_EQ(parameterNames(text), expected.parameters);
        EXPECT_EQ(elementLineCount(text), expected.elementLines);
    }
}

TEST(EmbeddedNetlists, VoicesSplitIntoPartsThatRead)
{
    for (const NetlistFacts& expected : facts())
    {
        SCOPED_TRACE(expected.key);
        const std::string_view text = textOf(expected.key);
        std::vector<vo808::circuit::NetlistPart> parts;
        // The text is split without the models, and each part then gets them separately before it
        // is parsed. A part must therefore read as a netlist of its own.
        ASSERT_NO_THROW(parts = vo808::circuit::partitionNetlist(std::string(text)));
        ASSERT_EQ(parts.size(), expected.parts.size());

        for (std::size_t i = 0; i < parts.size(); ++i)
        {
            SCOPED_TRACE(parts[i].name);
            EXPECT_EQ(parts[i].name, expected.parts[i].name);
            EXPECT_EQ(parts[i].sleep, expected.parts[i].sleep);
            Netlist part;
            ASSERT_NO_THROW(part = parseNetlist(withModels(parts[i].text), {}));
            EXPECT_FALSE(part.elements.empty());
        }

        // Elements named by two .part lines.
        std::map<std::string, int> membership;
        for (const std::string& line : vo808::circuit::logicalNetlistLines(std::string(text)))
        {
            // Counts from the .part lines themselves, independently of partitionNetlist. The
            // part's name is read into its own variable so that a part called out is not taken for
            // an element.
            std::istringstream words(line);
            std::string directive, name, word;
            words >> directive >> name;
            if (directive != ".part")
                continue;
            while (words >> word)
                if (word.rfind("in=", 0) != 0 && word != "sleep")
                    ++membership[word];
        }
        int shared = 0;
        // Counts names, not repeats: with r1 named twice, c1 once and q1 three times, shared
        // becomes 2.
        for (const auto& [name, count] : membership)
            shared += count > 1 ? 1 : 0;
        EXPECT_EQ(shared, expected.elementsInTwoParts);
    }
}

TEST(EmbeddedNetlists, PartsLinkThroughTheirNets)
{
    // The snare drum's snap part reads e1 and s from the parts that drive them, and
    // the trig part hands e2 on to it; every part is driven by the trigger or by nets.
    const auto parts = vo808::circuit::partitionNetlist(std::string(textOf("sd")));
    // Fatal, because parts 2 and 3 are used below; by the sd row they are snap and out.
    ASSERT_EQ(parts.size(), 4u);
    const Netlist snap = parseNetlist(withModels(parts[2].text), {});
    // A net passed between parts shows up as an input or output with an @ before its name, while
    // an input of the whole voice, such as wn, keeps its plain name.
    EXPECT_GE(snap.findInput("@e1"), 0);
    EXPECT_GE(snap.findInput("@s"), 0);
    EXPECT_GE(snap.findInput("wn"), 0);
    EXPECT_GE(snap.findOutput("@e2"), 0);
    const Netlist out = parseNetlist(withModels(parts[3].text), {});
    EXPECT_GE(out.findOutput("out"), 0);

    // The hand clap's first part has no in= list: it reads only the white noise.
    const auto clap = vo808::circuit::partitionNetlist(std::string(textOf("cp")));
    const Netlist noise = parseNetlist(withModels(clap[0].text), {});
    // The whole clap has the inputs trig, data and wn. The exact comparison shows that the part
    // does not carry along the two it has no use for.
    EXPECT_EQ(noise.inputs, (std::vector<std::string>{"wn"}));
}

// One text describes two wirings, because some parameters stand for node names instead of values.
// With the defaults, c202 lies between nodes 2 and 1 while r127 has both ends on 0 and so no
// effect. The overrides swap this: c202 collapses onto 0, and r127 and the lower end of c200 move
// to node 127.
TEST(EmbeddedNetlists, NoiseVersionsFollowTheParameters)
{
    const std::string text = withModels(textOf("noise"));
    const Netlist later = parseNetlist(text, {});
    EXPECT_EQ(nodeNames(later, element(later, "c202")), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(nodeNames(later, element(later, "r127")), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(nodeNames(later, element(later, "c200")), (std::vector<std::string>{"tm4b", "0"}));
    EXPECT_DOUBLE_EQ(element(later, "r131").value, 100e3);

    // The node numbers are passed as numbers like any other value, and 127 must come out as the
    // node named "127".
    const Netlist first =
        parseNetlist(text, {{"c202a", 0}, {"c202b", 0}, {"n200", 127}, {"n127", 127}, {"r131", 300e3}});
    EXPECT_EQ(nodeNames(first, element(first, "c202")), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(nodeNames(first, element(first, "r127")), (std::vector<std::string>{"127", "0"}));
    EXPECT_EQ(nodeNames(first, element(first, "c200")), (std::vector<std::string>{"tm4b", "127"}));
    EXPECT_DOUBLE_EQ(element(first, "r131").value, 300e3);
}

TEST(EmbeddedNetlists, ValuesTheDirectivesAndParametersGive)
{
    // c118 stands on a continuation line of the rim shot's .param line.
    const Netlist rs = parseNetlist(withModels(textOf("rs")), {});
    EXPECT_DOUBLE_EQ(element(rs, "c118").value, 2.2e-9);
    EXPECT_DOUBLE_EQ(element(rs, "r313").value, 390e3);
    // The override is spelled R313 but reaches r313, so parameter names given to parseNetlist
    // match regardless of case.
    EXPECT_DOUBLE_EQ(element(parseNetlist(withModels(textOf("rs")), {{"R313", 500e3}}), "r313").value, 500e3);

    // Later hand claps only: R200CP is absent by default.
    EXPECT_DOUBLE_EQ(element(parseNetlist(withModels(textOf("cp")), {}), "r200cp").value, 1e12);

    // The narrowed trigger clips at ntsat, not at opsat.
    const auto limit = [](const Netlist& netlist) {
        // Several elements may share the prefix bx2a, so the model's kind picks out the limiter.
        // If none is found the result is 0, which fails both comparisons below.
        for (const Element& e : netlist.elements)
            if (e.type == 'B' && e.name.rfind("bx2a", 0) == 0
                && netlist.models.at(e.model).kind == vo808::circuit::OutputLimiter)
                return netlist.models.at(e.model).vsat;
        return 0.0;
    };
    EXPECT_DOUBLE_EQ(limit(parseNetlist(withModels(textOf("mtrig")), {})), 12.8);
    // A second value shows that the limit follows the parameter and is not fixed at the default
    // 12.8.
    EXPECT_DOUBLE_EQ(limit(parseNetlist(withModels(textOf("mtrig")), {{"ntsat", 11.4}})), 11.4);

    // The mixer: every jack contact closed at plug 0, open at 1e15 ohms; tick network open.
    const Netlist mix = parseNetlist(withModels(textOf("mix")), {});
    const Element& sr5 = element(mix, "sr5");
    EXPECT_EQ(mix.controls[static_cast<std::size_t>(sr5.control)], "plug_bd");
    EXPECT_TRUE(sr5.inverted);
    EXPECT_DOUBLE_EQ(sr5.onResistance, 22e3);
    EXPECT_DOUBLE_EQ(sr5.offResistance, 1e15);
    EXPECT_DOUBLE_EQ(element(mix, "rtk3").value, 1e15);
    // Together with rtk3 this gives 1e15 * 0.534e-15 = 0.534 seconds: the impedance is raised out
    // of reach while the time constant stays an ordinary one.
    EXPECT_DOUBLE_EQ(element(mix, "ctk3").value, 0.534e-15);
    int contacts = 0;
    for (const Element& e : mix.elements)
        if (e.type == 'S')
        {
            ++contacts;
            EXPECT_EQ(nodeNames(mix, e)[1], "sum") << e.name;
        }
    // One contact for each of the eleven plug_ controls in the mixer's row.
    EXPECT_EQ(contacts, 11);

    // Every voice's jack contact loads its output with the mix resistor while no cable is in.
    for (const char* key : {"bd", "sd", "lt", "mt", "ht", "rs", "cp", "ma", "cb", "cy", "oh"})
    {
        const Netlist voice = parseNetlist(withModels(textOf(key)), {});
        const Element& smix = element(voice, "smix");
        EXPECT_TRUE(smix.inverted) << key;
        EXPECT_DOUBLE_EQ(smix.offResistance, 100e3) << key;
    }
}

TEST(EmbeddedNetlists, KnobTapers)
{
    // Level and volume pots are audio (0.15), the bass drum's tone reverse audio (0.85),
    // every other pot linear.
    for (const vo808::NetlistEntry& entry : vo808::netlistRegistry())
    {
        // Loops over the registry itself, so a newly added netlist is checked here even before it
        // has a row in the table.
        const Netlist netlist = parseNetlist(withModels(entry.text), {});
        for (const Element& e : netlist.elements)
        {
            if (e.type != 'P')
                continue;
            const std::string& control = netlist.controls[static_cast<std::size_t>(e.control)];
            double expected = 0.5;
            // Matching the prefix also covers levelo and levelc, the two level pots of the hi-hat
            // netlist.
            if (control.rfind("level", 0) == 0 || control == "volume")
                expected = 0.15;
            else if (entry.key == "bd" && control == "tone")
                expected = 0.85;
            EXPECT_DOUBLE_EQ(e.taper, expected) << entry.key << " " << e.name;
        }
    }
}

TEST(EmbeddedNetlists, UnitPartValuesNameParametersOfTheirNetlists)
{
    // A part value whose name matches no parameter would silently do nothing.
    const vo808::Calibration unit = vo808::unitCalibration();
    for (const auto& [name, value] : unit.partValues)
    {
        // Names have the form netlist.parameter and are split at the first dot: bd.r154 means r154
        // in the netlist bd.
        const std::size_t dot = name.find('.');
        ASSERT_NE(dot, std::string::npos) << name;
        // An unknown netlist fails twice: in textOf, and again below because its empty text has no
        // parameters. The comparison is exact, so the spelling must match the .param line.
        const std::vector<std::string> parameters = parameterNames(textOf(name.substr(0, dot)));
        EXPECT_NE(std::find(parameters.begin(), parameters.end(), name.substr(dot + 1)), parameters.end()) << name;
    }
}
