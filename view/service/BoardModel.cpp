#include "view/service/BoardModel.h"

#include "view/panel/PanelModel.h"
#include "view/panel/ViewGeometry.h"
#include "view/panel/ViewResources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace vo808 {

namespace {

// The switch board lies over the main and voicing boards; the view draws it as far
// towards the front, below them, as it draws the step keys that sit on it.
constexpr float switchBoardOffset = stepKeyBoardDrop;

// A board pad closer than this to a part's pad belongs to that part.
constexpr double ownershipRadius = 0.6;

// Pads further apart than this are never joined by a trace.
constexpr double longestTrace = 16.0;

// Each pad offers edges to this many nearest pads of other owners.
constexpr int candidatesPerPad = 4;

// A diode of the main board this close to a step LED's centre is that LED.
constexpr double stepLedRadius = 4.0;

// Item i of an array, or void: a missing or mistyped value reads as JSON's usual 0,
// empty or false.
const juce::var& itemOf(const juce::var& value, int i)
{
    static const juce::var none;
    const juce::Array<juce::var>* items = value.getArray();
    return items != nullptr && i >= 0 && i < items->size() ? items->getReference(i) : none;
}

// A number of the document as JUCE reads it (a text as the number it spells, other
// kinds 0); a magnitude beyond any board reads as 0 too, so that no drawing meets it.
double numberOf(const juce::var& value)
{
    const auto number = static_cast<double>(value);
    return std::abs(number) <= largestJsonNumber ? number : 0.0;
}

int countOf(const juce::var& value)
{
    const juce::Array<juce::var>* items = value.getArray();
    return items != nullptr ? items->size() : 0;
}

struct PadPoint
{
    double x = 0.0;
    double y = 0.0;
};

double distance(const PadPoint& a, const PadPoint& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

PadPoint padOf(const juce::var& entry, double yOffset)
{
    return {numberOf(itemOf(entry, 0)), numberOf(itemOf(entry, 1)) + yOffset};
}

juce::Point<float> toPoint(const PadPoint& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y)};
}

// The catalogue entries of a part: its own designator on its own board, or, for an
// IC, its sections (the designator and one letter); each designator once.
void matchCatalogue(PcbPart& part, const std::string& boardId, const std::vector<BoardPart>& catalogue)
{
    const std::string ref = part.ref.toStdString();
    const bool isIc = ref.starts_with("IC");
    std::vector<const std::string*> taken;
    for (std::size_t i = 0; i < catalogue.size(); ++i)
    {
        const BoardPart& entry = catalogue[i];
        if (entry.board != boardId)
            continue;
        const std::string& designator = entry.ref;
        const bool section = isIc && designator.size() == ref.size() + 1 && designator.starts_with(ref)
                             && ((designator.back() >= 'a' && designator.back() <= 'z')
                                 || (designator.back() >= 'A' && designator.back() <= 'Z'));
        if (designator != ref && !section)
            continue;
        if (std::any_of(taken.begin(), taken.end(), [&designator](const std::string* t) { return *t == designator; }))
            continue;
        taken.push_back(&designator);
        part.catalogue.push_back(static_cast<int>(i));
    }
    if (!part.catalogue.empty())
        part.catalogueValue =
            juce::String::fromUTF8(catalogue[static_cast<std::size_t>(part.catalogue.front())].value.c_str());
}

int trimmerOf(const PcbPart& part, const juce::String& boardId)
{
    if (part.kind != static_cast<int>(PartKind::Trimmer))
        return -1;
    static const char* const mainTrimmers[] = {"TM1", "TM2", "TM3", "TM4"};
    static const char* const voicingTrimmers[] = {"TM1", "TM2"};
    if (boardId == "main")
        for (int i = 0; i < 4; ++i)
            if (part.ref == mainTrimmers[i])
                return i;
    if (boardId == "voicing")
        for (int i = 0; i < 2; ++i)
            if (part.ref == voicingTrimmers[i])
                return 4 + i;
    return -1;
}

// The document's "boards" entries in load order; id -> the last board of that id.
void readBoards(const juce::var& document, BoardModel& model, std::map<juce::String, int>& boardOfId)
{
    static const char* const loadOrder[] = {"jacka", "jackb", "main", "voicing", "switch"};
    const juce::var& boards = document["boards"];
    for (const char* id : loadOrder)
        for (int i = 0; i < countOf(boards); ++i)
        {
            const juce::var& entry = itemOf(boards, i);
            if (entry["id"].toString() != id)
                continue;
            PcbBoard board;
            board.id = id;
            board.name = entry["name"].toString();
            const juce::String number = entry["number"].toString();
            board.number = number.contains(" ") ? number.upToFirstOccurrenceOf(" ", false, false) : number;
            board.level = static_cast<int>(numberOf(entry["level"]));
            board.yOffset = board.id == "switch" ? switchBoardOffset : 0.0f;
            const juce::var& outline = entry["outline"];
            for (int k = 0; k < countOf(outline); ++k)
            {
                const juce::Point<float> p = toPoint(padOf(itemOf(outline, k), board.yOffset));
                if (k == 0)
                    board.outline.startNewSubPath(p);
                else
                    board.outline.lineTo(p);
            }
            if (countOf(outline) > 0)
                board.outline.closeSubPath();
            boardOfId[board.id] = static_cast<int>(model.boards.size());
            model.boards.push_back(std::move(board));
        }
}

// The parts in document order, with their pads as read (the traces use them).
void readParts(const juce::var& document, const std::vector<BoardPart>& catalogue,
               const std::vector<juce::Point<float>>& stepLeds, const std::map<juce::String, int>& boardOfId,
               BoardModel& model, std::vector<std::vector<PadPoint>>& partPads)
{
    const juce::var& parts = document["parts"];
    for (int i = 0; i < countOf(parts); ++i)
    {
        const juce::var& entry = itemOf(parts, i);
        const auto board = boardOfId.find(entry["board"].toString());
        if (board == boardOfId.end())
            continue;
        const PcbBoard& pcb = model.boards[static_cast<std::size_t>(board->second)];
        PcbPart part;
        part.ref = entry["ref"].toString();
        part.kind = static_cast<int>(partKindOf(part.ref));
        part.board = board->second;
        part.pin1 = static_cast<bool>(entry["pin1"]);
        std::vector<PadPoint> pads;
        const juce::var& padList = entry["pads"];
        for (int k = 0; k < countOf(padList); ++k)
            pads.push_back(padOf(itemOf(padList, k), pcb.yOffset));
        if (pads.empty())
            continue;
        for (const PadPoint& p : pads)
            part.pads.push_back(toPoint(p));

        matchCatalogue(part, pcb.id.toStdString(), catalogue);

        if (part.kind == static_cast<int>(PartKind::Diode) && pcb.id == "main")
        {
            PadPoint mean;
            for (const PadPoint& p : pads)
            {
                mean.x += p.x;
                mean.y += p.y;
            }
            mean.x /= static_cast<double>(pads.size());
            mean.y /= static_cast<double>(pads.size());
            for (const juce::Point<float>& led : stepLeds)
                if (distance(mean, {led.x, led.y}) < stepLedRadius)
                    part.kind = static_cast<int>(PartKind::Led);
        }
        part.trimmer = trimmerOf(part, pcb.id);
        model.parts.push_back(std::move(part));
        partPads.push_back(std::move(pads));
    }
}

// The linear congruential generator that decides the traces' bends and widths.
class TraceRandom
{
public:
    explicit TraceRandom(std::uint32_t seed) : state(seed) {}

    double next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    }

private:
    std::uint32_t state;
};

struct Edge
{
    double length;
    int a;
    int b;
};

// Pads and traces of board b: each pad belongs to the part whose pad lies nearest
// and closer than 0.6 mm, else to itself; a spanning forest over the four nearest
// pads of other owners, shortest edges first, gives the traces, each a straight run
// and a 45-degree run in an order and a width the seeded generator draws.
void buildCopper(const juce::var& document, int b, BoardModel& model,
                 const std::vector<std::vector<PadPoint>>& partPads)
{
    PcbBoard& board = model.boards[static_cast<std::size_t>(b)];

    struct OwnedPad
    {
        PadPoint at;
        int part;
    };
    std::vector<OwnedPad> ownedPads;
    for (std::size_t p = 0; p < model.parts.size(); ++p)
        if (model.parts[p].board == b)
            for (const PadPoint& at : partPads[p])
                ownedPads.push_back({at, static_cast<int>(p)});

    const juce::var& padList = document["pads"][juce::Identifier(board.id)];
    const int count = countOf(padList);
    std::vector<PadPoint> pads(static_cast<std::size_t>(count));
    std::vector<int> owners(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const juce::var& entry = itemOf(padList, i);
        const PadPoint at = padOf(entry, board.yOffset);
        int owner = -(i + 1);
        double best = ownershipRadius;
        for (const OwnedPad& owned : ownedPads)
        {
            const double d = distance(at, owned.at);
            if (d < best)
            {
                best = d;
                owner = owned.part;
            }
        }
        pads[static_cast<std::size_t>(i)] = at;
        owners[static_cast<std::size_t>(i)] = owner;

        const int kind = static_cast<int>(numberOf(itemOf(entry, 2)));
        const float w = kind == 1 ? 2.2f : 1.8f;
        const float h = kind == 2 ? 2.2f : 1.8f;
        board.pads.addEllipse(static_cast<float>(at.x) - w / 2.0f, static_cast<float>(at.y) - h / 2.0f, w, h);
    }

    std::vector<Edge> edges;
    for (int i = 0; i < count; ++i)
    {
        std::array<std::pair<double, int>, candidatesPerPad> nearest;
        nearest.fill({1e9, -1});
        for (int j = 0; j < count; ++j)
        {
            if (j == i || owners[static_cast<std::size_t>(j)] == owners[static_cast<std::size_t>(i)])
                continue;
            const double d = distance(pads[static_cast<std::size_t>(i)], pads[static_cast<std::size_t>(j)]);
            if (d < nearest.back().first)
            {
                nearest.back() = {d, j};
                std::sort(nearest.begin(), nearest.end());
            }
        }
        for (const auto& [d, j] : nearest)
            if (j >= 0 && d < longestTrace)
                edges.push_back({d, std::min(i, j), std::max(i, j)});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        if (x.length != y.length)
            return x.length < y.length;
        if (x.a != y.a)
            return x.a < y.a;
        return x.b < y.b;
    });

    std::vector<int> parent(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        parent[static_cast<std::size_t>(i)] = i;
    const auto find = [&parent](int x) {
        while (parent[static_cast<std::size_t>(x)] != x)
        {
            parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
            x = parent[static_cast<std::size_t>(x)];
        }
        return x;
    };

    TraceRandom random(808u + static_cast<std::uint32_t>(b));
    for (const Edge& edge : edges)
    {
        const int ra = find(edge.a);
        const int rb = find(edge.b);
        if (ra == rb)
            continue;
        parent[static_cast<std::size_t>(ra)] = rb;

        const PadPoint& p1 = pads[static_cast<std::size_t>(edge.a)];
        const PadPoint& p2 = pads[static_cast<std::size_t>(edge.b)];
        const double dx = p2.x - p1.x;
        const double dy = p2.y - p1.y;
        const double leg = std::min(std::abs(dx), std::abs(dy));
        const double sx = dx >= 0.0 ? leg : -leg;
        const double sy = dy >= 0.0 ? leg : -leg;
        const PadPoint bend = random.next() < 0.5 ? PadPoint{p1.x + sx, p1.y + sy} : PadPoint{p2.x - sx, p2.y - sy};
        const int width = static_cast<int>(3.0 * random.next());
        juce::Path& trace = board.traces[static_cast<std::size_t>(width)];
        trace.startNewSubPath(toPoint(p1));
        trace.lineTo(toPoint(bend));
        trace.lineTo(toPoint(p2));
    }
}

} // namespace

PartKind partKindOf(const juce::String& ref)
{
    int letters = 0;
    while (letters < ref.length() && !(ref[letters] >= '0' && ref[letters] <= '9'))
        ++letters;
    const juce::String prefix = ref.substring(0, letters);
    static const std::pair<const char*, PartKind> table[] = {
        {"R", PartKind::Resistor},   {"C", PartKind::Capacitor},  {"D", PartKind::Diode},
        {"Q", PartKind::Transistor}, {"IC", PartKind::Ic},        {"VR", PartKind::Pot},
        {"TM", PartKind::Trimmer},   {"CN", PartKind::Connector}, {"SW", PartKind::SwitchPart},
        {"LED", PartKind::Led},      {"J", PartKind::WireLink},   {"TP", PartKind::TestPoint},
        {"IFT", PartKind::Ift}};
    for (const auto& [name, kind] : table)
        if (prefix == name)
            return kind;
    return PartKind::Other;
}

const BoardModel& boardModel()
{
    static const BoardModel model = [] {
        // The step LEDs: the panel's "led" elements whose id begins "led_step_", in order.
        std::vector<juce::Point<float>> stepLeds;
        for (const PanelElement& element : panelElements())
            if (element.type == "led" && element.id.startsWith("led_step_"))
                stepLeds.push_back(element.centre);
        return buildBoardModel(juce::String::fromUTF8(resources::boards_json, resources::boards_jsonSize),
                               partsCatalogue(), stepLeds);
    }();
    return model;
}

BoardModel buildBoardModel(const juce::String& document, const std::vector<BoardPart>& catalogue,
                           const std::vector<juce::Point<float>>& stepLeds)
{
    BoardModel model;
    juce::var root;
    if (juce::JSON::parse(document, root).failed())
        return model;

    std::map<juce::String, int> boardOfId;
    readBoards(root, model, boardOfId);
    std::vector<std::vector<PadPoint>> partPads;
    readParts(root, catalogue, stepLeds, boardOfId, model, partPads);

    const juce::var& box = root["transformer"]["box"];
    const double x0 = numberOf(itemOf(box, 0)), y0 = numberOf(itemOf(box, 1)), x1 = numberOf(itemOf(box, 2)),
                 y1 = numberOf(itemOf(box, 3));
    model.transformer = {static_cast<float>(std::min(x0, x1)), static_cast<float>(std::min(y0, y1)),
                         static_cast<float>(std::abs(x0 - x1)), static_cast<float>(std::abs(y0 - y1))};

    for (int b = 0; b < static_cast<int>(model.boards.size()); ++b)
        buildCopper(root, b, model, partPads);
    return model;
}

} // namespace vo808
