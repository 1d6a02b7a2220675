/*
 * Builds the registry of embedded netlists from circuitTable and turns a circuit's local net names
 * into names in the shared node table. The registry and the models text are each made on first use
 * and then kept, so the references and views handed out stay valid. The name functions depend on
 * their arguments alone, except for one process-wide counter that numbers loaded circuits.
 */
#include "engine/voices/NetlistRegistry.h"

#include "engine/voices/EmbeddedNetlists.h"

#include <atomic>
#include <stdexcept>

namespace vo808 {

namespace {

std::string_view embeddedText(std::string_view name)
{
    for (const EmbeddedText& entry : embeddedNetlistTexts())
        if (entry.name == name)
            return entry.text;
    // The build embeds every name the registry lists; a missing one is a build fault.
    throw std::logic_error("no embedded netlist " + std::string(name));
}

using Registry = std::array<NetlistEntry, voiceRouting.circuitCount>;

Registry makeRegistry()
{
    Registry registry;
    // Rows without a netlist are skipped, so next counts entries, not rows; the table must not
    // hold more than circuitCount rows with a netlist.
    std::size_t next = 0;
    for (const CircuitRow& row : circuitTable)
        if (!row.netlist.empty())
            registry[next++] = {row.code, row.netlist, embeddedText(row.netlist), row.board};
    return registry;
}

bool isSharedNet(std::string_view name)
{
    static constexpr std::string_view shared[] = {"nz", "wn", "pn", "o1",  "o2",   "o3",   "o4",   "o5",
                                                  "o6", "hi", "lo", "acc", "trig", "mono", "ntrig"};
    for (std::string_view net : shared)
        if (name == net)
            return true;
    return false;
}

} // namespace

const Registry& netlistRegistry()
{
    static const Registry registry = makeRegistry();
    return registry;
}

std::string_view modelsText()
{
    static const std::string_view text = embeddedText("models");
    return text;
}

std::string globalNodeName(std::string_view name, std::optional<std::string_view> prefix)
{
    // Tested before the missing-prefix case, which would return the "@" unchanged: "@x" gives
    // "bd.x" under prefix "bd" and "board.x" without one.
    if (!name.empty() && name.front() == '@')
        return std::string(prefix.value_or("board")) + "." + std::string(name.substr(1));
    if (isSharedNet(name) || !prefix)
        return std::string(name);
    if (name == "oh" || name == "ch")
        return "jack." + std::string(name);
    if (name == "out")
        return "jack." + std::string(*prefix);
    if (name == "data")
        return "data." + std::string(*prefix);
    // The prefix is dropped here: substr(4) cuts "data", so "dataoh" becomes "data.oh".
    if (name == "dataoh" || name == "datach")
        return "data." + std::string(name.substr(4));
    return std::string(*prefix) + "." + std::string(name);
}

std::string nextCircuitName(std::optional<std::string_view> prefix)
{
    static std::atomic<unsigned long> counter{0};
    // fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough, as
    // the number only has to be unique and guards no other data.
    const unsigned long number = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return std::string(prefix.value_or("board")) + ":" + std::to_string(number);
}

} // namespace vo808
