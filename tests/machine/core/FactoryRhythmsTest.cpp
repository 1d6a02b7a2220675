// The basic rhythms that a new machine's pattern memory holds.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "machine/core/FactoryRhythms.h"
#include "machine/core/Machine.h"

namespace vo808 {
namespace {

// Checks that writeFactoryRhythms fills the machine's RAM with what the factoryRhythms table says,
// by decoding both sides to step words and comparing them. On the RAM side planes fetches the
// three nibbles of a step and stepWord folds them into one word; on the text side expectedSteps
// parses the notation independently of the writer. The fixture writes the rhythms into RAM holding
// a nonzero filler, so a cell the writer skips shows up in the tests that expect silence or zero.
struct Planes
{
    int ch; // port 3 nibble
    int cp; // port 4 nibble
    int bd; // port 5 nibble
};

// The address is page, pattern and step side by side, and the three chips lie 0x400 apart: page 1,
// pattern 14, step 11 reads 0x1EB, 0x5EB and 0x9EB. Nothing is masked, so pattern and step must
// stay within 0 to 15 and page within 0 to 3, or the fields run into each other.
Planes planes(const Machine& m, int pattern, int page, int step)
{
    const int a = (page << 8) | (pattern << 4) | step;
    return {m.ram[a], m.ram[0x400 + a], m.ram[0x800 + a]};
}

// Reassembles a step word from the three nibble planes.
uint16_t stepWord(const Machine& m, int pattern, int page, int step)
{
    const Planes p = planes(m, pattern, page, step);
    // In these tables the index is the bit number within the nibble, so the order of the entries
    // is the wiring: a port 5 nibble of 12 has bits 2 and 3 set and yields BD and AC.
    static const uint16_t port3[4] = {Machine::ChBit, Machine::OhBit, Machine::CyBit, Machine::CbBit};
    static const uint16_t port4[4] = {Machine::CpBit, Machine::RsBit, Machine::HtBit, Machine::MtBit};
    static const uint16_t port5[4] = {Machine::LtBit, Machine::SdBit, Machine::BdBit, Machine::AcBit};
    uint16_t w = 0;
    for (int b = 0; b < 4; ++b)
    {
        w |= (p.ch >> b & 1) ? port3[b] : 0;
        w |= (p.cp >> b & 1) ? port4[b] : 0;
        w |= (p.bd >> b & 1) ? port5[b] : 0;
    }
    return w;
}

// The step words a rhythm text describes, by a plain reading of the notation.
std::vector<uint16_t> expectedSteps(std::string_view text, int part)
{
    static const std::map<std::string, uint16_t> bits = {
        {"BD", Machine::BdBit}, {"SD", Machine::SdBit}, {"LT", Machine::LtBit}, {"MT", Machine::MtBit},
        {"HT", Machine::HtBit}, {"RS", Machine::RsBit}, {"CP", Machine::CpBit}, {"CB", Machine::CbBit},
        {"CY", Machine::CyBit}, {"OH", Machine::OhBit}, {"CH", Machine::ChBit}, {"AC", Machine::AcBit},
    };
    std::vector<uint16_t> steps;
    std::vector<std::string> words;
    std::string word;
    for (char c : std::string(text) + " ")
    {
        // The space appended to the text flushes the last word, and the empty check lets repeated
        // spaces pass without adding blank words.
        if (c == ' ')
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        }
        else
        {
            word += c;
        }
    }
    // Words come in pairs, an instrument name and then its steps; a name left without steps at the
    // end is ignored.
    for (size_t i = 0; i + 1 < words.size(); i += 2)
    {
        std::string s = words[i + 1];
        const size_t bar = s.find('|');
        // Without a bar, find gives npos, so part 0 takes the whole string and part 1 gets an
        // empty one.
        if (part == 0)
            s = s.substr(0, bar);
        else
            s = bar == std::string::npos ? "" : s.substr(bar + 1);
        // The longest line sets the number of steps; shorter lines are silent after their end.
        if (steps.size() < s.size())
            steps.resize(s.size(), 0);
        // Any character but a dot is a hit. An unknown instrument name makes at() throw, which
        // fails the test instead of dropping the line.
        for (size_t k = 0; k < s.size(); ++k)
            if (s[k] != '.')
                steps[k] |= bits.at(words[i]);
    }
    return steps;
}

class FactoryRhythms : public ::testing::Test
{
protected:
    Machine m;
    void SetUp() override
    {
        std::fill(std::begin(m.ram), std::end(m.ram), uint8_t{9}); // must all be overwritten
        writeFactoryRhythms(m);
    }
};

TEST_F(FactoryRhythms, TableHas24RowsAndOneTwoPartRhythm)
{
    const auto rows = factoryRhythms();
    ASSERT_EQ(rows.size(), 24u);
    int twoPart = 0;
    for (const FactoryRhythm& r : rows)
        twoPart += r.text.find('|') != std::string_view::npos;
    EXPECT_EQ(twoPart, 1);
    EXPECT_EQ(rows[23].pattern, 14);
    EXPECT_EQ(rows[23].scale, 1);
    // Compares the characters, not the pointers, so the two rows may hold separate copies of the
    // text.
    EXPECT_EQ(rows[18].text, rows[19].text);
}

TEST_F(FactoryRhythms, EveryRowReadsBackFromTheRam)
{
    for (const FactoryRhythm& r : factoryRhythms())
    {
        SCOPED_TRACE(::testing::Message() << "pattern " << r.pattern << " variation " << r.variation);
        for (int part = 0; part < 2; ++part)
        {
            const std::vector<uint16_t> steps = expectedSteps(r.text, part);
            for (int s = 0; s < 16; ++s)
            {
                // Steps beyond the text must read 0, so the filler has to be cleared from the tail
                // of a short part and from the whole page of a missing second part.
                const uint16_t want = s < static_cast<int>(steps.size()) ? steps[s] : 0;
                EXPECT_EQ(stepWord(m, r.pattern, 2 * r.variation + part, s), want) << "part " << part << " step " << s;
            }
        }
    }
}

TEST_F(FactoryRhythms, AllOnPatternHasNoAccent)
{
    // Pages 0 and 2 are the first parts of variations A and B.
    for (int page : {0, 2})
        for (int s = 0; s < 16; ++s)
        {
            const Planes p = planes(m, 11, page, s);
            EXPECT_EQ(p.ch, 15);
            EXPECT_EQ(p.cp, 15);
            EXPECT_EQ(p.bd, 7) << "no accent";
            // The eleven instruments fill bits 0 to 10, and the accent would add 0x800.
            EXPECT_EQ(stepWord(m, 11, page, s), 0x7FF);
        }
}

TEST_F(FactoryRhythms, PatternRecords)
{
    // Pattern 14: two parts of 12 steps, scale code 4.
    EXPECT_EQ(m.ram[0xC0E], 12);
    EXPECT_EQ(m.ram[0xD0E], 12);
    EXPECT_EQ(m.ram[0xE0E], 4);
    EXPECT_EQ(stepWord(m, 14, 1, 0), Machine::MtBit | Machine::AcBit);
    EXPECT_EQ(stepWord(m, 14, 1, 11), Machine::LtBit);
    EXPECT_EQ(stepWord(m, 14, 0, 12), 0) << "past the first part's end";

    // Every other pattern: 16 steps, no second part, scale code 6.
    for (int p = 0; p < 16; ++p)
    {
        if (p == 14)
            continue;
        // A length of 16 does not fit in a four-bit cell and is stored as 0.
        EXPECT_EQ(m.ram[0xC00 + p], 0) << p;
        EXPECT_EQ(m.ram[0xD00 + p], 0) << p;
        // 14 is scale code 6 with the no-second-part bit, 8, added.
        EXPECT_EQ(m.ram[0xE00 + p], 14) << p;
    }
}

TEST_F(FactoryRhythms, FirstStepOfPattern2A)
{
    const Planes p = planes(m, 2, 0, 0);
    EXPECT_EQ(p.ch, 1); // CH
    EXPECT_EQ(p.cp, 0);
    EXPECT_EQ(p.bd, 12); // BD and AC
}

TEST_F(FactoryRhythms, UnusedPatternsAndCellsAreEmpty)
{
    for (int p : {0, 1, 15})
        for (int page = 0; page < 4; ++page)
            for (int s = 0; s < 16; ++s)
                EXPECT_EQ(stepWord(m, p, page, s), 0) << p << " " << page << " " << s;
    // An unused pattern still has a valid record: 16 steps, no second part, scale code 6.
    EXPECT_EQ(m.ram[0xC00], 0);
    EXPECT_EQ(m.ram[0xD00], 0);
    EXPECT_EQ(m.ram[0xE00], 14);
    // Second-part pages hold only pattern 14; chip 3 holds only the records.
    for (int page : {1, 3})
        for (int p = 0; p < 16; ++p)
        {
            if (p == 14 && page == 1)
                continue;
            for (int s = 0; s < 16; ++s)
                EXPECT_EQ(stepWord(m, p, page, s), 0) << p << " " << page << " " << s;
        }
    for (int a = 0xC00; a < 0x1000; ++a)
    {
        const int low = a & 0xFF;
        // Skips the record cells, the first 16 of pages 0xC to 0xE. Page 0xF has no exemption, so
        // 0xC12 and 0xF03 must both be 0.
        if ((a >> 8) != 0xF && low < 16)
            continue;
        EXPECT_EQ(m.ram[a], 0) << std::hex << a;
    }
}

} // namespace
} // namespace vo808
