/*
 * Keeps a netlist's lists of names and finds positions in them. The add methods serve a netlist
 * being built: each looks a name up through a NameIndex, which first takes in the names appended
 * since its last look, and appends the name on a miss. The const find methods scan the lists
 * directly and leave the indexes alone. Both give positions in the same vectors, so a number holds
 * only while the entries before it stay in place.
 */
#include "engine/circuit/Netlist.h"

#include <utility>

namespace vo808::circuit {

std::string toLowerAscii(std::string text)
{
    // The C locale's tolower, whatever locale the host process runs in.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

namespace {

int findIn(const std::vector<std::string>& names, const std::string& lowered, std::size_t from = 0)
{
    for (std::size_t i = from; i < names.size(); ++i)
        if (names[i] == lowered)
            return static_cast<int>(i);
    return -1;
}

} // namespace

NameIndex::NameIndex(NameIndex&& other) noexcept : positions(std::move(other.positions)), indexed(other.indexed)
{
    // A moved-from map has unspecified content, so it is emptied together with the count. Were
    // indexed to stay at 5 over an empty map, find would skip names 0 to 4 and report them absent.
    other.positions.clear();
    other.indexed = 0;
}

NameIndex& NameIndex::operator=(const NameIndex& other)
{
    if (this != &other)
    {
        positions.clear();
        indexed = 0;
    }
    return *this;
}

NameIndex& NameIndex::operator=(NameIndex&& other) noexcept
{
    if (this != &other)
    {
        positions = std::move(other.positions);
        indexed = other.indexed;
        other.positions.clear();
        other.indexed = 0;
    }
    return *this;
}

// Pass the same list at each call and leave indexed entries unchanged, as only a drop in size is
// noticed. With indexed at 3 and five names, positions 3 and 4 are added before the lookup.
int NameIndex::find(const std::vector<std::string>& names, const std::string& lowered)
{
    // A list that shrank is no longer the one indexed: start again.
    if (names.size() < indexed)
    {
        positions.clear();
        indexed = 0;
    }
    // emplace keeps the first position of a name that appears twice.
    for (; indexed < names.size(); ++indexed)
        positions.emplace(names[indexed], static_cast<int>(indexed));
    const auto found = positions.find(lowered);
    return found == positions.end() ? -1 : found->second;
}

// Ground takes position 0 at once, so the first other node becomes 1.
Netlist::Netlist() : nodes{"0"} {}

int Netlist::findNode(const std::string& name) const
{
    const std::string lowered = toLowerAscii(name);
    if (lowered == "0" || lowered == "gnd")
        return 0;
    return findIn(nodes, lowered, 1);
}

int Netlist::findInput(const std::string& name) const
{
    return findIn(inputs, toLowerAscii(name));
}

int Netlist::findControl(const std::string& name) const
{
    return findIn(controls, toLowerAscii(name));
}

int Netlist::findOutput(const std::string& name) const
{
    const std::string lowered = toLowerAscii(name);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == lowered)
            return static_cast<int>(i);
    return -1;
}

int Netlist::addNode(const std::string& name)
{
    std::string lowered = toLowerAscii(name);
    if (lowered == "0" || lowered == "gnd")
        return 0;
    const int found = nodeIndex.find(nodes, lowered);
    if (found >= 0)
        return found;
    nodes.push_back(std::move(lowered));
    return static_cast<int>(nodes.size() - 1);
}

int Netlist::addInput(const std::string& name)
{
    std::string lowered = toLowerAscii(name);
    const int found = inputIndex.find(inputs, lowered);
    if (found >= 0)
        return found;
    inputs.push_back(std::move(lowered));
    return static_cast<int>(inputs.size() - 1);
}

int Netlist::addControl(const std::string& name)
{
    std::string lowered = toLowerAscii(name);
    const int found = controlIndex.find(controls, lowered);
    if (found >= 0)
        return found;
    controls.push_back(std::move(lowered));
    // Grows in step with controls, so one position serves both lists; 0.5 stands until a .control
    // line sets a value.
    controlDefaults.push_back(0.5);
    return static_cast<int>(controls.size() - 1);
}

} // namespace vo808::circuit
