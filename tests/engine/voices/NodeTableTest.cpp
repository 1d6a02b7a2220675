#include "engine/voices/NodeTable.h"

#include "engine/circuit/LinkedCircuitParts.h"

#include "engine/voices/Voice.h"
#include "engine/voices/VoiceSleepBooks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using vo808::NodeTable;

TEST(NodeTable, SlotForRegistersEachNameOnce)
{
    NodeTable table;
    EXPECT_EQ(table.slotFor("trig"), 0);
    EXPECT_EQ(table.slotFor("jack.bd"), 1);
    table[1] = 3.5;
    EXPECT_EQ(table.slotFor("trig"), 0);
    EXPECT_EQ(table.slotFor("jack.bd"), 1);
    EXPECT_EQ(table.slotFor("data.bd"), 2);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1], 3.5);
    EXPECT_EQ(table[2], 0.0);
    EXPECT_EQ(table.slotsByName().size(), 3u);

    // Looking a name up neither adds it nor moves another's slot.
    EXPECT_EQ(table.find("jack.bd"), 1);
    EXPECT_EQ(table.find("jack.sd"), -1);
    EXPECT_EQ(table.size(), 3u);
}

TEST(NodeTable, EngineLinesAreNamedRestedAndMarked)
{
    NodeTable table;
    const int before = table.slotFor("data.bd"); // a circuit loaded first already reads it
    table.nameEngineLines();
    EXPECT_EQ(table.dataSlot(0), before);

    // Each line has the slot of its name, and no two lines share one.
    const struct
    {
        const char* name;
        int slot;
    } lines[] = {{"mono", table.monoSlot()},      {"mute", table.railSlot()},      {"acc", table.accSlot()},
                 {"nz", table.noiseSlot()},       {"wn", table.wnSlot()},          {"wn.up", table.wnUpSlot()},
                 {"o1", table.oscillatorSlot(0)}, {"o6", table.oscillatorSlot(5)}, {"data.sd", table.dataSlot(1)},
                 {"data.cy", table.dataSlot(8)}};
    std::set<int> distinct;
    for (const auto& line : lines)
    {
        EXPECT_EQ(table.find(line.name), line.slot) << line.name;
        distinct.insert(line.slot);
    }
    EXPECT_EQ(distinct.size(), std::size(lines));

    // At rest every line is 0 V but the pulse line (high: no pulse) and, once it is
    // on, the rail.
    for (const bool railOn : {true, false})
    {
        for (std::size_t slot = 0; slot < table.size(); ++slot)
            table[static_cast<int>(slot)] = 1.25;
        table.restLines(railOn);
        for (std::size_t slot = 0; slot < table.size(); ++slot)
        {
            const int s = static_cast<int>(slot);
            const double expected = s == table.monoSlot() ? 15.0 : s == table.railSlot() && railOn ? -15.0 : 0.0;
            EXPECT_EQ(table[s], expected) << "slot " << s << (railOn ? ", rail on" : ", rail off");
        }
    }

    // The engine drives the pulse, rail, accent, noise and instrument lines at the
    // internal rate, the oscillators and the resampled white noise at the group
    // rate; the white noise itself is the noise circuit's output.
    std::vector<int> internalRate;
    std::vector<int> groupRate;
    table.forEachEngineLine([&](int slot, bool group) { (group ? groupRate : internalRate).push_back(slot); });
    const std::set<int> expectedGroup = {table.wnUpSlot(),        table.oscillatorSlot(0), table.oscillatorSlot(1),
                                         table.oscillatorSlot(2), table.oscillatorSlot(3), table.oscillatorSlot(4),
                                         table.oscillatorSlot(5)};
    EXPECT_EQ(std::set<int>(groupRate.begin(), groupRate.end()), expectedGroup);
    std::set<int> expectedInternal = {table.monoSlot(), table.railSlot(), table.accSlot(), table.noiseSlot()};
    for (int bus = 0; bus < NodeTable::busCount; ++bus)
        expectedInternal.insert(table.dataSlot(bus));
    EXPECT_EQ(std::set<int>(internalRate.begin(), internalRate.end()), expectedInternal);

    // Of them, the noise and the oscillators keep moving while the board is quiet.
    const std::vector<bool> moving = table.movingEngineLines();
    ASSERT_EQ(moving.size(), table.size());
    for (std::size_t slot = 0; slot < moving.size(); ++slot)
    {
        const int s = static_cast<int>(slot);
        const bool expected = s == table.noiseSlot() || expectedGroup.count(s) != 0;
        EXPECT_EQ(moving[slot], expected) << "slot " << s;
    }
}

TEST(NodeTable, RecordsTakeBackOnlyTheSlotsTheyWrite)
{
    NodeTable table;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        table.slotFor(name);

    // Two parts, writing slots out of order and one slot twice.
    vo808::Voice voice;
    vo808::VoiceSleepBooks::makeParts(voice, 2);
    vo808::circuit::LinkedCircuitParts::outputLinks(vo808::VoiceSleepBooks::part(voice, 0)) = {{0, 4}, {1, 1}};
    vo808::circuit::LinkedCircuitParts::outputLinks(vo808::VoiceSleepBooks::part(voice, 1)) = {{0, 1}, {1, 3}};
    EXPECT_EQ(table.claimOutputs(2, voice), (std::vector<int>{1, 3, 4}));
    for (int slot = 0; slot < 6; ++slot)
    {
        EXPECT_EQ(table.owns(2, slot), slot == 1 || slot == 3 || slot == 4) << slot;
        EXPECT_FALSE(table.owns(3, slot)) << slot;
    }

    // A row's copy gives back the record's slots, and nothing else.
    const double copy[] = {10, 11, 12, 13, 14, 15};
    table.takeOwnedValues(2, copy);
    const double expected[] = {0, 11, 0, 13, 14, 0};
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(table[slot], expected[slot]) << slot;

    // Claimed again, a record owns what it writes now.
    vo808::VoiceSleepBooks::makeParts(voice, 1);
    vo808::circuit::LinkedCircuitParts::outputLinks(vo808::VoiceSleepBooks::part(voice, 0)) = {{0, 5}};
    EXPECT_EQ(table.claimOutputs(2, voice), (std::vector<int>{5}));
    EXPECT_FALSE(table.owns(2, 1));
}

} // namespace
