/*
 * Turns netlist text into a Netlist in several passes over its logical lines. The .param values
 * are collected first, the caller's overrides are laid over them, and the braces in each line are
 * replaced by the results. Only then is each line split into fields and sent by its first
 * character to readDirective or readElementCard, which fill the one Netlist. The models that
 * elements refer to are checked at the end. Any failure throws, which discards the local Netlist.
 */
#include "engine/circuit/ElementCards.h"
#include "engine/circuit/Netlist.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace vo808::circuit {

namespace {

// White space as the C locale's isspace sees it.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The static is made once, on the first call, and is kept for the life of the process, so the
// handle can be passed to each strtod_l call without being freed.
locale_t cLocale()
{
    // Numbers are read in the C locale whatever LC_NUMERIC the host process set:
    // under a comma locale plain strtod would read "4.7k" as 4.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Expects a lower-cased suffix. The three-letter forms are tested first because both begin with
// "m" and would otherwise count as 1e-3. Letters after the scale are ignored: "pf" gives 1e-12,
// while "ohm" matches no case and gives 1.
double scaleFactor(const std::string& suffix)
{
    if (suffix.size() >= 3 && suffix.compare(0, 3, "meg") == 0)
        return 1e6;
    if (suffix.size() >= 3 && suffix.compare(0, 3, "mil") == 0)
        return 2.54e-5;
    if (suffix.empty())
        return 1;
    switch (suffix[0])
    {
        case 'f': return 1e-15;
        case 'p': return 1e-12;
        case 'n': return 1e-9;
        case 'u': return 1e-6;
        case 'm': return 1e-3;
        case 'k': return 1e3;
        case 'g': return 1e9;
        case 't': return 1e12;
        default: return 1;
    }
}

[[noreturn]] void fail(const char* message, const std::string& what)
{
    throw std::runtime_error(message + what);
}

// The parameters of a .model card; "va" is another name of "vaf".
constexpr ModelParameter deviceModelParameters[] = {
    {"is", &Model::is},  {"n", &Model::n},     {"rs", &Model::rs},     {"bf", &Model::bf},
    {"br", &Model::br},  {"nf", &Model::nf},   {"nr", &Model::nr},     {"vaf", &Model::vaf},
    {"va", &Model::vaf}, {"ise", &Model::ise}, {"ne", &Model::ne},     {"isc", &Model::isc},
    {"nc", &Model::nc},  {"vto", &Model::vto}, {"beta", &Model::beta}, {"lambda", &Model::lambda},
};

// The tokenizer has already split at brackets, so ".model d1 D(is=1e-12 n=2)" arrives as ".model",
// "d1", "D", "is=1e-12", "n=2": the name is field 1, the type field 2, and the parameters start at
// field 3. A parameter that is not given keeps its default from Model.
void readModel(const std::vector<std::string>& fields, const std::string& line, Netlist& netlist)
{
    if (fields.size() < 3)
        fail("too few fields: ", line);

    const std::string type = toLowerAscii(fields[2]);
    Model model;
    if (type == "d")
        model.kind = Diode;
    else if (type == "npn")
        model.kind = Npn;
    else if (type == "pnp")
        model.kind = Pnp;
    else if (type == "njf")
        model.kind = Njf;
    else if (type == "pjf")
        model.kind = Pjf;
    else
        fail("unknown model type: ", line);

    // Keys that name no field are accepted and ignored, as SPICE model cards
    // routinely carry parameters this simulator does not use.
    readModelParameters(fields, 3, line, deviceModelParameters, "bad model parameter: ", UnknownParameter::Ignore,
                        model);

    // A second .model of one name replaces the first completely.
    netlist.models[toLowerAscii(fields[1])] = model;
}

void readDirective(const std::string& directive, const std::vector<std::string>& fields, const std::string& line,
                   Netlist& netlist)
{
    // The .param lines were applied before this pass, and .part lines matter only to
    // partitionNetlist. An .end line does not stop the reading; lines after it are still
    // processed.
    if (directive == ".end" || directive == ".part" || directive == ".param")
        return;

    if (directive == ".model")
    {
        readModel(fields, line, netlist);
    }
    else if (directive == ".input")
    {
        if (fields.size() < 2)
            fail("too few fields: ", line);
        netlist.addInput(fields[1]);
    }
    else if (directive == ".output")
    {
        if (fields.size() < 3)
            fail("too few fields: ", line);
        Output output;
        output.name = toLowerAscii(fields[1]);
        // An output may name a node before any element does, since addNode creates it. Without a
        // fourth field the voltage is measured from ground.
        output.node = netlist.addNode(fields[2]);
        output.refNode = fields.size() >= 4 ? netlist.addNode(fields[3]) : 0;
        netlist.outputs.push_back(std::move(output));
    }
    else if (directive == ".control")
    {
        if (fields.size() < 3)
            fail("too few fields: ", line);
        // The control may already exist, so the default is written by position: the last .control
        // line for a name wins, and its number stays the same.
        const double value = parseNumber(fields[2]);
        const int control = netlist.addControl(fields[1]);
        netlist.controlDefaults[static_cast<std::size_t>(control)] = value;
    }
    else
    {
        fail("unknown directive: ", line);
    }
}

using ParameterTable = std::map<std::string, double>;

// Runs before braces are replaced, so a .param value must be a plain number: "r=4.7k" stores 4700,
// but "r={x}" is refused by parseNumber. For a name set twice the later value stays.
void readParameters(const std::vector<std::string>& lines, ParameterTable& table)
{
    for (const std::string& line : lines)
    {
        // Only a line that starts with ".param" is split into fields here.
        if (line.size() < 6 || line[0] != '.' || toLowerAscii(line.substr(1, 5)) != "param")
            continue;
        // The test above matches only a prefix, so ".params" gets this far too; comparing the
        // whole first field keeps it out of the table.
        const std::vector<std::string> fields = tokenizeNetlistLine(line);
        if (fields.empty() || toLowerAscii(fields[0]) != ".param")
            continue;
        for (std::size_t i = 1; i < fields.size(); ++i)
        {
            const std::size_t equals = fields[i].find('=');
            if (equals == std::string::npos)
                fail("bad .param: ", line);
            table[toLowerAscii(fields[i].substr(0, equals))] = parseNumber(fields[i].substr(equals + 1));
        }
    }
}

// Replaces every "{name}" by the parameter's value. A replacement never holds a
// "{", so scanning on after it finds the same reference that a search from the
// start of the line would, and the line is rewritten in one pass.
std::string substituteParameters(const std::string& line, const ParameterTable& table)
{
    // done holds the finished text and position the start of what is still to be read. With r at
    // 4700, "R1 a b {r}" first copies "R1 a b ", then adds "4700" and goes on after the brace. The
    // name is lower-cased but not trimmed, so "{ r }" does not find r.
    std::string done;
    std::size_t position = 0;
    for (;;)
    {
        const std::size_t open = line.find('{', position);
        if (open == std::string::npos)
            return done + line.substr(position);
        const std::size_t close = line.find('}', open + 1);
        if (close == std::string::npos)
            fail("unclosed {: ", done + line.substr(position));
        const std::string name = toLowerAscii(line.substr(open + 1, close - open - 1));
        const auto entry = table.find(name);
        if (entry == table.end())
            throw std::runtime_error("no parameter " + name + ": " + done + line.substr(position));
        done.append(line, position, open - position);
        done += formatParameterValue(entry->second);
        position = close + 1;
    }
}

bool isCardLetter(char letter)
{
    switch (letter)
    {
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'I':
        case 'J':
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
        case 'V':
        case 'X': return true;
        default: return false;
    }
}

} // namespace

double parseNumber(const std::string& text)
{
    const std::string lowered = toLowerAscii(text);
    const char* begin = lowered.c_str();
    char* end = nullptr;
    // strtod_l sets errno only on an error, so an ERANGE left by an earlier call would make a good
    // number fail.
    errno = 0;
    double value = strtod_l(begin, &end, cLocale());
    // A value that is not finite (inf or nan in any spelling) is no number for a
    // circuit: it would poison every matrix it reaches.
    if (end == begin || errno == ERANGE || !std::isfinite(value))
        fail("not a number: ", text);

    // For "4.7k" end points at the "k", giving 4.7 times 1e3. Scaling can overflow a finite
    // number, as in "1e300t", hence the second check. Case does not count: "1M" is 1e-3, and mega
    // must be written "meg".
    value *= scaleFactor(lowered.substr(static_cast<std::size_t>(end - begin)));
    if (!std::isfinite(value))
        fail("not a number: ", text);
    return value;
}

std::string formatParameterValue(double value)
{
    // std::to_chars with a precision formats as printf's "%.12g" does in the C locale.
    char buffer[64];
    // Twelve significant digits with sign, point and exponent fit well within 64 bytes, so the
    // error code is not examined.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    return std::string(buffer, result.ptr);
}

std::vector<std::string> tokenizeNetlistLine(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line)
    {
        if (isSpace(c) || c == '(' || c == ')' || c == ',')
        {
            // Runs of separators yield no empty fields: "Q1 (c, b)" gives "Q1", "c", "b".
            if (!field.empty())
                fields.push_back(std::move(field));
            // The move leaves the string's content unspecified; clearing it lets the next field
            // start empty.
            field.clear();
        }
        else
        {
            field += c;
        }
    }
    if (!field.empty())
        fields.push_back(std::move(field));
    return fields;
}

std::vector<std::string> logicalNetlistLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound includes text.size() so that a last line without a line feed is still handled;
    // start then passes the size and the loop ends.
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;

        const std::size_t comment = line.find(';');
        if (comment != std::string::npos)
            line.erase(comment);
        std::size_t first = 0;
        while (first < line.size() && isSpace(line[first]))
            ++first;
        line.erase(0, first);

        if (line.empty() || line[0] == '*')
            continue;
        // Dropped comment and blank lines do not break a continuation, as it joins the last line
        // kept. The added space keeps fields apart: "R1 a" and "+b 1k" become "R1 a b 1k". A "+"
        // line with nothing before it is kept, and parseNetlist refuses it as an unknown element.
        if (line[0] == '+' && !lines.empty())
        {
            lines.back() += ' ';
            lines.back().append(line, 1, std::string::npos);
        }
        else
        {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

Netlist parseNetlist(const std::string& text, const std::map<std::string, double>& overrides)
{
    std::vector<std::string> lines = logicalNetlistLines(text);

    ParameterTable table;
    readParameters(lines, table);
    for (const auto& [name, value] : overrides)
        table[toLowerAscii(name)] = value;

    // Replacing before the split lets a reference stand anywhere in a line, even inside a field
    // such as "is={x}".
    for (std::string& line : lines)
        if (line.find('{') != std::string::npos)
            line = substituteParameters(line, table);

    Netlist netlist;
    for (const std::string& line : lines)
    {
        const std::vector<std::string> fields = tokenizeNetlistLine(line);
        if (fields.empty())
            continue;
        const std::string first = toLowerAscii(fields[0]);
        if (first[0] == '.')
        {
            readDirective(first, fields, line, netlist);
            continue;
        }
        const char letter = first[0] >= 'a' && first[0] <= 'z' ? static_cast<char>(first[0] - 'a' + 'A') : first[0];
        if (!isCardLetter(letter))
            fail("unknown element: ", line);
        readElementCard(fields, letter, first, line, netlist);
    }

    // Models may be defined after the cards that use them, so they are checked last.
    for (const Element& element : netlist.elements)
    {
        // B elements take part as well, because their model is also found by name in the models
        // map.
        const bool needsModel =
            element.type == 'B' || element.type == 'D' || element.type == 'J' || element.type == 'Q';
        if (needsModel && netlist.models.find(element.model) == netlist.models.end())
            throw std::runtime_error("no model " + element.model + " for " + element.name);
    }
    return netlist;
}

} // namespace vo808::circuit
