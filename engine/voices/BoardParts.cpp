#include "engine/voices/BoardParts.h"

#include "engine/circuit/Netlist.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NetlistSource.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <initializer_list>

namespace vo808 {

namespace {

using circuit::Element;
using circuit::Netlist;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// White space as the C locale sees it, so that a netlist with CR LF line ends
// splits the same way.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string upperAscii(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = lowerAscii(c);
    return lower;
}

// Rounds to the nearest multiple of 1 / perUnit (perUnit 100: to 0.01), halves away
// from zero. A value so large that scaling it overflows has no fraction to round.
double roundTo(double value, double perUnit)
{
    const double scaled = value * perUnit;
    if (!std::isfinite(scaled))
        return value;
    return std::round(scaled) / perUnit;
}

// printf's "%g" as the C locale formats it: six significant digits, trailing
// zeros dropped, the exponent form for very large or small numbers. to_chars
// never looks at the process locale, where snprintf would write "4,7" under a
// comma LC_NUMERIC.
std::string formatG(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// An element name split as designators are: "R152" is R / 152 / "", "BC23C" is
// BC / 23 / C, "R12SW" is R / 12 / SW.
struct NameParts
{
    std::string upper;
    std::string prefix;
    std::string number;
    std::string suffix;
};

bool splitName(std::string_view name, NameParts& parts)
{
    parts.upper = upperAscii(name);
    const std::string& upper = parts.upper;
    std::size_t digits = 0;
    while (digits < upper.size() && !isDigit(upper[digits]))
        ++digits;
    if (digits == upper.size())
        return false;
    std::size_t end = digits;
    while (end < upper.size() && isDigit(upper[end]))
        ++end;
    parts.prefix = upper.substr(0, digits);
    parts.number = upper.substr(digits, end - digits);
    parts.suffix = upper.substr(end);
    return true;
}

// The designator number compared with a small bound; a long run of digits is
// never below it and must not overflow an int.
bool numberBelow(const std::string& number, int bound)
{
    int value = 0;
    for (const char c : number)
    {
        value = value * 10 + (c - '0');
        if (value >= bound)
            return false;
    }
    return true;
}

// The mixer's netlist also models jack board B: its resistors numbered below 15
// (R1 to R14, switched or not) and C1 sit there, not on the voicing board.
std::string boardFor(const NetlistEntry& row, const NameParts& name)
{
    if (row.key == "mix")
    {
        const bool resistor = name.prefix == "R" || name.prefix == "SR";
        if ((resistor && numberBelow(name.number, 15)) || name.upper == "C1")
            return "jackb";
    }
    return std::string(row.board);
}

struct PinSpec
{
    const char* name;
    std::size_t node; // which node field of the element
};

class RowBuilder
{
public:
    RowBuilder(const NetlistEntry& row_, const Netlist& netlist_, std::vector<BoardPart>& parts_)
        : row(row_), netlist(netlist_), parts(parts_)
    {
    }

    void addElement(const Element& element)
    {
        NameParts name;
        if (!splitName(element.name, name))
            return;
        const std::string& prefix = name.prefix;
        const bool noSuffix = name.suffix.empty();

        if (prefix == "SR" && noSuffix)
        {
            if (!bothGround(element))
                add(name, "R" + name.number, formatPartValue('R', element.onResistance, 0.5), element,
                    {{"1", 0}, {"2", 1}});
        }
        else if (prefix == "BC" && name.suffix.size() == 1 && isLetter(name.suffix[0]))
        {
            add(name, "IC" + name.number + lowerAscii(name.suffix), "comparator", element,
                {{"+", 0}, {"-", 1}, {"out", 2}});
        }
        else if ((prefix == "R" || prefix == "C") && noSuffix)
        {
            if (!bothGround(element))
                add(name, name.upper, formatPartValue(element.type, element.value, 0.5), element, {{"1", 0}, {"2", 1}});
        }
        else if (prefix == "D" && noSuffix)
        {
            add(name, name.upper, element.model, element, {{"A", 0}, {"K", 1}});
        }
        else if (prefix == "Q" && noSuffix)
        {
            add(name, name.upper, element.model, element, {{"C", 0}, {"B", 1}, {"E", 2}});
        }
        else if (prefix == "J" && noSuffix)
        {
            add(name, "Q" + name.number, element.model, element, {{"D", 0}, {"G", 1}, {"S", 2}});
        }
        else if (prefix == "B" && noSuffix && element.nodes.size() >= 5)
        {
            // The second node is the OTA's supply, which the boards show as no pin.
            add(name, "IC" + name.number, "OTA", element, {{"I abc", 0}, {"+", 2}, {"-", 3}, {"out", 4}});
        }
        else if (prefix == "P" && noSuffix)
        {
            add(name, potentiometerRef(element, name), formatPartValue('P', element.value, element.taper), element,
                {{"1", 0}, {"wiper", 1}, {"3", 2}});
        }
    }

    // The reader expands an op-amp into internal elements, so op-amps are found
    // in the text: "X<digits>[unit] in+ in- out opamp ...".
    void addOpAmps(std::string_view text)
    {
        std::size_t start = 0;
        while (start < text.size())
        {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            addOpAmpLine(text.substr(start, end - start));
            start = end + 1;
        }
    }

private:
    bool bothGround(const Element& element) const
    {
        return element.nodes.size() >= 2 && element.nodes[0] == 0 && element.nodes[1] == 0;
    }

    std::string potentiometerRef(const Element& element, const NameParts& name) const
    {
        if (element.control >= 0 && static_cast<std::size_t>(element.control) < netlist.controls.size())
        {
            const std::string& control = netlist.controls[static_cast<std::size_t>(element.control)];
            if (control == "tm4")
                return "TM4";
            if (control == "offset")
                return "TM3";
        }
        return "VR" + name.number;
    }

    void add(const NameParts& name, std::string ref, std::string value, const Element& element,
             std::initializer_list<PinSpec> pinSpecs)
    {
        // An element with fewer nodes than its kind has pins does not fit the table.
        for (const PinSpec& pin : pinSpecs)
            if (pin.node >= element.nodes.size())
                return;

        BoardPart part;
        part.ref = std::move(ref);
        part.netlist = std::string(row.key);
        part.board = boardFor(row, name);
        part.value = std::move(value);
        for (const PinSpec& pin : pinSpecs)
            part.pins.push_back({pin.name, qualifiedNodeName(row.key, netlist.nodes, element.nodes, pin.node)});
        parts.push_back(std::move(part));
    }

    void addOpAmpLine(std::string_view line)
    {
        std::vector<std::string_view> fields;
        std::size_t position = 0;
        while (position < line.size())
        {
            while (position < line.size() && isSpace(line[position]))
                ++position;
            const std::size_t begin = position;
            while (position < line.size() && !isSpace(line[position]))
                ++position;
            if (position > begin)
                fields.push_back(line.substr(begin, position - begin));
        }
        if (fields.size() < 5 || (fields[0][0] != 'x' && fields[0][0] != 'X') || lowerAscii(fields[4]) != "opamp")
            return;

        const std::string name = upperAscii(fields[0]);
        std::size_t digitsEnd = 1;
        while (digitsEnd < name.size() && isDigit(name[digitsEnd]))
            ++digitsEnd;
        if (digitsEnd == 1 || name.size() - digitsEnd > 1)
            return;

        BoardPart part;
        part.ref = "IC" + name.substr(1, digitsEnd - 1);
        if (digitsEnd < name.size())
            part.ref += lowerAscii(name[digitsEnd]);
        part.netlist = std::string(row.key);
        part.board = std::string(row.board);
        part.value = "op-amp";
        const std::string key(row.key);
        part.pins.push_back({"+", key + "." + lowerAscii(fields[1])});
        part.pins.push_back({"-", key + "." + lowerAscii(fields[2])});
        part.pins.push_back({"out", key + "." + lowerAscii(fields[3])});
        parts.push_back(std::move(part));
    }

    const NetlistEntry& row;
    const Netlist& netlist;
    std::vector<BoardPart>& parts;
};

} // namespace

void buildPartsCatalogue(std::vector<BoardPart>& parts, const PartsTextSource& source)
{
    for (const NetlistEntry& row : netlistRegistry())
    {
        // A row is listed whole or not at all: its entries go to a list of their
        // own and join the catalogue only once the row is complete.
        std::vector<BoardPart> rowParts;
        try
        {
            const std::string_view text = source(row.fileName, row.text);
            const std::string_view models = source("models", modelsText());
            std::string full;
            full.reserve(models.size() + 1 + text.size());
            full.append(models).append("\n").append(text);
            const Netlist netlist = circuit::parseNetlist(full, {});

            RowBuilder builder(row, netlist, rowParts);
            for (const Element& element : netlist.elements)
                builder.addElement(element);
            builder.addOpAmps(source(row.fileName, row.text));
        }
        catch (const std::exception&)
        {
            // Only a replacement netlist can fail here; the other rows still count.
            continue;
        }
        for (BoardPart& part : rowParts)
            parts.push_back(std::move(part));
    }
}

const std::vector<BoardPart>& partsCatalogue()
{
    static const std::vector<BoardPart> parts = [] {
        std::vector<BoardPart> list;
        buildPartsCatalogue(list, netlistSource);
        return list;
    }();
    return parts;
}

std::string formatPartValue(char kind, double value, double taper)
{
    std::string text;
    if (kind == 'C')
    {
        if (value < 9.995e-10)
            text = formatG(roundTo(value * 1e12, 100)) + "p";
        else
            text = formatG(roundTo(value * 1e6, 10000)) + "u";
    }
    else if (value >= 1e6)
    {
        text = formatG(roundTo(value / 1e6, 1000)) + "M";
    }
    else if (value >= 1000)
    {
        text = formatG(roundTo(value / 1000, 1000)) + "k";
    }
    else
    {
        text = formatG(value);
    }

    if (kind == 'P')
    {
        if (taper < 0.5)
            text += "(A)";
        else if (taper > 0.5)
            text += "(C)";
        else
            text += "(B)";
    }
    return text;
}

std::string qualifiedNodeName(std::string_view key, const std::vector<std::string>& nodeNames,
                              const std::vector<std::int32_t>& nodeIndices, std::size_t which)
{
    const auto index = static_cast<std::size_t>(nodeIndices.at(which));
    return std::string(key) + "." + nodeNames.at(index);
}

} // namespace vo808
