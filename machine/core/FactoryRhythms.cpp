/*
 * Turns a text table of drum patterns into step words and writes them into a machine's pattern
 * memory. A row holds pairs of a name and a step string for one pattern and variation; the parser
 * walks the pairs and ORs each name's bit into one word per step, in up to two parts. The writer
 * clears the memory, lays down silent patterns, then hands each parsed row to
 * Machine::writePattern, which splits the words into nibbles. The silent patterns have to come
 * first, because they would overwrite the rhythms.
 */
#include "machine/core/FactoryRhythms.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "machine/core/Machine.h"

namespace vo808 {

namespace {

// Sets every instrument on all 16 steps but leaves out the accent.
constexpr std::string_view allOn = "BD xxxxxxxxxxxxxxxx SD xxxxxxxxxxxxxxxx LT xxxxxxxxxxxxxxxx MT xxxxxxxxxxxxxxxx "
                                   "HT xxxxxxxxxxxxxxxx RS xxxxxxxxxxxxxxxx CP xxxxxxxxxxxxxxxx CB xxxxxxxxxxxxxxxx "
                                   "CY xxxxxxxxxxxxxxxx OH xxxxxxxxxxxxxxxx CH xxxxxxxxxxxxxxxx";

// Pattern numbers count from 0. Patterns 0, 1 and 15 have no row and stay silent, as does
// variation 1 of 13 and 14. Two rows of one pattern must agree in lengths and scale, since the
// memory keeps a single record of these per pattern and the later row sets it.
constexpr FactoryRhythm rhythmTable[] = {
    {2, 2, 0, "BD x......xx....x.. SD ....x.xx.x..x.x. CH x.xxx.xxx.xxx.xx AC a...........a.a."},
    {2, 2, 1, "BD x.x..x.xx.x..x.. SD ....xx.x.x..xx.x OH ..x...x...x...x. CH xx..xx..xx..xx.. AC a........a..a..."},
    {3, 2, 0, "BD x..xx..xx..xx..x RS x..x..x...x..x.. CP xxxxxxxxxxxxxxxx CH x.x.x.x.x.x.x.x. AC .......a.......a"},
    {3, 2, 1, "BD x..xx..xx..xx..x RS x.x..x..x..x..x. CP xxxxxxxxxxxxxxxx CH x.x.x.x.x.x.x.x. AC .......a.......a"},
    {4, 2, 0,
     "BD x.......x.....x. LT ............x.x. MT ......x.x....... CP x.x.x.x.x.x.x.x. CB x...x...x...x... "
     "CH x.x.x.x.x.x.x.x. AC ......a.a.....a."},
    {4, 2, 1,
     "BD x.....x.x.....x. LT ............x.x. MT ......x...x..... CP x.x.x.x.x.x.x.x. CB x...x...x...x... "
     "CH x.x.x.x.x.x.x.x. AC ......a...a...a."},
    {5, 2, 0,
     "BD x.......x..x...x MT ....xx......xxx. HT .......x.x.x.... CP xxxxxxxxxxxxxxxx CB x.x....x.x.x.... "
     "CH x.x.x.x.x.x.x.x. AC ..a...a...a...a."},
    {5, 2, 1,
     "BD x...x...x..xx..x SD ...xxxx..xxxxx.x MT ......xx......xx HT ...xx......xx... CP x.xxx.xxx.xxx.xx "
     "CB x.x.xx.x.xx.x.x. CH x.x.x.x.x.x.x.x. AC ..a...a...a...a."},
    {6, 2, 0, "BD x...x...x...x... SD ....x.......x.xx OH ..x...x...x...x. AC a.a.a.a.a...a.a."},
    {6, 2, 1, "CP x..x..x...x.x... AC a..............."},
    {7, 2, 0, "BD x...x...x...x... SD ....x.......x... OH ..x...x.......x. CH ........xxxx.... AC a.a.a.a.a.a.a.a."},
    {7, 2, 1, "BD x...x...x...x... CP x..x..x...x.x... OH ..........x..... CH xxxxxxxxxx.xxxxx"},
    {8, 2, 0, "BD x..x.....x.x..x. SD ....x.......x... OH .........x.x.... CH xxxxxxxxx.x.xxxx AC a.aaa.a..a.aa.a."},
    {8, 2, 1,
     "BD x...x...x...x... LT ......xx......xx MT ..x.......x..... CP x..x..x...x.x... OH ..........x..... "
     "CH xxxxxxxxxx.xxxxx AC a.........a....."},
    {9, 2, 0, "BD x..x....x.x..x.. SD ....x.......x... CY x.x.x.x.x.x.x.x. CH .x.x.x.x.x.x.x.x AC a.a.a.a...a.a.a."},
    {9, 2, 1,
     "BD x...x...x...x... LT ......xx......xx MT ..x.......x..... RS x..x..x...x.x... CP x..x..x...x.x... "
     "CB x.x.xx.xx.xx.x.x OH ..........x..... CH xxxxxxxxxx.xxxxx"},
    {10, 2, 0, "BD x............... CY x............... AC a..............."},
    {10, 2, 1,
     "BD x...x...x...x... MT x.x.xx.xx....... RS x.x.xx.xx....... CP x.x.xx.xx....... CB x.x.xx.xx....... "
     "OH ............x... CH xxxxxxxxx....... AC ........a...a..."},
    {11, 2, 0, allOn},
    {11, 2, 1, allOn},
    {12, 2, 0,
     "BD .........x.x.x.x SD xx......x....... LT ......xx........ MT ....xx.......... HT ..xx............ "
     "OH .........x.x.x.. AC a.a.a.a.aa.a.a.."},
    {12, 2, 1,
     "BD x...x...x...x... LT x...xx......xx.x MT ...x..xx..xxxx.x HT ..x.....xx...... CP ............xx.x "
     "CB ............xx.x OH ..........x..... CH xxxxxxxxxx.xxxxx AC ..a............."},
    {13, 2, 0, "BD .x.x.x.x.x.x.x.x SD x............... OH .x.x.x.x.x.x.x.x AC a..............."},
    {14, 1, 0,
     "SD xxxxxx......|............ LT ............|......xxxxxx MT ............|xxxxxx...... "
     "HT ......xxxxxx|............ AC a.....a.....|a.....a....."},
};

struct NamedBit
{
    std::string_view name;
    uint16_t bit;
};

// The accent is a bit of the same step word, so the parser handles it like an instrument.
constexpr NamedBit bitNames[] = {
    {"BD", Machine::BdBit}, {"SD", Machine::SdBit}, {"LT", Machine::LtBit}, {"MT", Machine::MtBit},
    {"HT", Machine::HtBit}, {"RS", Machine::RsBit}, {"CP", Machine::CpBit}, {"CB", Machine::CbBit},
    {"CY", Machine::CyBit}, {"OH", Machine::OhBit}, {"CH", Machine::ChBit}, {"AC", Machine::AcBit},
};

uint16_t instrumentBit(std::string_view name)
{
    for (const NamedBit& n : bitNames)
        if (n.name == name)
            return n.bit;
    return 0; // an unknown name still sets the length of the part
}

// Returns text.size() when only spaces remain, which ends the loop in parseRhythm.
size_t skipSpaces(std::string_view text, size_t at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
    return at;
}

// Gives the index one past the word; the last word has no space after it and ends with the text.
size_t wordEnd(std::string_view text, size_t at)
{
    const size_t end = text.find(' ', at);
    return end == std::string_view::npos ? text.size() : end;
}

// ORs every entry of a rhythm's text into the step words of its two parts.
void parseRhythm(std::string_view text, std::vector<uint16_t> parts[2])
{
    size_t at = 0;
    while ((at = skipSpaces(text, at)) < text.size())
    {
        const size_t nameEnd = wordEnd(text, at);
        const uint16_t bit = instrumentBit(text.substr(at, nameEnd - at));
        at = skipSpaces(text, nameEnd);
        const size_t stepsEnd = wordEnd(text, at);
        int part = 0;
        size_t index = 0;
        for (; at < stepsEnd; ++at)
        {
            const char c = text[at];
            if (c == '|')
            {
                // Without a bar, parts[1] stays empty, and writePattern then marks the pattern as
                // having no second part.
                part = 1;
                index = 0;
                continue;
            }
            std::vector<uint16_t>& steps = parts[part];
            // Silent steps grow the list too, so trailing dots count: "a..............." makes 16
            // steps, not 1.
            if (steps.size() < index + 1)
                steps.resize(index + 1, 0);
            // Step 0 of the first row has a mark for BD, CH and AC, so its word ends as BdBit |
            // ChBit | AcBit.
            if (c != '.')
                steps[index] |= bit;
            ++index;
        }
    }
}

} // namespace

std::span<const FactoryRhythm> factoryRhythms()
{
    // The span points at a constant table with static lifetime, so it stays valid after the
    // return.
    return rhythmTable;
}

void writeFactoryRhythms(Machine& machine)
{
    // Needed besides the silent patterns: from 0xC00 up, writePattern sets only 16 cells in each
    // of three records.
    std::fill(std::begin(machine.ram), std::end(machine.ram), uint8_t{0});

    const std::vector<uint16_t> silent(16, 0);
    const std::vector<uint16_t> none;
    for (int pattern = 0; pattern < 16; ++pattern)
        for (int variation = 0; variation < 2; ++variation)
            machine.writePattern(pattern, variation, silent, none, 2);

    for (const FactoryRhythm& rhythm : rhythmTable)
    {
        std::vector<uint16_t> parts[2];
        parseRhythm(rhythm.text, parts);
        // For pattern 14, two parts of 12 steps store the lengths 12 and 12, and scale index 1
        // stores code 4.
        machine.writePattern(rhythm.pattern, rhythm.variation, parts[0], parts[1], rhythm.scale);
    }
}

} // namespace vo808
