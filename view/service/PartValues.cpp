/*
 * Builds the table of value texts that a unit's boards show and reads such texts back as numbers.
 * partValues lays down the fixed list first and applyModValues then overwrites entries with the
 * same board and reference, so that order decides which text wins. shownValue consults the
 * finished table before falling back on the part's catalogue text. parsePartValue needs no table
 * and takes a text from either source.
 */
#include "view/service/PartValues.h"

#include "driver/NumberText.h"
#include "engine/circuit/Netlist.h"
#include "machine/ServiceMods.h"

#include <exception>

namespace vo808 {

namespace {

// One row of the fixed list. Board and reference together become the map key that shownValue
// searches with the model's board id, and the comparison is case-sensitive, so both must be spelt
// exactly as the model spells them.
struct FixedValue
{
    const char* board;
    const char* ref;
    const char* text;
};

// Values the catalogue lacks (the clock and cowbell oscillator parts are modelled as
// parameters, not as parts) or that differ on the boards.
constexpr FixedValue fixedValues[] = {
    {"main", "R49", "100k"},    {"main", "R48", "10k"},     {"main", "C11", "0.047u"},   {"main", "C203", "0.039u"},
    {"main", "R38", "100k"},    {"main", "R39", "100k"},    {"main", "R32", "560k"},     {"main", "R40", "47k"},
    {"main", "R41", "560"},     {"main", "R42", "10k"},     {"main", "R43", "220k"},     {"main", "R44", "33k"},
    {"main", "D13", "1S2473"},  {"voicing", "R40", "560k"}, {"voicing", "R41", "560k"},  {"voicing", "R42", "680k"},
    {"voicing", "R43", "220k"}, {"voicing", "R44", "150k"}, {"voicing", "R45", "100k"},  {"voicing", "C1", "0.018u"},
    {"voicing", "C2", "0.01u"}, {"voicing", "C3", "0.01u"}, {"voicing", "C4", "0.018u"}, {"voicing", "C5", "0.018u"},
    {"voicing", "C6", "0.022u"}};

// Fixed notation with `decimals` digits after the point, trailing zeros and a
// trailing point removed.
juce::String trimmedFixed(double value, int decimals)
{
    auto text = karvo::fixedPointText(value, decimals);
    // Only zeros after a point may go: a plain "100" would otherwise shrink to "1". Zeros are
    // trimmed before the point, so "100.000" becomes "100." and then "100".
    if (text.containsChar('.'))
        text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
    return text;
}

// The unit is picked by size and the number scaled to it: 4700 gives "4.7k" and 1e6 gives "1M".
// The capital M matters, because parsePartValue recognises only that form as mega.
juce::String resistanceText(double ohms)
{
    if (ohms >= 1e6)
        return trimmedFixed(ohms / 1e6, 3) + "M";
    if (ohms >= 1000.0)
        return trimmedFixed(ohms / 1000.0, 3) + "k";
    return karvo::generalPointText(ohms);
}

// Microfarads at every size, to match the fixed list's notation: 4.7e-8 F gives "0.047u". Four
// decimals make the finest step 100 pF.
juce::String capacitanceText(double farads)
{
    return trimmedFixed(farads * 1e6, 4) + "u";
}

} // namespace

void applyModValues(PartValues& values, const std::map<std::string, double>& modValues)
{
    for (const auto& [name, value] : modValues)
    {
        const auto dot = name.find('.');
        const std::string netlist = name.substr(0, dot);
        // A name without a dot leaves the element empty, which matches neither test below, so the
        // entry is ignored.
        const std::string element = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        const juce::String board = netlist == "cbosc" ? "voicing" : "main";

        // Parts an early unit lacks altogether.
        if (element == "c203" || element == "c202a" || element == "n200")
        {
            const char* ref = element == "c203" ? "C203" : element == "c202a" ? "C202" : "C200";
            // The empty text has to be stored, not the entry erased: without an entry shownValue
            // would fall back on the catalogue value and the part would reappear.
            values[{board, ref}] = juce::String();
            continue;
        }

        // The size test comes first so that element[0] exists and at least one digit follows it.
        // "r49" passes; "r", "r49a" and "R49" don't.
        const bool known = element.size() >= 2 && (element[0] == 'r' || element[0] == 'c')
                           && element.find_first_not_of("0123456789", 1) == std::string::npos;
        if (!known)
            continue;
        const juce::String text = element[0] == 'c' ? capacitanceText(value) : resistanceText(value);
        // Upper case turns the netlist's element name into the board's reference: "cbosc.r40" at
        // 560000 ohms becomes "560k" under voicing, R40.
        values[{board, juce::String(element).toUpperCase()}] = text;
    }
}

PartValues partValues(int serialNumber)
{
    PartValues values;
    for (const FixedValue& fixed : fixedValues)
        values[{fixed.board, fixed.ref}] = fixed.text;
    applyModValues(values, modValuesForSerial(serialNumber));
    return values;
}

ShownValue shownValue(const PartValues& values, const BoardModel& model, const PcbPart& part)
{
    // A part whose board index is out of range gets an empty board id, so the lookup stays within
    // the boards and the part normally ends with its catalogue value.
    const bool onBoard = part.board >= 0 && part.board < static_cast<int>(model.boards.size());
    const juce::String boardId = onBoard ? model.boards[static_cast<std::size_t>(part.board)].id : juce::String();
    const auto entry = values.find({boardId, part.ref});
    // An entry counts as found even when its text is empty; the flag is what tells a part the unit
    // lacks from one whose catalogue value is blank.
    if (entry != values.end())
        return {true, entry->second};
    return {false, part.catalogueValue};
}

double parsePartValue(const juce::String& text)
{
    juce::String number = text.upToFirstOccurrenceOf("(", false, false);
    // SPICE-style notation reads M as milli in either case and writes mega as "meg", so "1M" is
    // handed on as "1meg". The bracket is cut first so that the suffix stands at the end.
    if (number.endsWith("M"))
        number = number.dropLastCharacters(1) + "meg";
    if (number.isEmpty() || number.containsChar('{'))
        return -1.0;
    try
    {
        return circuit::parseNumber(number.toStdString());
    }
    catch (const std::exception&)
    {
        // A negative result can't be confused with a real value; capacitorClass, for one, takes
        // farads below 0 as unreadable.
        return -1.0;
    }
}

} // namespace vo808
