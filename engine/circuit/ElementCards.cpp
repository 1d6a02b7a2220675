/*
 * Turns the split fields of one netlist card into elements, nodes, inputs, controls and models of
 * a Netlist. readElementCard picks a reader by the card's letter; the reader checks the field
 * count, registers the nodes, parses the values and appends the finished element. Some cards
 * expand into several elements: capacitor options add extra branches, and an op-amp with a
 * gain-bandwidth product becomes a small network with internal nodes. Bad cards end in a
 * std::runtime_error that quotes the line, and by then the netlist may already hold nodes from
 * that card, so it should not be used after a throw. nodeFields stands apart: it lists a card's
 * node names without touching a netlist, so its node counts must be kept in step with the readers.
 */
#include "engine/circuit/ElementCards.h"

#include <algorithm>
#include <stdexcept>

namespace vo808::circuit {

namespace {

// The op-amp's pole capacitor is sized with this factor as written, so that the
// pole lands where every build of these netlists has always put it.
constexpr double twoPiAsWritten = 6.28318530717958;
// Also sets the pole capacitor's size, so the pole frequency does not depend on this value: a
// larger resistance simply gives a smaller capacitor.
constexpr double opAmpPoleOhms = 1000;
constexpr double defaultOpAmpGain = 1e5;

// Being noreturn, it lets callers treat the code after a failed check as unreachable. The message
// should end in a separator, since the line is appended directly.
[[noreturn]] void fail(const char* message, const std::string& line)
{
    throw std::runtime_error(message + line);
}

// The parameters of an OTA or comparator (B) card.
constexpr ModelParameter behaviouralParameters[] = {
    {"is", &Model::is},   {"rs", &Model::rs},   {"gm", &Model::gm},     {"vg", &Model::vg},
    {"vcm", &Model::vcm}, {"vos", &Model::vos}, {"vsat", &Model::vsat}, {"isink", &Model::isink},
};

// The count includes fields[0], the element's name, so a two-node card with one value needs 4.
void requireFields(const std::vector<std::string>& fields, std::size_t count, const std::string& line)
{
    if (fields.size() < count)
        fail("too few fields: ", line);
}

Element makeElement(char type, std::string name)
{
    Element element;
    element.type = type;
    element.name = std::move(name);
    return element;
}

// Appends nodes in card order, which gives each position its meaning for the element type. It does
// no bounds check, so callers must first make sure that first + count fields exist.
void addNodes(Element& element, const std::vector<std::string>& fields, std::size_t first, std::size_t count,
              Netlist& netlist)
{
    for (std::size_t i = first; i < first + count; ++i)
        element.nodes.push_back(netlist.addNode(fields[i]));
}

void readResistorOrCapacitor(const std::vector<std::string>& fields, char letter, const std::string& name,
                             const std::string& line, Netlist& netlist)
{
    requireFields(fields, 4, line);
    Element element = makeElement(letter, name);
    addNodes(element, fields, 1, 2, netlist);
    element.value = parseNumber(fields[3]);
    if (element.value <= 0)
        fail("value must be positive: ", line);

    if (letter == 'C')
    {
        for (std::size_t i = 4; i < fields.size(); ++i)
        {
            const std::size_t equals = fields[i].find('=');
            const std::string key = toLowerAscii(fields[i].substr(0, equals));
            // An option without "=" counts as 0, and both known options skip values of 0 or less,
            // so a bare "leak" or "da" adds nothing.
            const double option = equals == std::string::npos ? 0.0 : parseNumber(fields[i].substr(equals + 1));

            if (key == "leak")
            {
                if (option <= 0)
                    continue;
                // The leak is an ordinary resistor across the capacitor's own two nodes.
                Element leak = makeElement('R', "r" + name + "#leak");
                leak.nodes = element.nodes;
                leak.value = option;
                netlist.elements.push_back(std::move(leak));
            }
            else if (key == "da")
            {
                if (option <= 0)
                    continue;
                // Dielectric absorption: four RC branches across the capacitor with
                // time constants of 10 ms to 10 s, together holding da times its charge.
                static constexpr double tauSeconds[4] = {0.01, 0.1, 1, 10};
                // Each branch gets a quarter of the absorbed charge. For da = 0.004 on 1e-6 F,
                // every branch holds 1e-9 F, and the resistors run from 0.01 / 1e-9 = 1e7 ohms up
                // to 1e10 ohms.
                const double branchFarads = 0.25 * option * element.value;
                for (int k = 0; k < 4; ++k)
                {
                    const std::string suffix = "#da" + std::to_string(k);
                    // Each branch has its own internal node between its resistor and its
                    // capacitor, named after the parent capacitor and numbered 0 to 3.
                    const int branchNode = netlist.addNode(name + suffix);
                    Element resistor = makeElement('R', "r" + name + suffix);
                    resistor.nodes = {element.nodes[0], branchNode};
                    resistor.value = tauSeconds[k] / branchFarads;
                    netlist.elements.push_back(std::move(resistor));
                    Element capacitor = makeElement('C', "c" + name + suffix);
                    capacitor.nodes = {branchNode, element.nodes[1]};
                    capacitor.value = branchFarads;
                    netlist.elements.push_back(std::move(capacitor));
                }
            }
            else
            {
                throw std::runtime_error("unknown capacitor option " + fields[i] + ": " + line);
            }
        }
    }
    // The capacitor is moved into the list last because the option loop still reads its nodes and
    // value. Its extra branches therefore come before it in the element order.
    netlist.elements.push_back(std::move(element));
}

// Accepts three forms after the two nodes: "input" and a name, "dc" and a value, or a bare value.
// An input source takes its level from the named input, so its value is left at the default.
void readSource(const std::vector<std::string>& fields, char letter, const std::string& name, const std::string& line,
                Netlist& netlist)
{
    requireFields(fields, 4, line);
    Element element = makeElement(letter, name);
    addNodes(element, fields, 1, 2, netlist);
    const std::string form = toLowerAscii(fields[3]);
    if (form == "input")
    {
        requireFields(fields, 5, line);
        element.input = netlist.addInput(fields[4]);
    }
    else if (form == "dc" && fields.size() >= 5)
    {
        element.value = parseNumber(fields[4]);
    }
    else
    {
        element.value = parseNumber(fields[3]);
    }
    netlist.elements.push_back(std::move(element));
}

// Fields 1 to 3 are the nodes, then come the resistance, the control's name and an optional taper.
// Without a taper field the element keeps its default.
void readPotentiometer(const std::vector<std::string>& fields, const std::string& name, const std::string& line,
                       Netlist& netlist)
{
    requireFields(fields, 6, line);
    Element element = makeElement('P', name);
    addNodes(element, fields, 1, 3, netlist);
    element.value = parseNumber(fields[4]);
    element.control = netlist.addControl(fields[5]);
    if (fields.size() >= 7)
    {
        const std::string taper = toLowerAscii(fields[6]);
        // The taper ends up as a single number: "b" or "lin" gives 0.5, "a0.15" gives 0.15 and
        // "c0.15" gives 1 - 0.15 = 0.85. "b" is matched as a whole word, so "b10" is rejected.
        if (taper == "b" || taper == "lin")
            element.taper = 0.5;
        else if (taper[0] == 'c')
            element.taper = 1 - parseNumber(taper.substr(1));
        else if (taper[0] == 'a')
            element.taper = parseNumber(taper.substr(1));
        else
            fail("unknown taper: ", line);
    }
    netlist.elements.push_back(std::move(element));
}

void readSwitch(const std::vector<std::string>& fields, const std::string& name, const std::string& line,
                Netlist& netlist)
{
    requireFields(fields, 4, line);
    Element element = makeElement('S', name);
    addNodes(element, fields, 1, 2, netlist);
    std::string control = toLowerAscii(fields[3]);
    // The "!" is stripped before the control is registered, so "!bright" and "bright" name the
    // same control and the two switches move in opposite directions.
    if (control[0] == '!')
    {
        element.inverted = true;
        control.erase(0, 1);
    }
    element.control = netlist.addControl(control);
    // The resistances are positional: an off resistance can only be given after an on resistance,
    // and a missing one keeps the element's default.
    if (fields.size() >= 5)
        element.onResistance = parseNumber(fields[4]);
    if (fields.size() >= 6)
        element.offResistance = parseNumber(fields[5]);
    netlist.elements.push_back(std::move(element));
}

void readBehavioural(const std::vector<std::string>& fields, const std::string& name, const std::string& line,
                     Netlist& netlist)
{
    static const char* kindMessage = "B elements are ota or comparator: ";
    if (fields.size() < 6)
        fail(kindMessage, line);

    Element element = makeElement('B', name);
    Model model;
    std::size_t firstParameter = 0;
    // The kind word follows the nodes, so its position tells the node count: field 6 after five
    // nodes for an OTA, field 5 after four for a comparator. The size test must come first, as a
    // six-field card has no field 6.
    if (fields.size() >= 7 && toLowerAscii(fields[6]) == "ota")
    {
        addNodes(element, fields, 1, 5, netlist);
        model.kind = Ota;
        // Defaults are set before the parameters are read, so an "is=" on the card overrides them.
        model.is = 5e-16;
        firstParameter = 7;
    }
    else if (toLowerAscii(fields[5]) == "comparator")
    {
        addNodes(element, fields, 1, 4, netlist);
        model.kind = Comparator;
        model.is = 1e-14;
        firstParameter = 6;
    }
    else
    {
        fail(kindMessage, line);
    }

    readModelParameters(fields, firstParameter, line, behaviouralParameters,
                        "bad parameter: ", UnknownParameter::Reject, model);

    // The parameters sit on the card itself, so the element gets a model of its own, filed under
    // its name with a "#" in front.
    element.model = "#" + name;
    netlist.models[element.model] = model;
    netlist.elements.push_back(std::move(element));
}

// An op-amp card with a gain-bandwidth product becomes a small macro-model:
//   in+/in- --E(gain 1)--> a --R 1k (or slew limiter)--> b --C to ground (pole at gbw/gain)
//   b --E(gain) or output limiter--> out
void readOpAmp(const std::vector<std::string>& fields, const std::string& name, const std::string& line,
               Netlist& netlist)
{
    // Fields are positional: in+, in-, out, "opamp", then optionally gain-bandwidth, gain, output
    // limit and slew rate. A slew rate therefore cannot be given without the gain and limit before
    // it.
    requireFields(fields, 5, line);
    if (toLowerAscii(fields[4]) != "opamp")
        fail("only op-amps (X ... opamp [gbw [gain]]): ", line);

    const int inPlus = netlist.addNode(fields[1]);
    const int inMinus = netlist.addNode(fields[2]);
    const int out = netlist.addNode(fields[3]);

    if (fields.size() == 5)
    {
        // An ideal op-amp: its output holds the two inputs at equal voltage.
        Element ideal = makeElement('X', name);
        ideal.nodes = {inPlus, inMinus, out};
        netlist.elements.push_back(std::move(ideal));
        return;
    }

    const double gbwHz = parseNumber(fields[5]);
    const double gain = fields.size() >= 7 ? parseNumber(fields[6]) : defaultOpAmpGain;
    const int a = netlist.addNode(name + "#a");
    const int b = netlist.addNode(name + "#b");
    // From C = 1 / (2 pi R f) with the pole at f = gbw / gain. A gbw of 3e6 and a gain of 1e5 put
    // the pole at 30 Hz, which with 1000 ohms takes about 5.3e-6 F. gbwHz is a divisor and must
    // not be 0.
    const double poleFarads = gain / (gbwHz * twoPiAsWritten * opAmpPoleOhms);

    Element input = makeElement('E', "e" + name + "_in");
    // E nodes are ordered output pair first, then controlling pair, so a follows in+ minus in-
    // against ground (node 0).
    input.nodes = {a, 0, inPlus, inMinus};
    input.value = 1;

    Element pole = makeElement('R', "r" + name + "_pole");
    pole.nodes = {a, b};
    pole.value = opAmpPoleOhms;
    if (fields.size() >= 9)
    {
        const double slewVoltsPerMicrosecond = parseNumber(fields[8]);
        // A slew rate of 0 or less keeps the plain resistor, so no slew limit applies.
        if (slewVoltsPerMicrosecond > 0)
        {
            // The largest current into the pole capacitor that keeps the output
            // within the slew rate.
            Model slew;
            slew.kind = SlewLimiter;
            // The output moves at gain * I / C volts per second, so I = C * rate / gain, with 1e6
            // converting from volts per microsecond. For 5.3e-6 F, 13 V/us and a gain of 1e5 that
            // is about 0.69 mA.
            slew.is = poleFarads * slewVoltsPerMicrosecond * 1e6 / gain;
            slew.gm = 1 / opAmpPoleOhms;
            // Replaces the resistor instead of joining it: one element links a and b either way,
            // and gm = 1 / R gives it the same conductance.
            pole = makeElement('B', "b" + name + "_slew");
            pole.nodes = {a, b};
            pole.value = opAmpPoleOhms;
            pole.model = "#b" + name + "_slew";
            netlist.models[pole.model] = slew;
        }
    }

    Element capacitor = makeElement('C', "c" + name + "_pole");
    capacitor.nodes = {b, 0};
    capacitor.value = poleFarads;

    netlist.elements.push_back(std::move(input));
    netlist.elements.push_back(std::move(pole));
    netlist.elements.push_back(std::move(capacitor));

    if (fields.size() >= 8)
    {
        Model limiter;
        // The limiter takes over the gain stage as well, with the gain in gm, so the plain E
        // output below must not be added beside it.
        limiter.kind = OutputLimiter;
        limiter.gm = gain;
        limiter.vsat = parseNumber(fields[7]);
        Element output = makeElement('B', "b" + name + "_out");
        output.nodes = {b, out};
        output.model = "#b" + name + "_out";
        netlist.models[output.model] = limiter;
        netlist.elements.push_back(std::move(output));
    }
    else
    {
        Element output = makeElement('E', "e" + name + "_out");
        output.nodes = {out, 0, b, 0};
        output.value = gain;
        netlist.elements.push_back(std::move(output));
    }
}

} // namespace

void readModelParameters(const std::vector<std::string>& fields, std::size_t first, const std::string& line,
                         std::span<const ModelParameter> table, const char* badField, UnknownParameter unknown,
                         Model& model)
{
    // Writes straight into the caller's model, so parameters the card leaves out keep the values
    // set beforehand, and a repeated key ends with its last value.
    for (std::size_t i = first; i < fields.size(); ++i)
    {
        const std::size_t equals = fields[i].find('=');
        // A field without "=" is refused even when unknown parameters are tolerated.
        if (equals == std::string::npos)
            fail(badField, line);
        const std::string key = toLowerAscii(fields[i].substr(0, equals));
        const double value = parseNumber(fields[i].substr(equals + 1));
        const auto parameter =
            std::find_if(table.begin(), table.end(), [&](const ModelParameter& entry) { return entry.key == key; });
        // The table maps a lower-case key to a member of Model, so supporting another parameter
        // takes only a new table entry.
        if (parameter != table.end())
            model.*(parameter->member) = value;
        else if (unknown == UnknownParameter::Reject)
            throw std::runtime_error("unknown parameter " + key + ": " + line);
    }
}

void readElementCard(const std::vector<std::string>& fields, char letter, const std::string& name,
                     const std::string& line, Netlist& netlist)
{
    switch (letter)
    {
        case 'R':
        case 'C': readResistorOrCapacitor(fields, letter, name, line, netlist); return;
        case 'D':
        case 'Q':
        case 'J':
        {
            // The model name follows the nodes: field 3 for a diode and field 4 for the
            // three-terminal types, so the cards need at least 4 and 5 fields.
            const std::size_t nodeCount = letter == 'D' ? 2 : 3;
            requireFields(fields, nodeCount + 2, line);
            Element element = makeElement(letter, name);
            addNodes(element, fields, 1, nodeCount, netlist);
            // Only the lower-cased name is stored and no lookup happens here, so the model may be
            // defined after the card that uses it.
            element.model = toLowerAscii(fields[nodeCount + 1]);
            netlist.elements.push_back(std::move(element));
            return;
        }
        case 'E':
        {
            requireFields(fields, 6, line);
            Element element = makeElement('E', name);
            addNodes(element, fields, 1, 4, netlist);
            element.value = parseNumber(fields[5]);
            netlist.elements.push_back(std::move(element));
            return;
        }
        case 'V':
        case 'I': readSource(fields, letter, name, line, netlist); return;
        case 'P': readPotentiometer(fields, name, line, netlist); return;
        case 'S': readSwitch(fields, name, line, netlist); return;
        case 'B': readBehavioural(fields, name, line, netlist); return;
        case 'X': readOpAmp(fields, name, line, netlist); return;
        default: fail("unknown element: ", line);
    }
}

// Returns lower-cased names as written on the card. Internal nodes that the readers create, such
// as those of an op-amp or of dielectric absorption, are not included.
std::vector<std::string> nodeFields(const std::vector<std::string>& fields)
{
    if (fields.empty() || fields[0].empty())
        return {};

    std::size_t count = 0;
    switch (toLowerAscii(fields[0].substr(0, 1))[0])
    {
        case 'b':
        {
            // Assumes an OTA's five nodes and drops to four if any field reads "comparator",
            // whatever its position.
            count = 5;
            for (const std::string& field : fields)
                if (toLowerAscii(field) == "comparator")
                    count = 4;
            break;
        }
        case 'c':
        case 'd':
        case 'i':
        case 'r':
        case 's':
        case 'v': count = 2; break;
        case 'e': count = 4; break;
        case 'j':
        case 'p':
        case 'q':
        case 'x': count = 3; break;
        // An unknown letter yields an empty list instead of an error; rejecting the card is left
        // to readElementCard.
        default: count = 0;
    }

    std::vector<std::string> names;
    // Starts past the element's name and stops at the end of a short card, returning the names
    // that are there.
    for (std::size_t i = 1; i <= count && i < fields.size(); ++i)
        names.push_back(toLowerAscii(fields[i]));
    return names;
}

} // namespace vo808::circuit
