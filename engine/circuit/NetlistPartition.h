#pragma once

// Cuts a voice netlist that declares ".part" sections into one complete netlist
// text per part. A node a part takes as an input ("in=") becomes a voltage source
// driven by the input "@" + node; every other part that uses that node without
// taking it gets the output "@" + node on it, so the voice engine can link them.

#include <cstddef>
#include <string>
#include <vector>

namespace vo808::circuit {

struct NetlistPart
{
    std::string name;   // lower-case part name
    std::string text;   // the part's netlist text, every line ending in a line feed
    bool sleep = false; // the part may sleep while quiet
};

// The most parts a netlist divides into, and the most text the parts hold together
// (every part repeats the directives, so the texts can outgrow the netlist many
// times): dividing costs time and memory in proportion to the parts times the text,
// and a division past either is refused. The machine's netlists have at most 7
// parts of a few kilobytes.
constexpr std::size_t maximumNetlistParts = 64;
constexpr std::size_t maximumPartTextBytes = std::size_t{64} << 20;

// Returns the parts in the order of their ".part" lines, or nothing when the text
// has no ".part" line. Throws std::runtime_error on an inconsistent division, and
// on one past the bounds above: "more than 64 .part lines (a netlist divides into
// at most 64 parts)", "the parts' texts would be larger than 64 MiB".
std::vector<NetlistPart> partitionNetlist(const std::string& text);

} // namespace vo808::circuit
