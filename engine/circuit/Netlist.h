#pragma once

// The parsed form of one netlist text, and the reader that fills it.
//
// A netlist names nodes, elements (R C D E I J P Q S V B X cards), device models,
// inputs, controls with their defaults, and outputs. Every name is stored lower-case
// and every lookup lower-cases its argument, so netlist names are case-insensitive;
// ground is node 0 and answers to "0" and "gnd".
//
// Reading never depends on the process locale: "4.7k" is 4700 under any LC_NUMERIC.
// Every failure is a std::runtime_error whose message is a fixed text followed by
// the offending line or field; nothing partial ever reaches the caller.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace vo808::circuit {

// The device kind of a model; it decides which ports assembly makes for a device
// and which equations the solver evaluates at them.
enum PortKind : std::int32_t
{
    Diode = 0,
    Npn = 1,
    Pnp = 2,
    Njf = 3,
    Pjf = 4,
    Ota = 5,
    Comparator = 6,
    OutputLimiter = 7,
    SlewLimiter = 8,
};

// One device model. A default-constructed model holds the defaults every model
// the reader makes starts from.
struct Model
{
    std::int32_t kind = Diode;
    double is = 1e-14;
    double n = 1;
    double rs = 0;
    double bf = 100;
    double br = 1;
    double nf = 1;
    double nr = 1;
    double vaf = 0;
    double ise = 0;
    double ne = 1.5;
    double isc = 0;
    double nc = 2;
    double vto = -2;
    double beta = 1e-4;
    double lambda = 0;
    double gm = 1;
    double isink = 0.016;
    double vg = 0.0005;
    double vsat = 0.15;
    double vcm = 1e9;
    double vos = 0;
};

// One element record. Which members a card fills is the card's business; the
// defaults below are what every record starts from.
struct Element
{
    char type = 0;                   // upper-case card letter
    std::string name;                // lower-case, letter included
    std::vector<std::int32_t> nodes; // node numbers in card order, 0 = ground
    double value = 0;                // ohms, farads, source value, gain or track resistance
    std::string model;               // D, Q, J: model name; B: "#" + element name
    std::int32_t input = -1;         // V, I of the input form: the input number
    std::int32_t control = -1;       // P, S: the control number
    bool inverted = false;           // S: closed while the control is below 0.5
    double taper = 0.5;              // P: track fraction wiper..end2 at control 0.5
    double onResistance = 0.1;       // S: ohms while closed
    double offResistance = 1e9;      // S: ohms while open
};

// One output tap: the voltage of node measured from refNode.
struct Output
{
    std::string name;
    std::int32_t node = 0;
    std::int32_t refNode = 0;
};

// The first position of each name in a list of names that only grows at its end,
// so that reading a netlist looks a name up in constant time rather than along the
// whole list (a netlist of a million nodes would take hours). It catches up with
// the names appended since its last look; a copy starts empty and catches up at
// its first look, so a copied or edited netlist never reads a stale index.
class NameIndex
{
public:
    NameIndex() = default;
    NameIndex(const NameIndex&) noexcept {}
    NameIndex(NameIndex&& other) noexcept;
    NameIndex& operator=(const NameIndex& other);
    NameIndex& operator=(NameIndex&& other) noexcept;
    ~NameIndex() = default;

    // The position of the first name equal to lowered, or -1.
    int find(const std::vector<std::string>& names, const std::string& lowered);

private:
    std::unordered_map<std::string, int> positions;
    std::size_t indexed = 0; // names[0 .. indexed) are in positions
};

struct Netlist
{
    Netlist();

    std::vector<std::string> nodes;
    std::vector<Element> elements;
    std::map<std::string, Model> models;
    std::vector<std::string> inputs;
    std::vector<std::string> controls;
    std::vector<double> controlDefaults;
    std::vector<Output> outputs;

    // Lookups: the position of the first match, -1 when there is none.
    int findNode(const std::string& name) const;
    int findInput(const std::string& name) const;
    int findControl(const std::string& name) const;
    int findOutput(const std::string& name) const;

    // Find-or-add by lower-cased name; used only while a netlist is read. Each
    // takes constant time, through the indexes below.
    int addNode(const std::string& name);
    int addInput(const std::string& name);
    int addControl(const std::string& name);

private:
    NameIndex nodeIndex;
    NameIndex inputIndex;
    NameIndex controlIndex;
};

// Reads a netlist text. overrides replace the text's own .param values (names in
// any case) and may define names no .param line mentions.
Netlist parseNetlist(const std::string& text, const std::map<std::string, double>& overrides);

// Reads a number with an optional SPICE scale suffix ("4.7k", "1meg", "22pF").
// Throws "not a number: " + text for text that starts with no finite number.
double parseNumber(const std::string& text);

// Splits a line into fields at white space, "(", ")" and ","; never fails.
std::vector<std::string> tokenizeNetlistLine(const std::string& line);

// The node names of one card line, lower-cased, in card order; validates nothing.
std::vector<std::string> nodeFields(const std::vector<std::string>& fields);

// Lower-cases a copy byte by byte with the C library's tolower in the C locale.
std::string toLowerAscii(std::string text);

// Formats a value the way a parameter reference is replaced: "%.12g" in the C locale.
std::string formatParameterValue(double value);

// Cuts a text into logical lines: comments after ";" removed, leading white space
// removed, "*" lines and blank lines dropped, "+" lines joined to the line before.
std::vector<std::string> logicalNetlistLines(const std::string& text);

} // namespace vo808::circuit
