#include "engine/circuit/Netlist.h"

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
    const int found = findNode(name);
    if (found >= 0)
        return found;
    nodes.push_back(toLowerAscii(name));
    return static_cast<int>(nodes.size() - 1);
}

int Netlist::addInput(const std::string& name)
{
    const int found = findInput(name);
    if (found >= 0)
        return found;
    inputs.push_back(toLowerAscii(name));
    return static_cast<int>(inputs.size() - 1);
}

int Netlist::addControl(const std::string& name)
{
    const int found = findControl(name);
    if (found >= 0)
        return found;
    controls.push_back(toLowerAscii(name));
    controlDefaults.push_back(0.5);
    return static_cast<int>(controls.size() - 1);
}

} // namespace vo808::circuit
