// The scope's caption menus as data: the probe menu over the machine's own parts
// catalogue and over a small fixture catalogue, the time-base, volts and trigger
// menus, what each chosen id does to the view's scope and the processor's probe,
// and where each menu opens. No menu is shown: the built menus are walked item by
// item, and choices are driven by id.
#include "tests/support/MachineEditorTestSupport.h"

#include "engine/voices/BoardParts.h"
#include "view/panel/ViewGeometry.h"
#include "view/service/ProbeMenus.h"
#include "view/service/Trimmers.h"
#include "view/editor/HardwareViewInsides.h"

#include <climits>
#include <set>

namespace testkit {
using namespace vo808;
namespace {

struct Entry
{
    juce::String path; // the submenus' names down to the item, joined with " / "
    int id = 0;
    juce::String text;
    bool ticked = false;
    bool enabled = false;
    bool separator = false;
    bool submenu = false;
};

// Every item of a menu, depth first: each submenu's entry, then its items.
void walk(const juce::PopupMenu& menu, const juce::String& path, std::vector<Entry>& out)
{
    juce::PopupMenu::MenuItemIterator items(menu);
    while (items.next())
    {
        const auto& item = items.getItem();
        out.push_back(
            {path, item.itemID, item.text, item.isTicked, item.isEnabled, item.isSeparator, item.subMenu != nullptr});
        if (item.subMenu != nullptr)
            walk(*item.subMenu, path.isEmpty() ? item.text : path + " / " + item.text, out);
    }
}

std::vector<Entry> walk(const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    walk(menu, {}, out);
    return out;
}

// The top level only.
std::vector<Entry> topLevel(const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    for (auto& entry : walk(menu))
        if (entry.path.isEmpty())
            out.push_back(entry);
    return out;
}

// The items (not submenus) directly in the submenu at `path`.
std::vector<Entry> itemsIn(const std::vector<Entry>& all, const juce::String& path)
{
    std::vector<Entry> out;
    for (const auto& entry : all)
        if (entry.path == path)
            out.push_back(entry);
    return out;
}

const Entry* withId(const std::vector<Entry>& all, int id)
{
    for (const auto& entry : all)
        if (!entry.submenu && !entry.separator && entry.id == id)
            return &entry;
    return nullptr;
}

std::set<int> tickedIds(const std::vector<Entry>& all)
{
    std::set<int> ids;
    for (const auto& entry : all)
        if (entry.ticked)
            ids.insert(entry.id);
    return ids;
}

int partIndex(const std::vector<BoardPart>& catalogue, const char* netlist, const char* ref)
{
    for (size_t i = 0; i < catalogue.size(); ++i)
        if (catalogue[i].netlist == netlist && catalogue[i].ref == ref)
            return static_cast<int>(i);
    ADD_FAILURE() << "no part " << ref << " in " << netlist;
    return -1;
}

// A small catalogue with the cases the machine's own lacks: a node name without a
// ".", a node named like a probe of the fixed items ("jack.cp"), a ground node with
// pins of six parts, a switch (no kind of the menu) alone in a netlist, a pot whose
// letters end like a resistor's, and a netlist the menu does not know.
std::vector<BoardPart> fixtureCatalogue()
{
    return {
        {"R1", "bd", "main", "22k", {{"1", "bd.in"}, {"2", "gnd"}}},                               // 0
        {"C1", "bd", "main", "0.1u", {{"1", "gnd"}, {"2", "jack.cp"}}},                            // 1
        {"IC2a", "bd", "main", "op-amp", {{"+", "bd.in"}, {"-", "jack.cpx"}, {"out", "jack.cp"}}}, // 2
        {"R2", "bd", "main", "1k", {{"1", "bd.x"}, {"2", "gnd"}}},                                 // 3
        {"R3", "bd", "main", "2k", {{"1", "bd.y"}, {"2", "gnd"}}},                                 // 4
        {"VR1", "bd", "main", "10k(B)", {{"1", "gnd"}, {"wiper", "bd.x"}, {"3", "bd.x"}}},         // 5
        {"Q1", "bd", "main", "2sc945", {{"C", "bd.x"}, {"B", "bd.y"}, {"E", "gnd"}}},              // 6
        {"SW1", "ma", "main", "switch", {{"1", "ma.a"}, {"2", "ma.b"}}},                           // 7
        {"R9", "zz", "main", "1k", {{"1", "zz.a"}, {"2", "zz.b"}}},                                // 8
        {"D1", "bd", "main", "1s2473", {{"A", "cp.o19"}, {"K", "gnd"}}},                           // 9
    };
}

class ProbeMenu : public ProcessorWithEditor
{
protected:
    juce::String probe() const
    {
        juce::String first, second;
        processor->scopeCapture().copyNames(first, second);
        return first;
    }
};

// ---- The probe menu ------------------------------------------------------------------

TEST_F(ProbeMenu, ItsFixedItemsAndOneSubmenuPerCircuitInTableOrder)
{
    const auto menu = vo808::HardwareViewInsides::buildScopeMenu(view, 0);
    const auto top = topLevel(menu);

    std::vector<juce::String> expectedTop{"off",
                                          "MULTI OUT jacks",
                                          "MASTER OUT HI",
                                          "MASTER OUT LO",
                                          "trigger lines (the instrument data, the common trig)",
                                          "test points (TP2-TP7)",
                                          ""};
    for (const auto& netlist : probeNetlists)
        expectedTop.push_back(netlist.caption); // every circuit of the machine has parts
    ASSERT_EQ(top.size(), expectedTop.size());
    for (size_t i = 0; i < top.size(); ++i)
        EXPECT_EQ(top[i].text, expectedTop[i]) << i;
    EXPECT_EQ(top[0].id, 1);
    EXPECT_TRUE(top[0].ticked) << "no probe yet";
    EXPECT_EQ(top[2].id, 300);
    EXPECT_EQ(top[3].id, 301);
    EXPECT_TRUE(top[6].separator);
    for (size_t i : {1u, 4u, 5u})
        EXPECT_TRUE(top[i].submenu);
    for (size_t i = 7; i < top.size(); ++i)
        EXPECT_TRUE(top[i].submenu);

    const auto all = walk(menu);
    struct Fixed
    {
        int id;
        const char* path;
        const char* text;
    };
    const Fixed fixed[] = {
        {100, "MULTI OUT jacks", "BD MULTI OUT"},
        {102, "MULTI OUT jacks", "LT MULTI OUT"},
        {106, "MULTI OUT jacks", "CP MULTI OUT"},
        {110, "MULTI OUT jacks", "CH MULTI OUT"},
        {200, "trigger lines (the instrument data, the common trig)", "BD DATA (PF2)"},
        {203, "trigger lines (the instrument data, the common trig)", "MT DATA (PE3)"},
        {210, "trigger lines (the instrument data, the common trig)", "CH DATA (PD0)"},
        {220, "trigger lines (the instrument data, the common trig)", "ACCENT DATA (PF3)"},
        {221, "trigger lines (the instrument data, the common trig)", "IC6 pin 10: the 1 ms"},
        {222, "trigger lines (the instrument data, the common trig)", "COMMON TRIG"},
        {223, "trigger lines (the instrument data, the common trig)", "IC2a: the narrowed trig (CB, CY, OH, CH)"},
        {400, "test points (TP2-TP7)", "TP2  INT CLOCK"},
        {402, "test points (TP2-TP7)", "TP5  C.P. OFFSET"},
        {403, "test points (TP2-TP7)", "TP4  W.N. LEVEL"},
        {405, "test points (TP2-TP7)", "TP7  COWBELL FREQ.2"},
    };
    for (const auto& f : fixed)
    {
        const auto* entry = withId(all, f.id);
        ASSERT_NE(entry, nullptr) << f.id;
        EXPECT_EQ(entry->path, juce::String(f.path)) << f.id;
        EXPECT_EQ(entry->text, juce::String(f.text)) << f.id;
    }

    // The submenus' ids, in order.
    auto ids = [](const std::vector<Entry>& entries) {
        std::vector<int> out;
        for (const auto& e : entries)
            out.push_back(e.id);
        return out;
    };
    EXPECT_EQ(ids(itemsIn(all, "MULTI OUT jacks")),
              (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
    EXPECT_EQ(ids(itemsIn(all, "trigger lines (the instrument data, the common trig)")),
              (std::vector<int>{200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 220, 221, 222, 223}));
    EXPECT_EQ(ids(itemsIn(all, "test points (TP2-TP7)")), (std::vector<int>{400, 401, 402, 403, 404, 405}));

    for (const auto& entry : all)
        EXPECT_TRUE(entry.enabled || entry.separator) << entry.path << " / " << entry.text;
}

TEST_F(ProbeMenu, EveryPinOfEveryPartByCircuitKindAndPart)
{
    const auto& catalogue = partsCatalogue();
    const auto all = walk(vo808::HardwareViewInsides::buildScopeMenu(view, 0));

    // Every pin once, under its netlist's caption, its kind's caption and its part.
    std::set<int> seen;
    for (const auto& entry : all)
    {
        if (entry.submenu || entry.id < 1000)
            continue;
        EXPECT_TRUE(seen.insert(entry.id).second) << entry.id;
        const int part = (entry.id - 1000) / 8;
        const int pin = (entry.id - 1000) % 8;
        ASSERT_LT(part, static_cast<int>(catalogue.size()));
        const auto& p = catalogue[static_cast<size_t>(part)];
        ASSERT_LT(pin, static_cast<int>(p.pins.size()));
        const char* netlistCaption = nullptr;
        for (const auto& n : probeNetlists)
            if (p.netlist == n.key)
                netlistCaption = n.caption;
        const char* kindCaption = nullptr;
        for (const auto& k : probePartKinds)
            if (designatorPrefix(p.ref) == k.prefix)
                kindCaption = k.caption;
        ASSERT_NE(netlistCaption, nullptr) << p.ref;
        ASSERT_NE(kindCaption, nullptr) << p.ref;
        EXPECT_EQ(entry.path, juce::String(netlistCaption) + " / " + kindCaption + " / " + p.ref + "  " + p.value);
        EXPECT_TRUE(entry.text.startsWith(juce::String(p.pins[static_cast<size_t>(pin)].name) + ": ")) << entry.text;
    }
    size_t pins = 0;
    for (const auto& part : catalogue)
        pins += part.pins.size();
    EXPECT_EQ(seen.size(), pins);

    // Within a kind, parts in catalogue order; within a part, pins in order.
    juce::String path;
    int last = 0;
    for (const auto& entry : all)
    {
        if (entry.submenu || entry.id < 1000)
            continue;
        const auto kindPath = entry.path.upToLastOccurrenceOf(" / ", false, false);
        if (kindPath == path)
        {
            EXPECT_GT(entry.id, last) << entry.path;
        }
        path = kindPath;
        last = entry.id;
    }

    // Kind submenus in the kinds' order, only those that hold parts.
    std::vector<juce::String> kinds;
    for (const auto& entry : itemsIn(all, "IC2a, THE NARROWED TRIG"))
        kinds.push_back(entry.text);
    EXPECT_EQ(kinds, (std::vector<juce::String>{"ICs", "diodes", "resistors"}));

    // One pin spelled out: R153 pin 2 on the bass drum's ground, which carries pins of
    // many other parts; the note names the first four.
    const int r153 = partIndex(catalogue, "bd", "R153");
    const auto* item = withId(all, pinItemId(r153, 1));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->path, juce::String("BD / resistors / R153  10k"));
    EXPECT_EQ(item->text, juce::String("2: 0  (Q39 E, R158 2, Q41 E, C38 2)"));
}

TEST_F(ProbeMenu, AGroundNodeWithFiveOrMoreOtherPartsListsTheFirstFour)
{
    const auto& catalogue = partsCatalogue();
    const auto& map = ProbeNodeMap::get();
    int checked = 0;
    for (const auto& [node, pins] : map.pinsByNode)
    {
        if (!juce::String(node).endsWith(".0") || pins.size() < 6)
            continue;
        const auto [part, pin] = pins.front();
        const auto text = pinItemText(catalogue, map, part, pin);
        juce::StringArray expected;
        for (size_t i = 1; i <= 4; ++i)
            expected.add(
                juce::String(catalogue[static_cast<size_t>(pins[i].first)].ref) + " "
                + catalogue[static_cast<size_t>(pins[i].first)].pins[static_cast<size_t>(pins[i].second)].name);
        EXPECT_TRUE(text.endsWith(": 0  (" + expected.joinIntoString(", ") + ")")) << text;
        ++checked;
    }
    EXPECT_GE(checked, 10) << "every voice has a ground";
}

TEST_F(ProbeMenu, AProbeTicksItsItemAndThePinsOnANodeOfThatVeryName)
{
    const auto& catalogue = partsCatalogue();
    auto pinsOn = [&](const char* node) {
        std::set<int> ids;
        for (size_t i = 0; i < catalogue.size(); ++i)
            for (size_t pin = 0; pin < catalogue[i].pins.size(); ++pin)
                if (catalogue[i].pins[pin].node == node)
                    ids.insert(pinItemId(static_cast<int>(i), static_cast<int>(pin)));
        return ids;
    };
    EXPECT_TRUE(pinsOn("jack.cp").empty());
    EXPECT_GE(pinsOn("cp.o19").size(), 4u);
    EXPECT_GE(pinsOn("mix.lo").size(), 1u);

    // A fixed item's probe that is also a circuit node (TP5, MASTER OUT LO) ticks both.
    for (const auto& [name, id] : {std::pair{"jack.cp", 106},
                                   {"cp.o19", 402},
                                   {"mix.lo", 301},
                                   {"tp2", 400},
                                   {"wn", 403},
                                   {"out", 300},
                                   {"data.ch", 210},
                                   {"mono", 221},
                                   {"ntrig", 223},
                                   {"bd.q39b", 0}})
    {
        processor->setProbe(0, name);
        auto expected = pinsOn(name);
        if (id != 0)
            expected.insert(id);
        EXPECT_EQ(tickedIds(walk(vo808::HardwareViewInsides::buildScopeMenu(view, 0))), expected) << name;
    }
}

TEST(ProbeMenuFixture, NodesKindsAndCircuitsTheMachinesCatalogueLacks)
{
    const auto catalogue = fixtureCatalogue();
    const auto map = ProbeNodeMap::of(catalogue);
    const auto all = walk(buildProbeMenu(catalogue, map, "jack.cp"));

    // Only the netlists of the table that have parts, in the table's order, after the
    // separator; "zz" is not in the table.
    std::vector<juce::String> circuits;
    bool parts = false;
    for (const auto& entry : topLevel(buildProbeMenu(catalogue, map, {})))
    {
        if (parts)
            circuits.push_back(entry.text);
        parts = parts || entry.separator;
    }
    EXPECT_EQ(circuits, (std::vector<juce::String>{"BD", "MA"}));

    // The switch is in no submenu; its netlist keeps an empty one, which JUCE disables.
    std::vector<juce::String> bdKinds;
    for (const auto& entry : itemsIn(all, "BD"))
        bdKinds.push_back(entry.text);
    EXPECT_EQ(bdKinds, (std::vector<juce::String>{"ICs", "transistors", "diodes", "resistors", "capacitors", "pots"}));
    EXPECT_TRUE(itemsIn(all, "MA").empty());
    for (const auto& entry : all)
    {
        EXPECT_FALSE(entry.text.startsWith("SW1")) << entry.path;
        if (!entry.separator)
        {
            EXPECT_EQ(entry.enabled, entry.text != "MA") << entry.path << " / " << entry.text;
        }
    }

    // A pot is a pot, not a resistor: the letters before the digits match exactly.
    std::vector<juce::String> resistors, pots;
    for (const auto& entry : itemsIn(all, "BD / resistors"))
        resistors.push_back(entry.text);
    for (const auto& entry : itemsIn(all, "BD / pots"))
        pots.push_back(entry.text);
    EXPECT_EQ(resistors, (std::vector<juce::String>{"R1  22k", "R2  1k", "R3  2k"}));
    EXPECT_EQ(pots, (std::vector<juce::String>{"VR1  10k(B)"}));

    struct Pin
    {
        int part, pin;
        const char* text;
    };
    const Pin pins[] = {
        // A node name without "." ends right after ": ", then the note: five other
        // parts on it, four listed.
        {0, 1,
         "2: "
         "  (C1 1, R2 2, R3 2, VR1 1)"},
        {9, 1,
         "K: "
         "  (R1 2, C1 1, R2 2, R3 2)"},
        {2, 2, "out: cp  (C1 2)"},
        {2, 1, "-: cpx"},
        {6, 0, "C: x  (R2 1, VR1 wiper, VR1 3)"},
        {1, 1, "2: cp  (IC2a out)"},
        // Another pin of the same part on the node is left out of the note.
        {5, 1, "wiper: x  (R2 1, Q1 C)"},
    };
    for (const auto& p : pins)
    {
        const auto* item = withId(all, pinItemId(p.part, p.pin));
        ASSERT_NE(item, nullptr) << p.text;
        EXPECT_EQ(item->text, juce::String(p.text));
    }

    // On "jack.cp": the jack's item, and the pins on the node of that very name only.
    EXPECT_EQ(tickedIds(all), (std::set<int>{106, pinItemId(1, 1), pinItemId(2, 2)}));
}

// ---- Choosing ------------------------------------------------------------------------

TEST_F(ProbeMenu, AChoiceSetsProbeAndCaptionTheCaptionInTheScopesCase)
{
    const auto& catalogue = partsCatalogue();
    const int q39 = partIndex(catalogue, "bd", "Q39");
    struct Case
    {
        int id;
        const char* probe;
        const char* caption;
    };
    const Case cases[] = {
        {100, "jack.bd", "BD MULTI OUT"},
        {110, "jack.ch", "CH MULTI OUT"},
        {300, "out", "MASTER OUT HI"},
        {301, "mix.lo", "MASTER OUT LO"},
        {206, "data.cp", "CP DATA (PE0)"},
        {220, "acc", "ACCENT DATA (PF3)"},
        {221, "mono", "IC6 PIN 10: THE 1 MS"},
        {222, "trig", "COMMON TRIG"},
        {223, "ntrig", "IC2a: THE NARROWED TRIG"},
        {400, "tp2", "TP2"},
        {402, "cp.o19", "TP5"},
        {403, "wn", "TP4"},
        {405, "o2", "TP7"},
        // The pin chosen, though the node's own caption names the part first on it.
        {pinItemId(q39, 2), "bd.0", "Q39 E"},
        // Ids that name nothing switch the probe off: no such fixed item, a part past
        // the catalogue's end, a pin the part lacks.
        {111, "", ""},
        {224, "", ""},
        {406, "", ""},
        {-5, "", ""},
        {pinItemId(static_cast<int>(catalogue.size()), 0), "", ""},
        {pinItemId(q39, 3), "", ""},
        {pinItemId(q39, 7), "", ""},
        {INT_MAX, "", ""},
    };
    EXPECT_EQ(probeCaption("bd.0"), juce::String("R153 2"));
    for (const auto& c : cases)
    {
        processor->setProbe(0, "tp3");
        vo808::HardwareViewInsides::scope(view).caption = "before";
        vo808::HardwareViewInsides::applyScopeChoice(view, 0, c.id);
        EXPECT_EQ(probe(), juce::String(c.probe)) << c.id;
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).caption, juce::String(c.caption)) << c.id;
    }
}

TEST_F(ProbeMenu, OffEndsTheSetUpAndTheClapAndTheOtherMenusKeepProbeAndSetUp)
{
    view.applySetUp(2); // C.P. OFFSET: its clap plays
    processor->setProbe(1, "jack.sd");
    ASSERT_TRUE(vo808::HardwareViewInsides::scope(view).playClap);

    // Time base, volts and trigger: probe, caption and set-up stay; the remembered
    // trigger edge goes.
    // An id that names no item of its menu changes nothing.
    struct Case
    {
        int which, id, timeBase, volts, trigger;
        bool named;
    };
    const Case cases[] = {
        {2, 1, 0, 4, 6, true},  {2, 11, 10, 4, 6, true},  {2, 12, 10, 4, 6, false},  {3, 1, 10, 0, 6, true},
        {3, 8, 10, 7, 6, true}, {3, 9, 10, 7, 6, false},  {5, 1, 10, 7, -1, true},   {5, 2, 10, 7, -2, true},
        {5, 3, 10, 7, 0, true}, {5, 13, 10, 7, 10, true}, {5, 14, 10, 7, 10, false}, {5, -1, 10, 7, 10, false},
        {7, 9, 10, 7, 6, true}, // any other field: the trigger
    };
    for (const auto& c : cases)
    {
        vo808::HardwareViewInsides::scope(view).lastTriggerSample = 1234u;
        vo808::HardwareViewInsides::applyScopeChoice(view, c.which, c.id);
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).timeBaseIndex, c.timeBase) << c.which << " " << c.id;
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).voltsIndex, c.volts) << c.which << " " << c.id;
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).trigger, c.trigger) << c.which << " " << c.id;
        EXPECT_EQ(probe(), juce::String("cp.o19"));
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).setUpRow, 2);
        EXPECT_TRUE(vo808::HardwareViewInsides::scope(view).playClap);
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).caption, juce::String("TP5  C.P. OFFSET"));
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).lastTriggerSample,
                  c.named ? std::nullopt : std::optional<std::uint32_t>(1234))
            << c.which << " " << c.id;
    }

    // Dismissing any menu changes nothing.
    for (const int which : {0, 2, 3, 5})
    {
        vo808::HardwareViewInsides::scope(view).lastTriggerSample = 99u;
        vo808::HardwareViewInsides::applyScopeChoice(view, which, 0);
        EXPECT_EQ(probe(), juce::String("cp.o19"));
        EXPECT_EQ(vo808::HardwareViewInsides::scope(view).lastTriggerSample, 99u);
        EXPECT_TRUE(vo808::HardwareViewInsides::scope(view).playClap);
    }

    vo808::HardwareViewInsides::applyScopeChoice(view, 0, 1);
    EXPECT_EQ(probe(), juce::String());
    EXPECT_EQ(vo808::HardwareViewInsides::scope(view).caption, juce::String());
    EXPECT_FALSE(vo808::HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(vo808::HardwareViewInsides::scope(view).setUpRow, -1);
    EXPECT_FALSE(vo808::HardwareViewInsides::scope(view).lastTriggerSample.has_value());
    EXPECT_EQ(scopeTitle(probe(), vo808::HardwareViewInsides::scope(view).caption), juce::String("SCOPE  probe off"));
    juce::String first, second;
    processor->scopeCapture().copyNames(first, second);
    EXPECT_EQ(second, juce::String("jack.sd")) << "channel 1 is not the menu's";

    // With the probe moved by the menu, no clap is queued any more.
    view.showService(true);
    fake.now += 5000;
    view.timerCallback();
    EXPECT_FALSE(vo808::HardwareViewInsides::scope(view).playClap);
}

TEST_F(ProbeMenu, TheCallbackAppliesThroughTheViewAndDropsTheChoiceOnceTheViewIsGone)
{
    auto callback = vo808::HardwareViewInsides::scopeMenuCallback(view, 0);
    callback(300);
    EXPECT_EQ(probe(), juce::String("out"));
    auto timeBase = vo808::HardwareViewInsides::scopeMenuCallback(view, 2);
    timeBase(1);
    EXPECT_EQ(vo808::HardwareViewInsides::scope(view).timeBaseIndex, 0);

    editor.reset(); // the view goes, and with it the probe
    ASSERT_EQ(probe(), juce::String());
    callback(100);
    timeBase(11);
    EXPECT_EQ(probe(), juce::String());
}

// ---- The other menus, and where each opens ------------------------------------------------

TEST_F(ProbeMenu, TimeBaseVoltsAndTriggerMenusTickTheCurrentValue)
{
    struct Case
    {
        int which;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {2,
         {"100 us/div", "200 us/div", "500 us/div", "1 ms/div", "2 ms/div", "5 ms/div", "10 ms/div", "20 ms/div",
          "50 ms/div", "100 ms/div", "200 ms/div"}},
        {3, {"50 mV/div", "100 mV/div", "200 mV/div", "500 mV/div", "1 V/div", "2 V/div", "5 V/div", "10 V/div"}},
        {5,
         {"free running", "auto: the probe's own rise", "BD TRIG (its gate)", "SD TRIG (its gate)",
          "LT TRIG (its gate)", "MT TRIG (its gate)", "HT TRIG (its gate)", "RS TRIG (its gate)", "CP TRIG (its gate)",
          "CB TRIG (its gate)", "CY TRIG (its gate)", "OH TRIG (its gate)", "CH TRIG (its gate)"}},
    };
    // As first opened: 1 ms, 1 V, the probe's own rise; then other values.
    for (const auto& [timeBase, volts, trigger] : {std::tuple{3, 4, -2}, {0, 7, -1}, {10, 0, 10}, {5, 2, 0}})
    {
        vo808::HardwareViewInsides::scope(view).timeBaseIndex = timeBase;
        vo808::HardwareViewInsides::scope(view).voltsIndex = volts;
        vo808::HardwareViewInsides::scope(view).trigger = trigger;
        const int tickedId[] = {timeBase + 1, volts + 1, trigger == -1 ? 1 : trigger == -2 ? 2 : trigger + 3};
        for (size_t m = 0; m < 3; ++m)
        {
            const auto items = walk(vo808::HardwareViewInsides::buildScopeMenu(view, cases[m].which));
            ASSERT_EQ(items.size(), cases[m].texts.size());
            for (size_t i = 0; i < items.size(); ++i)
            {
                EXPECT_EQ(items[i].id, static_cast<int>(i) + 1);
                EXPECT_EQ(items[i].text, juce::String(cases[m].texts[i]));
                EXPECT_TRUE(items[i].enabled);
                EXPECT_FALSE(items[i].submenu);
                EXPECT_EQ(items[i].ticked, items[i].id == tickedId[m]) << cases[m].which << " " << items[i].text;
            }
        }
    }
    // Any other field is the trigger menu.
    EXPECT_EQ(walk(vo808::HardwareViewInsides::buildScopeMenu(view, 7)).size(), 13u);
}

TEST_F(ProbeMenu, EachMenuOpensOverTheCaptionFieldTheHitTestFinds)
{
    editor->setSize(1830, 1158); // zoom 1.5: the view is scaled inside the editor
    view.showService(true);
    for (const int which : {0, 2, 3, 5})
    {
        const auto options = vo808::HardwareViewInsides::scopeMenuOptions(view, which);
        EXPECT_EQ(options.getTargetComponent(), &view);
        const auto field = scopeFieldArea(which);
        EXPECT_EQ(vo808::HardwareViewInsides::hitTest(view, field.getCentre()), (Hit{HitKind::ScopeField, which}));
        EXPECT_EQ(vo808::HardwareViewInsides::hitTest(view, field.getTopLeft()), (Hit{HitKind::ScopeField, which}));
        EXPECT_EQ(options.getTargetScreenArea(), view.localAreaToGlobal(field).getSmallestIntegerContainer());
        EXPECT_NEAR(options.getTargetScreenArea().getWidth(), field.getWidth() * 1.5f, 1.0f);
    }
    EXPECT_TRUE(vo808::HardwareViewInsides::scopeMenuOptions(view, 7).getTargetScreenArea().isEmpty());
}

} // namespace
} // namespace testkit
