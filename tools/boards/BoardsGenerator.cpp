// boards_generator: draws the unit's circuit boards and writes the board document
// that the SERVICE view embeds (resources/boards.json).
//
//   boards_generator PANEL_JSON OUTPUT_JSON
//
// The drawings are the project's own, not the service notes': every part of the
// board parts catalogue (the embedded netlists; VO808_NETLISTS is not read) is
// placed on its board on the 2.54 mm grid, near the parts it shares circuit nodes
// with; the panel pots sit under their knobs, the step LEDs' diodes under the
// panel's step LEDs and the step keys' switches under the step keys, all read from
// the panel document; the parts that other parts of the program name (the clock
// parts, the sequencer's chips, the trimmers and test points) are added, and wire
// links, connectors, the sequencer's own parts and free pads make up each board's
// counts. Everything is decided by a fixed-seed generator and fixed orders, and
// every number is written with two decimals whatever the locale, so a second run
// writes the same bytes.

#include "engine/voices/BoardParts.h"
#include "tools/boards/Footprints.h"
#include "tools/boards/Json.h"
#include "tools/boards/Placement.h"
#include "tools/ReadFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vo808::tools;
namespace fp = vo808::tools::footprints;

// ---------------------------------------------------------------------------
// Random numbers: SplitMix64 with a fixed seed; integers by modulo, no
// standard-library distribution, so every platform draws the same values.

class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    int below(int n) { return n <= 1 ? 0 : static_cast<int>((next() >> 11) % static_cast<std::uint64_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool percent(int p) { return below(100) < p; }

private:
    std::uint64_t state;
};

// ---------------------------------------------------------------------------
// What the generator reads of the panel document: element centres by the panel
// model's rule ("x" and "y" when they are numbers, else the middle of "bbox").

struct PanelInput
{
    std::vector<Point> stepLeds;       // led_step_1 .. 16, in document order
    std::map<int, Point> stepKeys;     // step number -> key_step_<n>
    std::map<std::string, Point> byId; // every element
    std::map<std::string, Point> byParam;
};

PanelInput readPanel(const std::string& path)
{
    const JsonValue document = parseJson(readFile(path));
    const JsonValue& elements = document["elements"];
    if (!elements.isArray())
        throw std::runtime_error(path + " has no \"elements\" array");
    PanelInput panel;
    for (const JsonValue& element : elements.items)
    {
        const JsonValue& box = element["bbox"];
        const auto boxAt = [&box](std::size_t i) {
            return box.isArray() && i < box.items.size() && box.items[i].isNumber() ? box.items[i].number : 0.0;
        };
        Point centre{(boxAt(0) + boxAt(2)) / 2.0, (boxAt(1) + boxAt(3)) / 2.0};
        if (element["x"].isNumber())
            centre.x = element["x"].number;
        if (element["y"].isNumber())
            centre.y = element["y"].number;
        const std::string& type = element["type"].text;
        const std::string& id = element["id"].text;
        panel.byId[id] = centre;
        if (element["param"].isString())
            panel.byParam[element["param"].text] = centre;
        if (type == "led" && id.starts_with("led_step_"))
            panel.stepLeds.push_back(centre);
        if (type == "key" && id.starts_with("key_step_"))
            panel.stepKeys[std::atoi(id.c_str() + 9)] = centre;
    }
    if (panel.stepLeds.size() != 16)
        throw std::runtime_error(path + " has " + std::to_string(panel.stepLeds.size()) + " step LEDs, not 16");
    for (int n = 1; n <= 16; ++n)
        if (!panel.stepKeys.contains(n))
            throw std::runtime_error(path + " lacks key_step_" + std::to_string(n));
    return panel;
}

Point panelPoint(const std::map<std::string, Point>& table, const std::string& name)
{
    const auto found = table.find(name);
    if (found == table.end())
        throw std::runtime_error("the panel document lacks " + name);
    return found->second;
}

// ---------------------------------------------------------------------------
// The boards. Outlines in grid steps of 2.54 mm, panel frame; the switch board as
// it lies under the keys (the view moves it 62 mm towards the front).

struct BoardSpec
{
    std::string id;
    std::string name;
    std::string number;
    int level = 0;
    std::vector<Cell> outline;
    int pads = 0;          // pads the board must have
    int parts = 0;         // parts it must carry
    std::string placement; // how it was laid out, for the document's readers
};

const std::vector<BoardSpec>& boardSpecs()
{
    static const std::vector<BoardSpec> specs{
        {"main",
         "MAIN BOARD",
         "OP3116-130 (7311613006)",
         1,
         {{30, 12}, {139, 12}, {139, 79}, {168, 79}, {168, 101}, {30, 101}},
         2720,
         767,
         "generated: the left of the unit under the voice knobs from AC to CP, with the sequencer and a strip "
         "under the step LEDs"},
        {"voicing",
         "VOICING BOARD",
         "",
         1,
         {{141, 12}, {192, 12}, {192, 118}, {170, 118}, {170, 77}, {141, 77}},
         816,
         356,
         "generated: the right of the unit under the knobs from CB to CH and MASTER VOLUME"},
        {"switch",
         "SWITCH BOARD",
         "",
         0,
         {{22, 96}, {183, 96}, {183, 103}, {22, 103}},
         96,
         43,
         "generated: a strip under START/STOP, the sixteen step keys and TAP"},
        {"jacka",
         "JACK BOARD A",
         "",
         2,
         {{34, 2}, {46, 2}, {46, 10}, {34, 10}},
         5,
         0,
         "generated: behind the rear panel's SYNC socket"},
        {"jackb",
         "JACK BOARD B",
         "",
         2,
         {{99, 2}, {190, 2}, {190, 10}, {99, 10}},
         45,
         17,
         "generated: behind the rear panel's MASTER and MULTI OUT jacks"},
        {"power",
         "POWER SUPPLY BOARD",
         "",
         3,
         {{9, 63}, {29, 63}, {29, 90}, {9, 90}},
         0,
         0,
         "generated: on the chassis floor beside the transformer"},
    };
    return specs;
}

// The mains transformer's opposite corners, panel millimetres.
constexpr double transformerBox[4] = {27.0, 90.0, 69.0, 154.0};

// Which knob each panel pot turns: (board, designator) -> the knob's parameter.
const std::map<std::pair<std::string, std::string>, std::string>& potKnobs()
{
    static const std::map<std::pair<std::string, std::string>, std::string> table{
        {{"main", "VR3"}, "ac_level"},    {{"main", "VR4"}, "bd_level"},    {{"main", "VR5"}, "bd_tone"},
        {{"main", "VR6"}, "bd_decay"},    {{"main", "VR7"}, "sd_level"},    {{"main", "VR8"}, "sd_tone"},
        {{"main", "VR9"}, "sd_snappy"},   {{"main", "VR10"}, "lt_level"},   {{"main", "VR11"}, "lt_tuning"},
        {{"main", "VR12"}, "mt_level"},   {{"main", "VR13"}, "mt_tuning"},  {{"main", "VR14"}, "ht_level"},
        {{"main", "VR15"}, "ht_tuning"},  {{"main", "VR16"}, "rs_level"},   {{"main", "VR17"}, "cp_level"},
        {{"voicing", "VR1"}, "volume"},   {{"voicing", "VR2"}, "cy_decay"}, {{"voicing", "VR3"}, "oh_decay"},
        {{"voicing", "VR4"}, "cy_tone"},  {{"voicing", "VR5"}, "cb_level"}, {{"voicing", "VR6"}, "cy_level"},
        {{"voicing", "VR7"}, "oh_level"}, {{"voicing", "VR8"}, "ch_level"},
    };
    return table;
}

// Where a circuit without a pot of its own gathers, panel millimetres.
const std::map<std::pair<std::string, std::string>, Point>& groupAnchors()
{
    static const std::map<std::pair<std::string, std::string>, Point> table{
        {{"main", "seq"}, {127.0, 213.36}},       {{"main", "clock"}, {345.44, 223.52}},
        {{"main", "noise"}, {101.6, 152.4}},      {{"voicing", "mtrig"}, {381.0, 172.72}},
        {{"voicing", "metal"}, {414.02, 157.48}}, {{"jackb", "mix"}, {365.76, 15.24}},
    };
    return table;
}

// Parts that the program names beyond the catalogue, with the part or circuit
// they sit beside.
enum class Shape
{
    Resistor,
    Capacitor,
    Diode,
    Trimmer,
    TestPoint,
    Dip14,
    Dip16,
    Dip18,
    Dip42
};

struct NamedPart
{
    std::string board;
    std::string ref;
    Shape shape;
    std::string near; // a designator on the same board, or a circuit
};

const std::vector<NamedPart>& namedParts()
{
    static const std::vector<NamedPart> table{
        // The sequencer's chips: the CPU and its RAMs at the left, the clocks and
        // the common trig's gates at the right of the strip under the step LEDs.
        {"main", "IC4", Shape::Dip42, "seq"},
        {"main", "IC7", Shape::Dip18, "IC4"},
        {"main", "IC8", Shape::Dip18, "IC4"},
        {"main", "IC9", Shape::Dip18, "IC4"},
        {"main", "IC10", Shape::Dip18, "IC4"},
        {"main", "IC5", Shape::Dip16, "IC4"},
        {"main", "IC1", Shape::Dip14, "clock"},
        {"main", "IC2", Shape::Dip14, "IC1"},
        {"main", "IC3", Shape::Dip14, "IC2"},
        {"main", "IC6", Shape::Dip14, "IC3"},
        {"main", "IC11", Shape::Dip14, "IC6"},
        // The INT clock (IC1, TM1, TP2) and the tempo clock (IC2, TM2, TP3).
        {"main", "TM1", Shape::Trimmer, "IC1"},
        {"main", "TP2", Shape::TestPoint, "IC1"},
        {"main", "R49", Shape::Resistor, "IC1"},
        {"main", "C11", Shape::Capacitor, "IC1"},
        {"main", "C203", Shape::Capacitor, "IC1"},
        {"main", "TM2", Shape::Trimmer, "IC2"},
        {"main", "TP3", Shape::TestPoint, "IC2"},
        {"main", "R48", Shape::Resistor, "IC2"},
        {"main", "R38", Shape::Resistor, "IC2"},
        {"main", "R39", Shape::Resistor, "IC2"},
        {"main", "R32", Shape::Resistor, "IC2"},
        {"main", "R40", Shape::Resistor, "IC2"},
        {"main", "R41", Shape::Resistor, "IC2"},
        {"main", "R42", Shape::Resistor, "IC2"},
        {"main", "R43", Shape::Resistor, "IC2"},
        {"main", "R44", Shape::Resistor, "IC2"},
        {"main", "D13", Shape::Diode, "IC2"},
        // The CPU's battery drain, DIN sync and the common trig's monostable.
        {"main", "R91", Shape::Resistor, "IC4"},
        {"main", "R25", Shape::Resistor, "IC4"},
        {"main", "R101", Shape::Resistor, "IC6"},
        {"main", "C201", Shape::Capacitor, "IC6"},
        // The noise generator's parts the netlist leaves out, and its test point.
        {"main", "R127", Shape::Resistor, "TM4"},
        {"main", "R129", Shape::Resistor, "TM4"},
        {"main", "TP4", Shape::TestPoint, "TM4"},
        // The clap's test point beside its offset trimmer.
        {"main", "TP5", Shape::TestPoint, "TM3"},
        // The voicing board's six squares and the cowbell oscillators.
        {"voicing", "IC1", Shape::Dip14, "metal"},
        {"voicing", "TM1", Shape::Trimmer, "IC1"},
        {"voicing", "TM2", Shape::Trimmer, "IC1"},
        {"voicing", "TP6", Shape::TestPoint, "IC1"},
        {"voicing", "TP7", Shape::TestPoint, "IC1"},
        {"voicing", "R40", Shape::Resistor, "IC1"},
        {"voicing", "R41", Shape::Resistor, "IC1"},
        {"voicing", "R42", Shape::Resistor, "IC1"},
        {"voicing", "R43", Shape::Resistor, "IC1"},
        {"voicing", "R44", Shape::Resistor, "TM1"},
        {"voicing", "R45", Shape::Resistor, "TM2"},
        {"voicing", "C1", Shape::Capacitor, "IC1"},
        {"voicing", "C2", Shape::Capacitor, "IC1"},
        {"voicing", "C3", Shape::Capacitor, "IC1"},
        {"voicing", "C4", Shape::Capacitor, "IC1"},
        {"voicing", "C5", Shape::Capacitor, "IC1"},
        {"voicing", "C6", Shape::Capacitor, "TM1"},
    };
    return table;
}

// Connectors of each board (pins each), and how many wire links it carries.
struct Fill
{
    std::vector<int> connectors;
    int wireLinks = 0;
};

const std::map<std::string, Fill>& boardFills()
{
    static const std::map<std::string, Fill> table{
        {"main", {{14, 12, 10, 10, 8, 8, 6, 4}, 80}},
        {"voicing", {{10, 8, 6, 4}, -1}}, // wire links make up the part count
        {"switch", {{10, 4}, 7}},
        {"jackb", {{12, 3}, 0}},
    };
    return table;
}

// ---------------------------------------------------------------------------

// "22p", "0.047u", "10u": farads; anything else -1.
double capacitorValue(std::string_view text)
{
    if (text.empty())
        return -1.0;
    const char unit = text.back();
    const double scale = unit == 'u' ? 1e-6 : unit == 'p' ? 1e-12 : 0.0;
    if (scale == 0.0)
        return -1.0;
    double value = 0.0;
    const std::string number(text.substr(0, text.size() - 1));
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc{} && end == number.data() + number.size() ? value * scale : -1.0;
}

std::string prefixOf(std::string_view ref)
{
    std::size_t i = 0;
    while (i < ref.size() && !(ref[i] >= '0' && ref[i] <= '9'))
        ++i;
    return std::string(ref.substr(0, i));
}

// An IC's section letter dropped: "IC12a" -> "IC12".
std::string partRef(const std::string& ref)
{
    if (ref.starts_with("IC") && ref.size() > 2 && ref.back() >= 'a' && ref.back() <= 'z')
        return ref.substr(0, ref.size() - 1);
    return ref;
}

struct Part
{
    std::string ref;
    std::string group; // circuit key, "seq", or empty for fillers
    Footprint footprint;
    bool pin1 = false;
    std::vector<std::string> nodes;
    std::vector<Cell> pads; // as placed
    std::vector<int> kinds;
    Point centre;
};

// Parts in the document's order: prefix, number, rest.
bool refBefore(const std::string& a, const std::string& b)
{
    const std::string pa = prefixOf(a), pb = prefixOf(b);
    if (pa != pb)
        return pa < pb;
    const int na = std::atoi(a.c_str() + pa.size()), nb = std::atoi(b.c_str() + pb.size());
    if (na != nb)
        return na < nb;
    return a < b;
}

class BoardBuilder
{
public:
    BoardBuilder(const BoardSpec& spec, Random& random) : spec(spec), area(spec.outline), random(random) {}

    const BoardSpec& spec;
    BoardArea area;
    Random& random;
    std::vector<Part> parts;
    std::vector<Part> unplaced; // parts without pads
    std::vector<Cell> freePads;
    std::set<std::string> refs;                        // designators in use
    std::set<std::string> held;                        // designators kept for parts placed later
    std::map<std::string, std::vector<int>> nodeParts; // node -> placed parts on it
    std::set<std::string> railNodes;                   // ground and nets with many pins
    std::vector<Point> diodeKeepOut;                   // no ordinary diode this close (5.08 mm)
    std::vector<Point> controls;                       // the panel's knobs and switches over this board

    void reserve(const std::string& ref)
    {
        if (!refs.insert(ref).second)
            throw std::runtime_error(spec.id + " has " + ref + " twice");
    }

    // The lowest unused designator with that prefix.
    std::string nextRef(const std::string& prefix)
    {
        for (int n = 1;; ++n)
        {
            std::string ref = prefix + std::to_string(n);
            if (!refs.contains(ref) && !held.contains(ref))
            {
                reserve(ref);
                return ref;
            }
        }
    }

    Point centreOf(const std::string& ref) const
    {
        for (const Part& part : parts)
            if (part.ref == ref)
                return part.centre;
        throw std::runtime_error(spec.id + ": " + ref + " is not placed yet");
    }

    bool isPlaced(const std::string& ref) const
    {
        return std::any_of(parts.begin(), parts.end(), [&ref](const Part& p) { return p.ref == ref; });
    }

    void commit(Part part, const Placement& placement)
    {
        const int index = static_cast<int>(parts.size());
        area.occupy(placement.footprint, placement.at, index);
        for (const Cell& pad : placement.footprint.pads)
            part.pads.push_back({pad.x + placement.at.x, pad.y + placement.at.y});
        part.kinds = placement.footprint.kinds;
        part.centre = padCentre(placement.footprint, placement.at);
        for (const std::string& node : part.nodes)
            nodeParts[node].push_back(index);
        parts.push_back(std::move(part));
    }

    // At a fixed spot: the footprint's pads centred as near to point as the grid allows.
    void placeAt(Part part, Point point)
    {
        const Point c = padCentre(part.footprint, {0, 0});
        const Cell at{static_cast<int>(std::lround((point.x - c.x) / gridMm)),
                      static_cast<int>(std::lround((point.y - c.y) / gridMm))};
        if (!area.fits(part.footprint, at, 1))
            throw std::runtime_error(spec.id + ": no room for " + part.ref + " at its panel control");
        const Placement placement{part.footprint, at};
        commit(std::move(part), placement);
    }

    // Only the step LEDs' diodes lie near the step LEDs; trimmers and test points
    // stay clear of the panel's knobs and switches, which the view draws over the
    // boards.
    bool allowed(const Part& part, const Footprint& footprint, Cell at) const
    {
        const std::string prefix = prefixOf(part.ref);
        const Point c = padCentre(footprint, at);
        const auto near = [&c](const std::vector<Point>& points, double distance) {
            return std::any_of(points.begin(), points.end(),
                               [&](const Point& p) { return std::hypot(c.x - p.x, c.y - p.y) < distance; });
        };
        if (prefix == "D")
            return !near(diodeKeepOut, 2 * gridMm);
        if (prefix == "TM")
            return !near(controls, 10.0);
        if (prefix == "TP")
            return !near(controls, 8.0);
        return true;
    }

    // Nearest to target with a free cell's gap to other parts within 30 mm; where
    // that is crowded, or spaced is false (the fillers squeeze into what the
    // circuits left), packed tight.
    void placeNear(Part part, Point target, const std::vector<int>& turns, bool spaced = true)
    {
        const Part* candidate = &part;
        const auto check = [this, candidate](const Footprint& footprint, Cell at) {
            return allowed(*candidate, footprint, at);
        };
        std::optional<Placement> placement;
        if (spaced)
            placement = placeNearest(area, part.footprint, target, turns, check, 1, 12);
        if (!placement)
            placement = placeNearest(area, part.footprint, target, turns, check, 0);
        if (!placement)
            throw std::runtime_error(spec.id + ": no room left for " + part.ref + " after "
                                     + std::to_string(parts.size()) + " parts");
        commit(std::move(part), *placement);
    }

    // The mean of the placed parts that share a circuit node with these nodes, or nothing.
    std::optional<Point> attraction(const std::vector<std::string>& nodes) const
    {
        double x = 0.0, y = 0.0;
        int n = 0;
        for (const std::string& node : nodes)
        {
            if (railNodes.contains(node))
                continue;
            const auto found = nodeParts.find(node);
            if (found == nodeParts.end())
                continue;
            for (int index : found->second)
            {
                x += parts[static_cast<std::size_t>(index)].centre.x;
                y += parts[static_cast<std::size_t>(index)].centre.y;
                ++n;
            }
        }
        if (n == 0)
            return std::nullopt;
        return Point{x / n, y / n};
    }

    // Mostly along one direction, a quarter of the parts across it, either end first.
    std::vector<int> turnsFor(int dominant)
    {
        const int first = random.percent(75) ? dominant : 1 - dominant;
        const int flip = random.below(2) * 2;
        return {first + flip, first + 2 - flip, 1 - first + flip, 1 - first + 2 - flip};
    }

    int padCount() const
    {
        int n = static_cast<int>(freePads.size());
        for (const Part& part : parts)
            n += static_cast<int>(part.pads.size());
        return n;
    }

    int partCount() const { return static_cast<int>(parts.size() + unplaced.size()); }
};

Footprint footprintOf(Shape shape, Random& random)
{
    switch (shape)
    {
        case Shape::Resistor: return fp::resistor(random.percent(80));
        case Shape::Capacitor: return fp::capacitor(-1.0);
        case Shape::Diode: return fp::diode(random.percent(75));
        case Shape::Trimmer: return fp::trimmer();
        case Shape::TestPoint: return fp::testPoint();
        case Shape::Dip14: return fp::dip(14, 3);
        case Shape::Dip16: return fp::dip(16, 3);
        case Shape::Dip18: return fp::dip(18, 3);
        case Shape::Dip42: return fp::dip(42, 6);
    }
    return fp::testPoint();
}

// The footprint of a catalogue part from its kind, its value and its sections.
Footprint catalogueFootprint(const std::string& ref, const std::string& value, int sections, Random& random)
{
    const std::string prefix = prefixOf(ref);
    if (prefix == "R")
        return fp::resistor(random.percent(80));
    if (prefix == "C")
        return fp::capacitor(capacitorValue(value));
    if (prefix == "D")
        return fp::diode(random.percent(75));
    if (prefix == "Q")
        return fp::transistor();
    if (prefix == "VR")
        return fp::pot();
    if (prefix == "TM")
        return fp::trimmer();
    if (prefix == "IC")
    {
        if (value == "OTA")
            return fp::sip(9);
        if (value == "comparator" || sections > 2)
            return fp::dip(14, 3);
        return fp::dip(8, 3);
    }
    throw std::runtime_error("no footprint for the catalogue part " + ref);
}

struct CatalogueGroup
{
    std::string ref;
    std::string netlist; // of its first entry
    std::string value;
    int sections = 0; // distinct designators: an IC's sections
    std::vector<std::string> designators;
    std::vector<std::string> nodes;
};

// The catalogue's entries of one board merged into parts: an IC's sections are
// one IC, a designator two netlists share is one part. In catalogue order.
std::vector<CatalogueGroup> catalogueGroups(const std::vector<vo808::BoardPart>& catalogue, const std::string& board)
{
    std::vector<CatalogueGroup> groups;
    std::map<std::string, std::size_t> byRef;
    for (const vo808::BoardPart& entry : catalogue)
    {
        if (entry.board != board)
            continue;
        const std::string ref = partRef(entry.ref);
        auto [found, fresh] = byRef.try_emplace(ref, groups.size());
        if (fresh)
            groups.push_back({ref, entry.netlist, entry.value, 0, {}, {}});
        CatalogueGroup& group = groups[found->second];
        if (std::find(group.designators.begin(), group.designators.end(), entry.ref) == group.designators.end())
            group.designators.push_back(entry.ref);
        group.sections = static_cast<int>(group.designators.size());
        for (const vo808::BoardPin& pin : entry.pins)
            if (std::find(group.nodes.begin(), group.nodes.end(), pin.node) == group.nodes.end())
                group.nodes.push_back(pin.node);
    }
    return groups;
}

// Ground and the nets that many parts share (supplies) do not pull parts together.
std::set<std::string> railNodes(const std::vector<CatalogueGroup>& groups)
{
    std::map<std::string, int> pins;
    for (const CatalogueGroup& group : groups)
        for (const std::string& node : group.nodes)
            ++pins[node];
    std::set<std::string> rails;
    for (const auto& [node, count] : pins)
        if (count > 6 || node.ends_with(".0"))
            rails.insert(node);
    return rails;
}

Point anchorOf(const BoardBuilder& builder, const std::string& group)
{
    const auto found = groupAnchors().find({builder.spec.id, group});
    if (found != groupAnchors().end())
        return found->second;
    if (builder.isPlaced(group))
        return builder.centreOf(group);
    // A circuit gathers around its placed parts (its pots at first), or around the
    // parts on its nodes (a circuit whose parts another circuit's entries hold).
    const std::string nodePrefix = group + ".";
    for (const bool byNode : {false, true})
    {
        double x = 0.0, y = 0.0;
        int n = 0;
        for (const Part& part : builder.parts)
        {
            const bool member = byNode
                                    ? std::any_of(part.nodes.begin(), part.nodes.end(),
                                                  [&](const std::string& node) { return node.starts_with(nodePrefix); })
                                    : part.group == group;
            if (member)
            {
                x += part.centre.x;
                y += part.centre.y;
                ++n;
            }
        }
        if (n > 0)
            return {x / n, y / n};
    }
    throw std::runtime_error(builder.spec.id + ": no anchor for " + group);
}

// ---------------------------------------------------------------------------

void placeCatalogue(BoardBuilder& builder, const std::vector<CatalogueGroup>& groups, const PanelInput& panel)
{
    // Circuit by circuit in catalogue order.
    std::vector<std::string> order;
    std::map<std::string, std::vector<Part>> circuits;
    for (const CatalogueGroup& group : groups)
    {
        Part part;
        part.ref = group.ref;
        part.group = group.netlist;
        part.footprint = catalogueFootprint(group.ref, group.value, group.sections, builder.random);
        part.pin1 = prefixOf(group.ref) == "IC" || prefixOf(group.ref) == "VR";
        part.nodes = group.nodes;
        builder.reserve(part.ref);
        // The panel pots first, under their knobs: the body's middle under the shaft.
        const auto knob = potKnobs().find({builder.spec.id, part.ref});
        if (knob != potKnobs().end())
        {
            const Point shaft = panelPoint(panel.byParam, knob->second);
            builder.placeAt(std::move(part), {shaft.x, shaft.y + 10.4});
            continue;
        }
        if (!circuits.contains(group.netlist))
            order.push_back(group.netlist);
        circuits[group.netlist].push_back(std::move(part));
    }

    // Each circuit's ICs first, then always the part that shares the most nodes
    // with the parts placed so far, beside them.
    for (const std::string& circuit : order)
    {
        const int dominant = builder.random.below(2);
        std::vector<Part>& members = circuits[circuit];
        std::stable_partition(members.begin(), members.end(), [](const Part& p) { return prefixOf(p.ref) == "IC"; });
        std::vector<bool> done(members.size(), false);
        for (std::size_t count = 0; count < members.size(); ++count)
        {
            std::size_t pick = members.size();
            int bestLinks = -1;
            for (std::size_t i = 0; i < members.size(); ++i)
            {
                if (done[i])
                    continue;
                if (prefixOf(members[i].ref) == "IC")
                {
                    pick = i;
                    break;
                }
                int links = 0;
                for (const std::string& node : members[i].nodes)
                    if (!builder.railNodes.contains(node) && builder.nodeParts.contains(node))
                        ++links;
                if (links > bestLinks)
                {
                    bestLinks = links;
                    pick = i;
                }
            }
            done[pick] = true;
            const Point target = builder.attraction(members[pick].nodes).value_or(anchorOf(builder, circuit));
            const std::vector<int> turns = builder.turnsFor(dominant);
            builder.placeNear(std::move(members[pick]), target, turns);
        }
    }
}

// The named parts of the board of the kinds chosen, in table order.
void placeNamed(BoardBuilder& builder, bool chips)
{
    for (const NamedPart& named : namedParts())
    {
        if (named.board != builder.spec.id || (named.shape >= Shape::Dip14) != chips)
            continue;
        Part part;
        part.ref = named.ref;
        part.group = "seq";
        part.footprint = footprintOf(named.shape, builder.random);
        part.pin1 = chips;
        builder.held.erase(part.ref);
        builder.reserve(part.ref);
        const Point target = anchorOf(builder, named.near);
        builder.placeNear(std::move(part), target, chips ? std::vector<int>{0, 2, 1, 3} : builder.turnsFor(0));
    }
}

// Keeps the catalogue's and the named parts' designators from the fillers.
void holdRefs(BoardBuilder& builder, const std::vector<CatalogueGroup>& groups)
{
    for (const CatalogueGroup& group : groups)
        builder.held.insert(group.ref);
    for (const NamedPart& named : namedParts())
        if (named.board == builder.spec.id)
            builder.held.insert(named.ref);
}

// Places count parts made by make() beside random placed parts (or targets()).
template <typename Make, typename Target>
void scatter(BoardBuilder& builder, int count, Make make, Target target)
{
    for (int i = 0; i < count; ++i)
    {
        Part part = make();
        const Point at = target();
        builder.placeNear(std::move(part), at, builder.turnsFor(builder.random.below(2)), false);
    }
}

Point nearRandomPart(BoardBuilder& builder, int spreadSteps)
{
    const Part& part =
        builder.parts[static_cast<std::size_t>(builder.random.below(static_cast<int>(builder.parts.size())))];
    return {part.centre.x + builder.random.between(-spreadSteps, spreadSteps) * gridMm,
            part.centre.y + builder.random.between(-spreadSteps, spreadSteps) * gridMm};
}

void placeConnectors(BoardBuilder& builder, const std::vector<int>& pins)
{
    // Evenly along the board's rear edge, pins in a row.
    const int row = builder.area.minY() + 2;
    int left = builder.area.maxX(), right = builder.area.minX();
    for (int x = builder.area.minX(); x <= builder.area.maxX(); ++x)
        if (builder.area.usable({x, row}))
        {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    for (std::size_t i = 0; i < pins.size(); ++i)
    {
        Part part;
        part.ref = builder.nextRef("CN");
        part.footprint = fp::connector(pins[i]);
        const double slot = (2.0 * static_cast<double>(i) + 1.0) / (2.0 * static_cast<double>(pins.size()));
        const double x = (left + (right - left) * slot) * gridMm;
        builder.placeNear(std::move(part), {x, row * gridMm}, {0, 2, 1, 3});
    }
}

void placeFreePads(BoardBuilder& builder)
{
    const int count = builder.spec.pads - builder.padCount();
    if (count < 0)
        throw std::runtime_error(builder.spec.id + " has " + std::to_string(-count) + " pads too many");
    const Footprint pad = fp::freePad();
    for (int i = 0; i < count; ++i)
    {
        const Point target = builder.parts.empty() ? Point{(builder.area.minX() + builder.area.maxX()) * gridMm / 2.0,
                                                           (builder.area.minY() + builder.area.maxY()) * gridMm / 2.0}
                                                   : nearRandomPart(builder, 3);
        const std::optional<Placement> at = placeNearest(builder.area, pad, target, {0}, {});
        if (!at)
            throw std::runtime_error(builder.spec.id + ": no room for its free pads");
        builder.area.occupy(pad, at->at, BoardArea::freePadOwner + i);
        builder.freePads.push_back(at->at);
    }
}

Part wireLink(BoardBuilder& builder)
{
    Part part;
    part.ref = builder.nextRef("J");
    part.footprint = fp::wireLink(builder.random.between(2, 6));
    return part;
}

// The main board: catalogue, the step LEDs and the panel switches, the sequencer.
void buildMain(BoardBuilder& builder, const std::vector<vo808::BoardPart>& catalogue, const PanelInput& panel)
{
    const std::vector<CatalogueGroup> groups = catalogueGroups(catalogue, "main");
    builder.railNodes = railNodes(groups);
    holdRefs(builder, groups);
    for (const auto& [key, param] : potKnobs())
        if (key.first == "main")
            builder.controls.push_back(panelPoint(panel.byParam, param));

    // The step LEDs: one diode under each, no other diode near.
    for (const Point& led : panel.stepLeds)
    {
        Part part;
        part.ref = builder.nextRef("D");
        part.footprint = fp::led();
        builder.placeAt(std::move(part), led);
        builder.diodeKeepOut.push_back(led);
    }
    // The panel's slide and rotary switches sit on the board under their levers.
    const std::vector<std::pair<std::string, Footprint>> switches{
        {"lc_switch", fp::slideSwitch()}, {"mc_switch", fp::slideSwitch()}, {"hc_switch", fp::slideSwitch()},
        {"cl_switch", fp::slideSwitch()}, {"ma_switch", fp::slideSwitch()}, {"instrument", fp::rotarySwitch()},
        {"autofill", fp::rotarySwitch()}};
    for (const auto& [param, footprint] : switches)
    {
        Part part;
        part.ref = builder.nextRef("SW");
        part.footprint = footprint;
        const Point at = panelPoint(panel.byParam, param);
        builder.controls.push_back(at);
        builder.placeAt(std::move(part), at);
    }
    placeConnectors(builder, boardFills().at("main").connectors);
    // The sequencer's chips before the voices, so that the voices grow around them;
    // the clock and service parts after, beside the chips and circuits they belong to.
    placeNamed(builder, true);
    placeCatalogue(builder, groups, panel);
    placeNamed(builder, false);

    // Wire links across the board, then the sequencer's own resistors, capacitors
    // and diodes around its chips up to the part count.
    scatter(
        builder, boardFills().at("main").wireLinks, [&builder] { return wireLink(builder); },
        [&builder] { return nearRandomPart(builder, 4); });
    const int own = builder.spec.parts - builder.partCount();
    const std::vector<std::string> seqChips{"IC1", "IC2", "IC3", "IC4",  "IC5", "IC6",
                                            "IC7", "IC8", "IC9", "IC10", "IC11"};
    scatter(
        builder, own,
        [&builder] {
            Part part;
            const int pick = builder.random.below(100);
            const std::string prefix = pick < 55 ? "R" : pick < 82 ? "C" : "D";
            part.ref = builder.nextRef(prefix);
            part.group = "seq";
            part.footprint = prefix == "R"   ? fp::resistor(builder.random.percent(80))
                             : prefix == "C" ? fp::capacitor(-1.0)
                                             : fp::diode(builder.random.percent(75));
            return part;
        },
        [&builder, &seqChips] {
            const Point chip = builder.centreOf(seqChips[static_cast<std::size_t>(builder.random.below(11))]);
            return Point{chip.x + builder.random.between(-6, 6) * gridMm,
                         chip.y + builder.random.between(-6, 6) * gridMm};
        });
    placeFreePads(builder);
}

void buildVoicing(BoardBuilder& builder, const std::vector<vo808::BoardPart>& catalogue, const PanelInput& panel)
{
    const std::vector<CatalogueGroup> groups = catalogueGroups(catalogue, "voicing");
    builder.railNodes = railNodes(groups);
    holdRefs(builder, groups);
    builder.held.insert("SW2");
    for (const auto& [key, param] : potKnobs())
        if (key.first == "voicing")
            builder.controls.push_back(panelPoint(panel.byParam, param));
    placeConnectors(builder, boardFills().at("voicing").connectors);
    placeCatalogue(builder, groups, panel);
    placeNamed(builder, true);
    placeNamed(builder, false);
    // A panel switch of the voicing board whose place is not drawn.
    builder.held.erase("SW2");
    builder.reserve("SW2");
    Part sw2;
    sw2.ref = "SW2";
    builder.unplaced.push_back(std::move(sw2));
    const int links = builder.spec.parts - builder.partCount();
    scatter(
        builder, links, [&builder] { return wireLink(builder); }, [&builder] { return nearRandomPart(builder, 4); });
    placeFreePads(builder);
}

void buildSwitch(BoardBuilder& builder, const PanelInput& panel)
{
    // START/STOP, the sixteen step keys and TAP, each switch under its key, and a
    // diode of the key matrix beside each step key's switch.
    std::vector<Point> keys{panelPoint(panel.byId, "key_start_stop")};
    for (const auto& [step, centre] : panel.stepKeys)
        keys.push_back(centre);
    keys.push_back(panelPoint(panel.byId, "key_tap"));
    std::vector<std::string> stepRefs;
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        Part part;
        part.ref = i == 0 ? "SW17" : i == keys.size() - 1 ? "SW18" : "SW" + std::to_string(i);
        builder.reserve(part.ref);
        part.footprint = fp::keySwitch();
        if (i > 0 && i < keys.size() - 1)
            stepRefs.push_back(part.ref);
        builder.placeAt(std::move(part), keys[i]);
    }
    placeConnectors(builder, boardFills().at("switch").connectors);
    for (const std::string& key : stepRefs)
    {
        Part part;
        part.ref = builder.nextRef("D");
        part.footprint = fp::diode(true);
        const Point at = builder.centreOf(key);
        builder.placeNear(std::move(part), {at.x + 2 * gridMm, at.y}, {0, 2, 1, 3});
    }
    scatter(
        builder, boardFills().at("switch").wireLinks, [&builder] { return wireLink(builder); },
        [&builder] { return nearRandomPart(builder, 3); });
    placeFreePads(builder);
}

void buildJackB(BoardBuilder& builder, const std::vector<vo808::BoardPart>& catalogue, const PanelInput& panel)
{
    const std::vector<CatalogueGroup> groups = catalogueGroups(catalogue, "jackb");
    builder.railNodes = railNodes(groups);
    holdRefs(builder, groups);
    placeConnectors(builder, boardFills().at("jackb").connectors);
    placeCatalogue(builder, groups, panel);
    placeFreePads(builder);
}

void buildJackA(BoardBuilder& builder)
{
    // The SYNC socket's five pins on the arc of a DIN socket.
    const Cell centre{40, 6};
    for (const Cell offset : {Cell{-2, 0}, Cell{-1, -1}, Cell{0, -2}, Cell{1, -1}, Cell{2, 0}})
    {
        const Cell at{centre.x + offset.x, centre.y + offset.y};
        builder.area.occupy(fp::freePad(), at, BoardArea::freePadOwner + static_cast<int>(builder.freePads.size()));
        builder.freePads.push_back(at);
    }
}

// ---------------------------------------------------------------------------
// Writing: two decimals from integer hundredths, never through the locale.

std::string millimetres(double mm)
{
    const long long hundredths = std::llround(mm * 100.0);
    const long long whole = (hundredths < 0 ? -hundredths : hundredths) / 100;
    const long long fraction = (hundredths < 0 ? -hundredths : hundredths) % 100;
    return std::string(hundredths < 0 ? "-" : "") + std::to_string(whole) + "." + (fraction < 10 ? "0" : "")
           + std::to_string(fraction);
}

std::string gridMillimetres(int steps)
{
    return millimetres(steps * 254 / 100.0);
}

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string pair(Cell c)
{
    return "[" + gridMillimetres(c.x) + ", " + gridMillimetres(c.y) + "]";
}

std::string writeDocument(const std::vector<BoardBuilder*>& builders)
{
    std::string out = "{\n";
    out += "  \"source\": "
           + quoted("Drawn by the project's board generator (tools/boards) from the circuit netlists and the panel "
                    "layout; not the service notes' board drawings.")
           + ",\n";
    out += "  \"frame\": "
           + quoted("Panel millimetres of the 508 x 305 mm top view: x from the left side of the unit seen from the "
                    "front, y from the rear edge; every board seen from above with its component side up; the switch "
                    "board where it lies under the keys.")
           + ",\n";
    out += "  \"levels\": "
           + quoted("0 the switch board, nearest the top panel; 1 the main and voicing boards; 2 the jack boards at "
                    "the rear panel; 3 the power supply on the chassis floor.")
           + ",\n";
    out += "  \"placement\": {\n";
    for (const BoardBuilder* b : builders)
        out += "    " + quoted(b->spec.id) + ": " + quoted(b->spec.placement) + ",\n";
    out += "    \"transformer\": " + quoted("generated: at the left beside the power supply") + "\n  },\n";
    out += "  \"transformer\": {\"name\": \"mains transformer\", \"box\": [" + millimetres(transformerBox[0]) + ", "
           + millimetres(transformerBox[1]) + ", " + millimetres(transformerBox[2]) + ", "
           + millimetres(transformerBox[3]) + "]},\n";

    out += "  \"boards\": [\n";
    for (std::size_t i = 0; i < builders.size(); ++i)
    {
        const BoardSpec& spec = builders[i]->spec;
        out += "    {\"id\": " + quoted(spec.id) + ", \"name\": " + quoted(spec.name) + ", \"number\": "
               + quoted(spec.number) + ", \"level\": " + std::to_string(spec.level) + ", \"outline\": [";
        for (std::size_t k = 0; k < spec.outline.size(); ++k)
            out += (k ? ", " : "") + pair(spec.outline[k]);
        out += "]}" + std::string(i + 1 < builders.size() ? "," : "") + "\n";
    }
    out += "  ],\n";

    out += "  \"pads\": {\n";
    for (std::size_t i = 0; i < builders.size(); ++i)
    {
        const BoardBuilder& b = *builders[i];
        struct Pad
        {
            Cell at;
            int kind;
        };
        std::vector<Pad> pads;
        for (const Part& part : b.parts)
            for (std::size_t k = 0; k < part.pads.size(); ++k)
                pads.push_back({part.pads[k], part.kinds[k]});
        for (const Cell& pad : b.freePads)
            pads.push_back({pad, PadRound});
        std::sort(pads.begin(), pads.end(),
                  [](const Pad& a, const Pad& c) { return a.at.y != c.at.y ? a.at.y < c.at.y : a.at.x < c.at.x; });
        out += "    " + quoted(b.spec.id) + ": [";
        for (std::size_t k = 0; k < pads.size(); ++k)
        {
            if (k % 6 == 0)
                out += "\n      ";
            else
                out += " ";
            out += "[" + gridMillimetres(pads[k].at.x) + ", " + gridMillimetres(pads[k].at.y) + ", "
                   + std::to_string(pads[k].kind) + "]" + (k + 1 < pads.size() ? "," : "");
        }
        out += std::string(pads.empty() ? "" : "\n    ") + "]" + (i + 1 < builders.size() ? "," : "") + "\n";
    }
    out += "  },\n";

    out += "  \"parts\": [";
    bool first = true;
    for (const BoardBuilder* b : builders)
    {
        std::vector<const Part*> parts;
        for (const Part& part : b->parts)
            parts.push_back(&part);
        for (const Part& part : b->unplaced)
            parts.push_back(&part);
        std::sort(parts.begin(), parts.end(), [](const Part* a, const Part* c) { return refBefore(a->ref, c->ref); });
        for (const Part* part : parts)
        {
            out += std::string(first ? "\n" : ",\n") + "    {\"ref\": " + quoted(part->ref)
                   + ", \"board\": " + quoted(b->spec.id) + ", \"pads\": [";
            for (std::size_t k = 0; k < part->pads.size(); ++k)
                out += (k ? ", " : "") + pair(part->pads[k]);
            out += "], \"pin1\": " + std::string(part->pin1 ? "true" : "false") + "}";
            first = false;
        }
    }
    out += "\n  ],\n";
    out += "  \"pad_kinds\": " + quoted("0 round, 1 oval along x, 2 oval along y, 3 the pad of a jumper wire") + "\n";
    out += "}\n";
    return out;
}

void verifyCounts(const BoardBuilder& builder)
{
    if (builder.partCount() != builder.spec.parts)
        throw std::runtime_error(builder.spec.id + " has " + std::to_string(builder.partCount()) + " parts, not "
                                 + std::to_string(builder.spec.parts));
    if (builder.padCount() != builder.spec.pads)
        throw std::runtime_error(builder.spec.id + " has " + std::to_string(builder.padCount()) + " pads, not "
                                 + std::to_string(builder.spec.pads));
}

} // namespace

int main(int argc, char** argv)
{
    const char* const usage = "usage: boards_generator PANEL_JSON OUTPUT_JSON\n"
                              "\n"
                              "Places every part of the netlists' catalogue on its board, under the panel's\n"
                              "controls as PANEL_JSON has them, and writes the boards as OUTPUT_JSON (only\n"
                              "when its content changes).\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 3)
    {
        std::fputs(usage, stderr);
        return 2;
    }
    try
    {
        const PanelInput panel = readPanel(argv[1]);
        // The embedded netlists only: a developer's replacement folder must not leak
        // into the checked-in document.
        std::vector<vo808::BoardPart> catalogue;
        vo808::buildPartsCatalogue(catalogue, [](std::string_view, std::string_view embedded) { return embedded; });

        Random random(0x808b0a2d5ull);
        std::vector<std::unique_ptr<BoardBuilder>> owned;
        std::map<std::string, BoardBuilder*> byId;
        for (const BoardSpec& spec : boardSpecs())
        {
            owned.push_back(std::make_unique<BoardBuilder>(spec, random));
            byId[spec.id] = owned.back().get();
        }
        buildMain(*byId["main"], catalogue, panel);
        buildVoicing(*byId["voicing"], catalogue, panel);
        buildSwitch(*byId["switch"], panel);
        buildJackA(*byId["jacka"]);
        buildJackB(*byId["jackb"], catalogue, panel);

        std::vector<BoardBuilder*> builders;
        for (const auto& b : owned)
        {
            verifyCounts(*b);
            builders.push_back(b.get());
        }
        const std::string document = writeDocument(builders);
        // A document that has not changed is left alone, date and all: a build
        // would otherwise embed it again and relink everything that holds it.
        bool unchanged = false;
        try
        {
            unchanged = vo808::tools::readFile(argv[2]) == document;
        }
        catch (const std::runtime_error&)
        {
            // No document there yet (or none readable): it is written.
        }
        if (unchanged)
        {
            std::printf("boards_generator: %s is up to date\n", argv[2]);
            return 0;
        }
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out << document;
        out.close();
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
        std::printf("boards_generator: wrote %s\n", argv[2]);
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "boards_generator: %s\n", error.what());
        return 1;
    }
}
