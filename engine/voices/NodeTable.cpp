/*
 * Hands out slots by name while the board is built, then serves voltages by slot index. Names map
 * to indices into one growing vector, so a slot number stays fixed once given. nameEngineLines
 * must run before restLines, which indexes with the slots it stores. Each record also keeps a
 * sorted list of the slots its voice writes, which the ownership test searches.
 */
#include "engine/voices/NodeTable.h"

#include "engine/voices/BoardLines.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/Voice.h"

#include <algorithm>

namespace vo808 {

int NodeTable::slotFor(const std::string& name)
{
    // The vector's size before the insertion is the new slot; a known name keeps its old one.
    // Adding a slot may reallocate the vector, so pointers from values() must be fetched again
    // afterwards.
    const auto [entry, added] = slotOfName.try_emplace(name, static_cast<int>(voltages.size()));
    if (added)
        voltages.push_back(0.0);
    return entry->second;
}

int NodeTable::find(const std::string& name) const
{
    const auto found = slotOfName.find(name);
    return found == slotOfName.end() ? -1 : found->second;
}

void NodeTable::restLines(bool railOn) noexcept
{
    // Clears every slot, circuit outputs included, so the two lines that rest at other voltages
    // are set after it.
    std::fill(voltages.begin(), voltages.end(), 0.0);
    voltages[static_cast<std::size_t>(mono)] = monoHighVolts;
    voltages[static_cast<std::size_t>(rail)] = railOn ? railVolts : 0.0;
}

void NodeTable::nameEngineLines()
{
    mono = slotFor("mono");
    rail = slotFor("mute");
    accent = slotFor("acc");
    noise = slotFor("nz");
    whiteNoise = slotFor("wn");
    whiteNoiseUp = slotFor("wn.up");
    for (int k = 0; k < oscillatorCount; ++k)
        oscillators[static_cast<std::size_t>(k)] = slotFor("o" + std::to_string(k + 1));
    for (int bus = 0; bus < busCount; ++bus)
        data[static_cast<std::size_t>(bus)] = slotFor("data." + std::string(voiceCodes[static_cast<std::size_t>(bus)]));
}

std::vector<bool> NodeTable::movingEngineLines() const
{
    std::vector<bool> moving(voltages.size(), false);
    const auto markMoving = [&](int slot) {
        if (slot >= 0 && static_cast<std::size_t>(slot) < moving.size())
            moving[static_cast<std::size_t>(slot)] = true;
    };
    markMoving(noise);
    markMoving(whiteNoiseUp);
    for (const int slot : oscillators)
        markMoving(slot);
    return moving;
}

const std::vector<int>& NodeTable::claimOutputs(int record, const Voice& voice)
{
    std::vector<int>& slots = owned[static_cast<std::size_t>(record)];
    // Claiming again replaces the record's earlier list, also for a caller still holding the
    // returned reference.
    slots.clear();
    for (const circuit::LinkedCircuit& part : voice.parts())
        for (const circuit::OutputLink& link : part.outputLinks())
            slots.push_back(link.node);
    std::sort(slots.begin(), slots.end());
    // unique only drops neighbours, so it needs the sort: 7, 3, 7 becomes 3, 7.
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
}

bool NodeTable::owns(int record, int slot) const noexcept
{
    const std::vector<int>& slots = owned[static_cast<std::size_t>(record)];
    // Relies on the order claimOutputs leaves; a record that has claimed nothing owns no slot.
    return std::binary_search(slots.begin(), slots.end(), slot);
}

} // namespace vo808
