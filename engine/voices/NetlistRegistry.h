#pragma once

// The unit's circuits as embedded netlist texts, the voice codes and plug
// controls in bus order, and the names under which a circuit's inputs and
// outputs stand in the board's shared node table.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vo808 {

struct NetlistEntry
{
    std::string_view key;      // the circuit's key ("bd", "oh", ...)
    std::string_view fileName; // name of its text, here and in a replacement folder
    std::string_view text;     // the embedded text
    std::string_view board;    // "main" or "voicing"
};

// The sixteen circuits in a fixed order: the main board's accent, noise, bd, sd,
// lt, mt, ht, rs, cp, ma, then the voicing board's mtrig, metal, cb, cy, oh
// (file "hats") and mix.
const std::array<NetlistEntry, 16>& netlistRegistry();

// The semiconductor models and op-amp parameters put in front of every netlist;
// its file name is "models".
std::string_view modelsText();

// The eleven voice buses in order.
inline constexpr std::array<std::string_view, 11> voiceCodes{
    "bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"};

// The mixer's plug controls (a cable in the bus's MULTI OUT jack), in bus order.
inline constexpr std::array<std::string_view, 11> plugNames{
    "plug_bd", "plug_sd", "plug_lt", "plug_mt", "plug_ht", "plug_rs",
    "plug_cp", "plug_cb", "plug_cy", "plug_oh", "plug_ch"};

// The node-table name of a circuit input or output called name, for a circuit
// loaded with the given prefix (a voice code) or none (a shared circuit).
// "@x" is a net between the parts of one circuit: prefix (or "board") + ".x".
// The board's shared nets keep their names; so does every name of a circuit
// loaded without a prefix. Otherwise "out" is the voice's jack ("jack." + prefix),
// "data" its instrument line ("data." + prefix), "oh"/"ch" and "dataoh"/"datach"
// the hi-hats' jacks and lines, and any other name prefix + "." + name.
std::string globalNodeName(std::string_view name, std::optional<std::string_view> prefix);

// The diagnostic name of a freshly loaded circuit: the prefix (or "board"), ":" and
// a running number shared by every circuit loaded in the process, starting at 1.
// Safe to call from several threads: two engines may be built at the same time.
std::string nextCircuitName(std::optional<std::string_view> prefix);

} // namespace vo808
