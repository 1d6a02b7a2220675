#pragma once

// Cuts a voice netlist that declares ".part" sections into one complete netlist
// text per part. A node a part takes as an input ("in=") becomes a voltage source
// driven by the input "@" + node; every other part that uses that node without
// taking it gets the output "@" + node on it, so the voice engine can link them.

#include <string>
#include <vector>

namespace vo808::circuit {

struct NetlistPart
{
    std::string name;   // lower-case part name
    std::string text;   // the part's netlist text, every line ending in a line feed
    bool sleep = false; // the part may sleep while quiet
};

// Returns the parts in the order of their ".part" lines, or nothing when the text
// has no ".part" line. Throws std::runtime_error on an inconsistent division.
std::vector<NetlistPart> partitionNetlist(const std::string& text);

} // namespace vo808::circuit
