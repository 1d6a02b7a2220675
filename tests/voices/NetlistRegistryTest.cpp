/*
 * Checks the lookup tables and naming rules for the circuits' netlists against expected values
 * written out by hand. The registry is compared row by row and tied back to the embedded texts;
 * node names are then run through the prefix rules, and a circuit set is checked to give a
 * repeated name its old slot. The tests share no fixture, but the running number behind circuit
 * names belongs to the whole process. One test therefore needs a fresh process, and the other asks
 * only that numbers differ, not which ones they are.
 */
#include "engine/voices/CircuitSet.h"
#include "engine/voices/EmbeddedNetlists.h"
#include "engine/voices/NetlistRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using vo808::globalNodeName;

TEST(NetlistRegistry, RowsInOrder)
{
    struct Row
    {
        const char* key;
        const char* fileName;
        const char* board;
    };
    // Order matters, since rows are matched by index. Key and file name differ in one row only:
    // "oh" is loaded from "hats".
    const Row rows[16] = {
        {"accent", "accent", "main"}, {"noise", "noise", "main"},     {"bd", "bd", "main"},
        {"sd", "sd", "main"},         {"lt", "lt", "main"},           {"mt", "mt", "main"},
        {"ht", "ht", "main"},         {"rs", "rs", "main"},           {"cp", "cp", "main"},
        {"ma", "ma", "main"},         {"mtrig", "mtrig", "voicing"},  {"metal", "metal", "voicing"},
        {"cb", "cb", "voicing"},      {"cy", "cy", "voicing"},        {"oh", "hats", "voicing"},
        {"mix", "mix", "voicing"},
    };
    const auto& registry = vo808::netlistRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i)
    {
        SCOPED_TRACE(rows[i].key);
        EXPECT_EQ(registry[i].key, rows[i].key);
        EXPECT_EQ(registry[i].fileName, rows[i].fileName);
        EXPECT_EQ(registry[i].board, rows[i].board);
        // Each row carries the embedded file of its own name.
        bool found = false;
        // The search runs on after a match, so a second text of the same name would be compared
        // too. Comparing data() compares addresses: a row must view the embedded text itself, and
        // an equal copy would fail.
        for (const vo808::EmbeddedText& embedded : vo808::embeddedNetlistTexts())
            if (embedded.name == registry[i].fileName)
            {
                found = true;
                EXPECT_EQ(embedded.text.data(), registry[i].text.data());
            }
        EXPECT_TRUE(found);
        EXPECT_NE(registry[i].text.find(".output"), std::string_view::npos);
    }
    EXPECT_NE(vo808::modelsText().find(".model 2SC945 NPN"), std::string_view::npos);
    // One more than the sixteen distinct file names in the table above.
    EXPECT_EQ(vo808::embeddedNetlistTexts().size(), 17u);
}

TEST(NetlistRegistry, VoiceCodesAndPlugsInBusOrder)
{
    // Open and closed hat have separate codes here, although the registry has a single "oh" row
    // and no "ch".
    const char* codes[11] = {"bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"};
    for (std::size_t i = 0; i < 11; ++i)
    {
        EXPECT_EQ(vo808::voiceCodes[i], codes[i]);
        EXPECT_EQ(vo808::plugNames[i], "plug_" + std::string(codes[i]));
    }
}

TEST(GlobalNodeName, Rules)
{
    // No prefix marks a shared circuit: "@x" then becomes "board.x", while a plain name passes
    // through unchanged.
    const std::optional<std::string_view> none;
    struct Case
    {
        const char* name;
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

    for (const char* shared : {"nz", "wn", "pn", "o1", "o2", "o3", "o4", "o5", "o6", "hi", "lo", "acc", "trig", "mono", "ntrig"})
        EXPECT_EQ(globalNodeName(shared, "cb"), shared);
}

TEST(CircuitSet, SlotForRegistersEachNameOnce)
{
    vo808::CircuitSet board;
    EXPECT_EQ(board.slotFor("trig"), 0);
    EXPECT_EQ(board.slotFor("jack.bd"), 1);
    // Set before the next new name is registered, to show that growing the set keeps existing
    // values and starts the new node at zero.
    board.nodes[1] = 3.5;
    EXPECT_EQ(board.slotFor("trig"), 0);
    EXPECT_EQ(board.slotFor("jack.bd"), 1);
    EXPECT_EQ(board.slotFor("data.bd"), 2);
    ASSERT_EQ(board.nodes.size(), 3u);
    EXPECT_EQ(board.nodes[1], 3.5);
    EXPECT_EQ(board.nodes[2], 0.0);
    EXPECT_EQ(board.nodeMap.size(), 3u);
}

TEST(CircuitNamesDeathTest, RunningNumberStartsAtOnePerProcess)
{
    // The threadsafe style runs the statement in a newly started process, so numbers already used
    // by other tests here don't count. A merely forked child would inherit the advanced counter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
    // One list per thread, so the naming call is the only thing the threads contend for.
    std::vector<std::string> names[4];
    std::vector<std::thread> threads;
    for (auto& list : names)
        threads.emplace_back([&list] {
            for (int i = 0; i < 500; ++i)
                list.push_back(vo808::nextCircuitName("x"));
        });
    // The lists may be read only after every thread has finished.
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> all;
    for (const auto& list : names)
        all.insert(list.begin(), list.end());
    // Four threads times 500 names. The prefix is the same throughout, so a single repeated number
    // would leave 1999 in the set.
    EXPECT_EQ(all.size(), 2000u);
}
