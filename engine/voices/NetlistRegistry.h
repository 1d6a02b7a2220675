#pragma once

// The unit's circuits as embedded netlist texts, the voice codes and plug
// controls in bus order, and the names under which a circuit's inputs and
// outputs stand in the board's shared node table.

#include "engine/voices/VoiceTable.h"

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

// The circuits of circuitTable that have a netlist, in the table's order: the
// main board's accent, noise, bd, sd, lt, mt, ht, rs, cp, ma, then the voicing
// board's mtrig, metal, cb, cy, oh (file "hats") and mix.
const std::array<NetlistEntry, voiceRouting.circuitCount>& netlistRegistry();

// The semiconductor models and op-amp parameters put in front of every netlist;
// its file name is "models".
std::string_view modelsText();

// The voice buses' codes and the mixer's plug controls (a cable in the bus's
// MULTI OUT jack), in bus order.
inline constexpr std::array<std::string_view, voiceRouting.busCount> voiceCodes = [] {
    std::array<std::string_view, voiceRouting.busCount> codes;
    for (int bus = 0; bus < voiceRouting.busCount; ++bus)
        codes[static_cast<std::size_t>(bus)] = voiceRouting.busCode[static_cast<std::size_t>(bus)];
    return codes;
}();
inline constexpr std::array<std::string_view, voiceRouting.busCount> plugNames = [] {
    std::array<std::string_view, voiceRouting.busCount> names;
    for (int bus = 0; bus < voiceRouting.busCount; ++bus)
        names[static_cast<std::size_t>(bus)] = voiceRouting.plugName[static_cast<std::size_t>(bus)];
    return names;
}();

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
