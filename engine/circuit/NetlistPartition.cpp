#include "engine/circuit/NetlistPartition.h"

#include "engine/circuit/Netlist.h"

#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace vo808::circuit {

static_assert(maximumNetlistParts == 64 && maximumPartTextBytes == std::size_t{64} << 20,
              "the messages below name the bounds");

namespace {

struct PartDeclaration
{
    std::string name;
    std::vector<std::string> elements;
    std::vector<std::string> inputs;
    bool sleep = false;
};

// Words of a ".part" line: split at white space only, so "in=a,b" stays one word.
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : line)
    {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (!space)
        {
            word += c;
            continue;
        }
        if (!word.empty())
            words.push_back(std::move(word));
        word.clear();
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

PartDeclaration readDeclaration(const std::string& line, const std::vector<std::string>& fields)
{
    if (fields.size() < 3)
        throw std::runtime_error("bad .part: " + line);

    PartDeclaration part;
    part.name = toLowerAscii(fields[1]);
    const std::vector<std::string> words = splitWords(line);
    for (std::size_t i = 2; i < words.size(); ++i)
    {
        const std::string word = toLowerAscii(words[i]);
        if (word.rfind("in=", 0) == 0)
        {
            std::size_t start = 3;
            while (start <= word.size())
            {
                std::size_t comma = word.find(',', start);
                if (comma == std::string::npos)
                    comma = word.size();
                if (comma > start)
                    part.inputs.push_back(word.substr(start, comma - start));
                start = comma + 1;
            }
        }
        else if (word == "sleep")
        {
            part.sleep = true;
        }
        else
        {
            part.elements.push_back(word);
        }
    }
    return part;
}

bool isGround(const std::string& node)
{
    return node == "0" || node == "gnd";
}

bool isSourceName(const std::string& name)
{
    return !name.empty() && (name[0] == 'v' || name[0] == 'i');
}

struct LogicalLine
{
    std::string text;
    std::vector<std::string> fields;
    std::string key; // first field, lower-cased
};

using ElementLines = std::unordered_map<std::string, const LogicalLine*>;

std::vector<LogicalLine> readLogicalLines(const std::string& text)
{
    std::vector<LogicalLine> lines;
    for (std::string& line : logicalNetlistLines(text))
    {
        LogicalLine logical;
        logical.fields = tokenizeNetlistLine(line);
        // A line made only of separators has no key; it takes part in nothing.
        if (logical.fields.empty())
            continue;
        logical.key = toLowerAscii(logical.fields[0]);
        logical.text = std::move(line);
        lines.push_back(std::move(logical));
    }
    return lines;
}

// Adds a line of a part's text, within what the parts may still hold together.
void appendLine(std::string& written, const std::string& line, std::size_t& room)
{
    if (line.size() + 1 > room)
        throw std::runtime_error("the parts' texts would be larger than 64 MiB");
    room -= line.size() + 1;
    written += line;
    written += '\n';
}

// The text of one part: the element lines it lists, every directive but the .part
// lines, an .output only when its nodes are the part's own, the sources on its own
// nodes; then an input source per net it takes from another part and an output
// per net of its own that another part takes.
NetlistPart writePart(const PartDeclaration& part, const std::vector<PartDeclaration>& parts,
                      const std::vector<LogicalLine>& lines, const ElementLines& elementLines, std::size_t& room)
{
    std::unordered_set<std::string> elementSet;
    std::unordered_set<std::string> nodeSet;
    const std::unordered_set<std::string> inputSet(part.inputs.begin(), part.inputs.end());
    for (const std::string& element : part.elements)
    {
        const auto found = elementLines.find(element);
        if (found == elementLines.end())
            throw std::runtime_error(".part " + part.name + ": no element " + element);
        elementSet.insert(element);
        for (std::string& node : nodeFields(found->second->fields))
            nodeSet.insert(std::move(node));
    }
    const auto ownNode = [&](const std::string& node) { return nodeSet.count(node) && !inputSet.count(node); };

    std::string written;
    appendLine(written, "* partition " + part.name, room);
    for (const LogicalLine& line : lines)
    {
        bool write = false;
        if (line.key == ".output")
        {
            write = true;
            for (std::size_t i = 2; i < line.fields.size(); ++i)
            {
                const std::string node = toLowerAscii(line.fields[i]);
                if (node != "0" && !ownNode(node))
                    write = false;
            }
        }
        else if (line.key == ".part")
        {
            write = false;
        }
        else if (line.key[0] == '.')
        {
            write = true;
        }
        else if (elementSet.count(line.key))
        {
            write = true;
        }
        else if (isSourceName(line.key))
        {
            // A source belongs wherever one of its non-ground nodes is a node of
            // the part's own rather than one it takes as an input.
            for (const std::string& node : nodeFields(line.fields))
                if (!isGround(node) && ownNode(node))
                    write = true;
        }
        if (write)
            appendLine(written, line.text, room);
    }

    for (const std::string& input : part.inputs)
        appendLine(written, "Vpart_" + input + " " + input + " 0 input @" + input, room);

    std::set<std::string> outputsWritten;
    for (const PartDeclaration& other : parts)
    {
        if (&other == &part)
            continue;
        for (const std::string& node : other.inputs)
            if (ownNode(node) && outputsWritten.insert(node).second)
                appendLine(written, ".output @" + node + " " + node, room);
    }
    return NetlistPart{part.name, std::move(written), part.sleep};
}

// Whether ".part" appears anywhere in the text, in any case: a text without it has
// no .part line, and need not be split into fields to find that out.
bool mentionsParts(const std::string& text)
{
    for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1))
        if (text.size() - at >= 5 && toLowerAscii(text.substr(at + 1, 4)) == "part")
            return true;
    return false;
}

} // namespace

std::vector<NetlistPart> partitionNetlist(const std::string& text)
{
    if (!mentionsParts(text))
        return {};
    const std::vector<LogicalLine> lines = readLogicalLines(text);
    std::vector<PartDeclaration> parts;
    for (const LogicalLine& line : lines)
        if (line.key == ".part")
        {
            if (parts.size() == maximumNetlistParts)
                throw std::runtime_error("more than 64 .part lines (a netlist divides into at most 64 parts)");
            parts.push_back(readDeclaration(line.text, line.fields));
        }
    if (parts.empty())
        return {};

    // Element lines by name (a later line of one name wins) and in text order.
    ElementLines elementLines;
    std::vector<std::string> elementOrder;
    for (const LogicalLine& line : lines)
    {
        if (line.key[0] == '.')
            continue;
        elementLines[line.key] = &line;
        elementOrder.push_back(line.key);
    }

    std::unordered_set<std::string> listed;
    for (const PartDeclaration& part : parts)
        listed.insert(part.elements.begin(), part.elements.end());
    for (const std::string& name : elementOrder)
        if (!listed.count(name) && !isSourceName(name))
            throw std::runtime_error("element " + name + " is in no .part");

    std::vector<NetlistPart> result;
    std::size_t room = maximumPartTextBytes;
    for (const PartDeclaration& part : parts)
        result.push_back(writePart(part, parts, lines, elementLines, room));
    return result;
}

} // namespace vo808::circuit
