#pragma once

// The catalogue of the real board parts that the netlists model: every resistor,
// capacitor, diode, transistor, potentiometer, trimmer and IC of the sixteen
// registry netlists, with its designator as printed on the boards, its board, a
// short value text and its pins, each joined to a qualified circuit node. The
// service view reads it for part values, chip captions, probe menus and probe
// captions; readers store entry indices, so the order of the list is fixed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vo808 {

struct BoardPin
{
    std::string name; // pin label: "1", "wiper", "A", "B", "+", "out", "I abc", ...
    std::string node; // registry key, ".", the node's netlist name ("bd.q39b", "mix.0")
};

struct BoardPart
{
    std::string ref;            // designator: R152, C38, D52, Q39, VR4, TM3, IC12a, IC22
    std::string netlist;        // key of the registry row the part came from
    std::string board;          // "main", "voicing" or "jackb"
    std::string value;          // "4.7k", "0.047u", "10k(B)", "2sc945", "op-amp", "OTA", "comparator"
    std::vector<BoardPin> pins; // at most four, in a fixed order by kind
};

// Where the catalogue takes its texts from: (file name, embedded text) -> text,
// as netlistSource answers.
using PartsTextSource = std::function<std::string_view(std::string_view fileName, std::string_view embeddedText)>;

// The catalogue, built on the first call (from any thread; a concurrent first
// caller waits) from the texts netlistSource gives, so replacement netlists are
// honoured. Read-only and shared for the life of the process; never fails.
const std::vector<BoardPart>& partsCatalogue();

// Appends the catalogue's entries to parts, taking every text from source: row
// after row of the registry, first the row's element entries in netlist order,
// then its op-amp entries in text order. A row whose text cannot be had or read
// contributes nothing. partsCatalogue builds its list with netlistSource; a tool
// or test may pass another source.
void buildPartsCatalogue(std::vector<BoardPart>& parts, const PartsTextSource& source);

// The value text of a part. kind 'C': farads, shown in picofarads ("22p") below
// 999.5 pF, else in microfarads ("0.047u"). Any other kind: ohms, "1M", "4.7k" or
// "220". Kind 'P' adds the taper: "(A)" below 0.5, "(C)" above, "(B)" at 0.5.
// Always formatted as in the C locale, whatever LC_NUMERIC the host set.
std::string formatPartValue(char kind, double value, double taper);

// key, ".", and the name at the element's which-th node index ("0" for ground).
std::string qualifiedNodeName(std::string_view key, const std::vector<std::string>& nodeNames,
                              const std::vector<std::int32_t>& nodeIndices, std::size_t which);

} // namespace vo808
