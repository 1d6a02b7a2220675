/*
 * Checks how the circuit table becomes a netlist registry, a voice routing and the names of
 * circuits and their nodes. The registry is walked in step with the table, while the routing is
 * compared with the shipped table's known counts and with a copy of that table extended by one
 * row. Small broken tables go through the same checker, which answers with a problem text, or an
 * empty one for a sound table. The last tests cover the running number in circuit names, which is
 * state shared by the whole process: one needs a fresh process, the other calls it from several
 * threads.
 */
#include "engine/voices/CircuitSet.h"
#include "engine/voices/EmbeddedNetlists.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/VoiceTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using vo808::globalNodeName;

// The registry is the circuit table's rows with a netlist, in the table's order,
// each carrying the embedded file of its own name.
TEST(NetlistRegistry, RowsOfTheTableWithTheirEmbeddedTexts)
{
    const auto& registry = vo808::netlistRegistry();
    std::size_t next = 0;
    for (const vo808::CircuitRow& row : vo808::circuitTable)
    {
        // A row may have no netlist. It gets no registry entry, so next stays put while the table
        // loop moves on.
        if (row.netlist.empty())
            continue;
        // Stops the test before the index below could run past the end of a registry that is too
        // short.
        ASSERT_LT(next, registry.size());
        const vo808::NetlistEntry& entry = registry[next++];
        SCOPED_TRACE(entry.key);
        EXPECT_EQ(entry.key, row.code);
        EXPECT_EQ(entry.fileName, row.netlist);
        EXPECT_EQ(entry.board, row.board);
        bool found = false;
        for (const vo808::EmbeddedText& embedded : vo808::embeddedNetlistTexts())
            if (embedded.name == entry.fileName)
            {
                found = true;
                // Compares addresses, not characters: the entry must view the embedded text
                // itself, so an equal copy would fail.
                EXPECT_EQ(embedded.text.data(), entry.text.data());
            }
        EXPECT_TRUE(found);
        EXPECT_NE(entry.text.find(".output"), std::string_view::npos);
    }
    // The loop proves that each netlist row has its entry; this proves that the registry holds no
    // entries beyond them.
    EXPECT_EQ(next, registry.size());
    EXPECT_EQ(registry.size(), 16u);
    EXPECT_NE(vo808::modelsText().find(".model 2SC945 NPN"), std::string_view::npos);
}

// The table's own properties: unique codes, every bus fed and plugged, every
// instrument bit mapped to a record with a circuit, every row played once.
TEST(VoiceTable, EveryBusFedAndEveryBitMapped)
{
    EXPECT_EQ(vo808::checkVoiceTable(vo808::circuitTable), "");
    const vo808::VoiceRouting& routing = vo808::voiceRouting;
    // There is one record more than there are buses: the maracas have a record of their own but
    // sound on the hand clap's bus, as checked at the end of this test.
    EXPECT_EQ(routing.voiceCount, 12);
    EXPECT_EQ(routing.busCount, 11);
    EXPECT_EQ(routing.rowCount, 10);
    std::set<std::string_view> codes;
    for (int bus = 0; bus < routing.busCount; ++bus)
    {
        SCOPED_TRACE(bus);
        const std::string_view code = routing.busCode[static_cast<std::size_t>(bus)];
        EXPECT_TRUE(codes.insert(code).second);
        EXPECT_EQ(vo808::voiceCodes[static_cast<std::size_t>(bus)], code);
        EXPECT_EQ(vo808::plugNames[static_cast<std::size_t>(bus)], "plug_" + std::string(code));
        // recordOfBit is indexed by bit number, and here the bus number serves as that index. This
        // holds for the shipped table, where bus n is struck by bit n; a bus added later need not
        // follow it, as the twelfth voice below shows.
        const int record = routing.recordOfBit[static_cast<std::size_t>(bus)];
        // A negative record would become a huge index in the casts below, so the test must stop
        // here rather than carry on.
        ASSERT_GE(record, 0);
        EXPECT_TRUE(routing.hasCircuit[static_cast<std::size_t>(record)]);
        // Buses and bits are masks per record, so one record may own several of each; only this
        // bus's bit is tested. Bus 3, for example, is tested with 1 << 3 = 0x8.
        EXPECT_NE(routing.busesOfRecord[static_cast<std::size_t>(record)] & (1u << bus), 0u);
        EXPECT_NE(routing.bitsOfRecord[static_cast<std::size_t>(record)] & (1u << bus), 0u);
    }
    // insert reports false for a record already in the set, so a record that plays in two rows
    // fails at the second one.
    std::set<int> played;
    for (int row = 0; row < routing.rowCount; ++row)
        EXPECT_TRUE(played.insert(routing.rowRecord[static_cast<std::size_t>(row)]).second);
    // The maracas play in the hand clap's row, on its bus, from its bit.
    EXPECT_EQ(routing.switchedRowRecord[static_cast<std::size_t>(routing.rowOfRecord[vo808::Record::cp])],
              vo808::Record::ma);
    // The switched tables give the routing with the maracas switch on: the same bit and row lead
    // to the other record, while the bus stays the same.
    EXPECT_EQ(routing.switchedRecordOfBit[static_cast<std::size_t>(vo808::Bus::cp)], vo808::Record::ma);
    EXPECT_EQ(routing.busOfRecord[vo808::Record::ma], vo808::Bus::cp);
}

// A table that lacks something is named by the check, row by row.
TEST(VoiceTable, BrokenTablesAreNamed)
{
    using vo808::VoiceRate;
    // Each table has two voices, a and b, and a circuit m that is no voice: its record, bus and
    // row are -1 and it has no bits. Each case spoils one property, so that the expected problem
    // is the one reported.
    struct Case
    {
        const char* what;
        // The columns are code, netlist, board, record, bus, row, instrument bits, rate, plug and
        // whether the record is a switched one. In the gap case, for example, b has record 2 on
        // bus 1 and row 1, so record 1 is missing.
        std::array<vo808::CircuitRow, 3> rows;
        std::string_view problem;
    };
    const Case cases[] = {
        {"a code twice",
         {{{"a", "a", "main", 0, 0, 0, 0x1, VoiceRate::Internal, "plug_a", false},
           {"a", "b", "main", 1, 1, 1, 0x2, VoiceRate::Internal, "plug_b", false},
           {"m", "m", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false}}},
         "two rows share a code"},
        {"a gap in the records",
         {{{"a", "a", "main", 0, 0, 0, 0x1, VoiceRate::Internal, "plug_a", false},
           {"b", "b", "main", 2, 1, 1, 0x2, VoiceRate::Internal, "plug_b", false},
           {"m", "m", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false}}},
         "records not numbered from 0 without a gap"},
        {"a bus nobody feeds: a row without a circuit",
         {{{"a", "a", "main", 0, 0, 0, 0x1, VoiceRate::Internal, "plug_a", false},
           {"b", {}, "main", 1, 1, 1, 0x2, VoiceRate::Internal, "plug_b", false},
           {"m", "m", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false}}},
         "a row without exactly one record that plays it"},
        {"two buses on one instrument bit",
         {{{"a", "a", "main", 0, 0, 0, 0x1, VoiceRate::Internal, "plug_a", false},
           {"b", "b", "main", 1, 1, 1, 0x1, VoiceRate::Internal, "plug_b", false},
           {"m", "m", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false}}},
         "a bus without an instrument bit of its own"},
        {"a bus without a plug",
         {{{"a", "a", "main", 0, 0, 0, 0x1, VoiceRate::Internal, "plug_a", false},
           {"b", "b", "main", 1, 1, 1, 0x2, VoiceRate::Internal, {}, false},
           {"m", "m", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false}}},
         "a bus without a plug control"},
        {"a switched record on other bits",
         {{{"a", "a", "main", 0, 0, 0, 0x1, VoiceRate::Internal, "plug_a", false},
           {"b", "b", "main", 1, 0, 0, 0x2, VoiceRate::Internal, {}, true},
           {"m", "m", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false}}},
         "a switched record unlike its row's record"},
    };
    // The problem text must match exactly, so rewording a message in the checker means changing it
    // here too.
    for (const Case& c : cases)
        EXPECT_EQ(vo808::checkVoiceTable(c.rows), c.problem) << c.what;
}

// A twelfth voice is one more row: its bus, row, bit, plug and rate follow, and
// every other voice keeps its routing.
TEST(VoiceTable, ATwelfthVoiceIsOneMoreRow)
{
    // Built by a lambda that runs at compile time, so the longer table can feed the static_assert
    // and the constexpr routing below.
    constexpr std::array<vo808::CircuitRow, vo808::circuitTable.size() + 1> table = [] {
        std::array<vo808::CircuitRow, vo808::circuitTable.size() + 1> rows{};
        for (std::size_t i = 0; i < vo808::circuitTable.size(); ++i)
            rows[i] = vo808::circuitTable[i];
        // Record 12, bus 11 and row 10 are the next free numbers. The bit is 0x1000, number 12,
        // and not 0x800, because 0x800 marks an accent in the hits. Bus and bit numbers therefore
        // differ for this voice.
        rows.back() = {"tv", "tv", "voicing", 12, 11, 10, 0x1000, vo808::VoiceRate::Group, "plug_tv", false};
        return rows;
    }();
    // The extended table must pass the same check as the shipped one, and must do so at compile
    // time.
    static_assert(vo808::checkVoiceTable(table).empty());
    constexpr vo808::VoiceRouting routing = vo808::routeVoices(table);
    const vo808::VoiceRouting& before = vo808::voiceRouting;
    EXPECT_EQ(routing.voiceCount, 13);
    EXPECT_EQ(routing.busCount, 12);
    EXPECT_EQ(routing.rowCount, 11);
    // The sixteen netlists of the shipped table and the new one.
    EXPECT_EQ(routing.circuitCount, 17);
    EXPECT_EQ(routing.busOfRecord[12], 11);
    EXPECT_EQ(routing.rowRecord[10], 12);
    // Indexed by bit number, so 12 here stands for 0x1000, whereas the bus arrays around it use
    // 11.
    EXPECT_EQ(routing.recordOfBit[12], 12);
    EXPECT_EQ(routing.bitsOfRecord[12], 0x1000);
    EXPECT_EQ(routing.busCode[11], "tv");
    EXPECT_EQ(routing.busBit[11], 0x1000);
    EXPECT_EQ(routing.instrumentBits, before.instrumentBits | 0x1000);
    EXPECT_EQ(routing.plugName[11], "plug_tv");
    EXPECT_TRUE(routing.groupRateBus[11]);
    EXPECT_EQ(routing.groupRateBusCount, before.groupRateBusCount + 1);
    // The new row comes last in the table, so its bus and its record stand at the end of the
    // group-rate lists.
    EXPECT_EQ(routing.groupRateBuses[static_cast<std::size_t>(routing.groupRateBusCount - 1)], 11);
    EXPECT_EQ(routing.groupRateRecords[static_cast<std::size_t>(routing.groupRateRecordCount - 1)], 12);
    // Runs over the old records only: record 12 has no counterpart in the shipped routing to
    // compare with.
    for (int record = 0; record < before.voiceCount; ++record)
    {
        SCOPED_TRACE(record);
        EXPECT_EQ(routing.busOfRecord[static_cast<std::size_t>(record)],
                  before.busOfRecord[static_cast<std::size_t>(record)]);
        EXPECT_EQ(routing.rowOfRecord[static_cast<std::size_t>(record)],
                  before.rowOfRecord[static_cast<std::size_t>(record)]);
        EXPECT_EQ(routing.bitsOfRecord[static_cast<std::size_t>(record)],
                  before.bitsOfRecord[static_cast<std::size_t>(record)]);
        EXPECT_EQ(routing.busesOfRecord[static_cast<std::size_t>(record)],
                  before.busesOfRecord[static_cast<std::size_t>(record)]);
    }
}

// The rules overlap, so the cases also fix their precedence. A leading @ wins over everything:
// @out under bd becomes bd.out and not jack.bd. Shared names come before a voice's own names, and
// without a prefix a plain name is kept as it is.
TEST(GlobalNodeName, Rules)
{
    const std::optional<std::string_view> none;
    struct Case
    {
        const char* name;
        // Empty for a circuit that belongs to no single voice; its @ nets then go under board.
        std::optional<std::string_view> prefix;
        const char* expected;
    };
    const Case cases[] = {
        // Nets between the parts of one circuit, even when the net bears a shared or jack name.
        {"@x", "sd", "sd.x"},
        {"@x", none, "board.x"},
        {"@out", "bd", "bd.out"},
        {"@wn", "sd", "sd.wn"},
        // Shared nets keep their names under any prefix.
        {"wn", "sd", "wn"},
        {"trig", "bd", "trig"},
        {"ntrig", "cy", "ntrig"},
        {"hi", "oh", "hi"},
        // Shared circuits keep every name.
        {"mute", none, "mute"},
        {"bd", none, "bd"},
        {"out", none, "out"},
        {"data", none, "data"},
        {"oh", none, "oh"},
        // Voices.
        {"out", "bd", "jack.bd"},
        {"data", "bd", "data.bd"},
        {"x", "sd", "sd.x"},
        {"res", "bd", "bd.res"},
        {"oh", "oh", "jack.oh"},
        {"ch", "oh", "jack.ch"},
        {"dataoh", "oh", "data.oh"},
        {"datach", "oh", "data.ch"},
        // The maracas are loaded under the hand clap's code.
        {"out", "cp", "jack.cp"},
        {"data", "cp", "data.cp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(globalNodeName(c.name, c.prefix), c.expected) << c.name << " / " << c.prefix.value_or("(none)");

    // The complete list of shared nets tried here, under a voice prefix that would otherwise turn
    // each into cb.something.
    for (const char* shared :
         {"nz", "wn", "pn", "o1", "o2", "o3", "o4", "o5", "o6", "hi", "lo", "acc", "trig", "mono", "ntrig"})
        EXPECT_EQ(globalNodeName(shared, "cb"), shared);
}

TEST(CircuitNamesDeathTest, RunningNumberStartsAtOnePerProcess)
{
    // This style runs the test binary anew for the child, so names drawn by other tests in this
    // process cannot have advanced the counter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report only through its exit code, so the checks are gathered in ok. The
    // number runs on across prefixes: board takes 1 and sd then takes 2.
    EXPECT_EXIT(
        {
            bool ok = vo808::nextCircuitName(std::nullopt) == "board:1";
            ok = ok && vo808::nextCircuitName("sd") == "sd:2";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CircuitNames, ConcurrentCallsNeverShareANumber)
{
    // Each thread fills a list of its own, so the counter behind nextCircuitName is the only state
    // the threads share.
    std::vector<std::string> names[4];
    std::vector<std::thread> threads;
    for (auto& list : names)
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i)
                list.push_back(vo808::nextCircuitName("x"));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (const auto& list : names)
        all.insert(list.begin(), list.end());
    // Four threads with 500 names each make 2000. The set drops duplicates, so a single shared
    // number would leave 1999 or fewer.
    EXPECT_EQ(all.size(), 2000u);
}
