/*
 * Checks the parts catalogue: how a value is written as text, which netlist lines become board
 * parts and in what order, and what replacement netlist files change. Checks of the shipped data
 * read the shared partsCatalogue(), while the replacement and locale checks build fresh lists
 * through a callback that picks the text for each named netlist. Entries are compared as strings,
 * with pins flattened to name=node and order significant. The locale checks change the C locale of
 * the whole process, so a guard object puts the old one back.
 */
#include "engine/voices/BoardParts.h"

#include "engine/circuit/EngineSwitches.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NetlistSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vo808::BoardPart;
using vo808::BoardPin;
using vo808::formatPartValue;
using vo808::partsCatalogue;

namespace {

// The source is called with a netlist's name and its embedded text and returns the text to parse,
// so a caller can swap single netlists. The list starts empty and belongs to the caller, unlike
// the shared one from partsCatalogue().
std::vector<BoardPart> buildFrom(const vo808::PartsTextSource& source)
{
    std::vector<BoardPart> parts;
    vo808::buildPartsCatalogue(parts, source);
    return parts;
}

// Ignores the name and hands the embedded text straight back, so the result does not depend on a
// replacement folder. This makes it the reference list for the other tests.
std::vector<BoardPart> buildEmbedded()
{
    return buildFrom([](std::string_view, std::string_view embedded) { return embedded; });
}

// Copies one row's entries and keeps their catalogue order, which the order checks below rely on.
// An unknown netlist gives an empty vector.
std::vector<BoardPart> entriesOf(const std::vector<BoardPart>& parts, const std::string& netlist)
{
    std::vector<BoardPart> row;
    std::copy_if(parts.begin(), parts.end(), std::back_inserter(row),
                 [&](const BoardPart& part) { return part.netlist == netlist; });
    return row;
}

// Returns the first match, or nullptr if there is none. The pointer leads into the vector passed
// in, so that vector must outlive it: pass a named list, not a temporary.
const BoardPart* find(const std::vector<BoardPart>& parts, const std::string& netlist, const std::string& ref)
{
    for (const BoardPart& part : parts)
        if (part.netlist == netlist && part.ref == ref)
            return &part;
    return nullptr;
}

// "name=node" for every pin, in order, for compact comparisons.
std::vector<std::string> pinsOf(const BoardPart& part)
{
    std::vector<std::string> pins;
    for (const BoardPin& pin : part.pins)
        pins.push_back(pin.name + "=" + pin.node);
    return pins;
}

std::vector<std::string> refsOf(const std::vector<BoardPart>& parts)
{
    std::vector<std::string> refs;
    for (const BoardPart& part : parts)
        refs.push_back(part.ref);
    return refs;
}

// Pins are compared through their flattened text, so a pin that is renamed, moved to another node
// or listed in another order makes the entries differ.
bool sameEntries(const BoardPart& a, const BoardPart& b)
{
    return a.ref == b.ref && a.netlist == b.netlist && a.board == b.board && a.value == b.value
           && pinsOf(a) == pinsOf(b);
}

// The sizes are compared first because the three-iterator std::equal reads as many elements from b
// as a has and would run past the end of a shorter b.
bool sameLists(const std::vector<BoardPart>& a, const std::vector<BoardPart>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameEntries);
}

// Sets LC_ALL to a comma-decimal locale for the scope and restores the old one.
class CommaLocale
{
public:
    // Passing nullptr only queries the locale. The name is copied into a string at once, because
    // the next setlocale call may overwrite the buffer the C library returned.
    CommaLocale()
    {
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            previous = current;
        // setlocale returns null and changes nothing when the locale is not installed, so active
        // tells the test whether it has to be skipped.
        active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // Runs on every way out of the test, including the early returns of GTEST_SKIP and a failed
    // ASSERT, so later tests in the same process do not inherit the comma.
    ~CommaLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    bool isActive() const { return active; }

private:
    std::string previous = "C";
    bool active = false;
};

// Formats through the C library, whose decimal sign follows the process locale. The tests use it
// to prove that the comma is in force before they check code that must not be affected by it.
std::string printfG(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

// ---------------------------------------------------------------------------
// formatPartValue

TEST(FormatPartValue, FormatsEveryKindAsTheBoardsPrintIt)
{
    // The taper shows only in the 'P' results; the rows of the other kinds pass 0.5 and expect no
    // letter.
    struct Case
    {
        char kind;
        double value;
        double taper;
        const char* expected;
    };
    // The unit is chosen from the unrounded value, and rounding comes after: 999999.9 is below
    // 1e6, so it is divided by 1000 to 999.9999, rounds to 1000 and prints as "1000k", not "1M".
    // For capacitors 9.995e-10 is 0.0009995 u, which rounds to 0.001 u. For pots exactly 0.5 gives
    // B, anything below gives A and anything above gives C, as 0.4999 and 0.5001 show.
    const Case cases[] = {
        // resistors and the closed resistance of a switched one
        {'R', 4.7e3, 0.5, "4.7k"},
        {'R', 1e6, 0.5, "1M"},
        {'R', 2.2e6, 0.5, "2.2M"},
        {'R', 0.1, 0.5, "0.1"},
        {'R', 220, 0.5, "220"},
        {'R', 999.9999, 0.5, "1000"},    // below 1000: %g alone, six digits
        {'R', 1000, 0.5, "1k"},          // the k range starts at 1000
        {'R', 1234.5678, 0.5, "1.235k"}, // rounded to 0.001 k before %g
        {'R', 999999.9, 0.5, "1000k"},   // still the k range, rounding carries
        {'R', 1234567, 0.5, "1.235M"},
        {'R', 1e15, 0.5, "1e+09M"}, // %g's exponent form
        {'S', 22e3, 0.5, "22k"},    // any kind but C and P is ohms
        // capacitors: picofarads below 999.5 pF, microfarads from there on
        {'C', 0.047e-6, 0.5, "0.047u"},
        {'C', 33e-6, 0.5, "33u"},
        {'C', 22e-12, 0.5, "22p"},
        {'C', 470e-12, 0.5, "470p"},
        {'C', 0.95e-9, 0.5, "950p"},
        {'C', 0.001e-6, 0.5, "0.001u"},
        {'C', 0.534e-15, 0.5, "0p"}, // rounded to 0.01 pF
        {'C', 9.994e-10, 0.5, "999.4p"},
        {'C', 9.995e-10, 0.5, "0.001u"},   // the boundary belongs to microfarads
        {'C', 1.23456e-6, 0.5, "1.2346u"}, // rounded to 0.0001 u
        // potentiometers: the taper letter after the value
        {'P', 10e3, 0.5, "10k(B)"},
        {'P', 100e3, 0.15, "100k(A)"},
        {'P', 10e3, 0.85, "10k(C)"},
        {'P', 500e3, 0.5, "500k(B)"},
        {'P', 1e6, 0.4999, "1M(A)"},
        {'P', 4.7e3, 0.5001, "4.7k(C)"},
        {'P', 50, 0.5, "50(B)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPartValue(c.kind, c.value, c.taper), c.expected)
            << "kind " << c.kind << ", value " << c.value << ", taper " << c.taper;
}

TEST(FormatPartValue, RoundsHalvesAwayFromZero)
{
    // Each scaled value is exactly a half with an even integer part, where
    // rounding half to even would go down.
    EXPECT_EQ(formatPartValue('R', 2062.5, 0.5), "2.063k"); // 2062.5 thousandths
    // The M range rounds to thousandths as well: 2062500 is 2.0625M, or 2062.5 thousandths, which
    // goes up to 2063. Half to even would give 2.062M.
    EXPECT_EQ(formatPartValue('R', 2062500, 0.5), "2.063M");
    EXPECT_EQ(formatPartValue('P', 2062500, 0.5), "2.063M(B)");
    EXPECT_EQ(formatPartValue('C', 0.125e-12, 0.5), "0.13p");    // 12.5 hundredths
    EXPECT_EQ(formatPartValue('C', 0.03125e-6, 0.5), "0.0313u"); // 312.5 ten-thousandths
}

TEST(FormatPartValue, IgnoresACommaDecimalProcessLocale)
{
    // Must be constructed before any formatting, and stays in scope so that the comma holds for
    // all the checks below.
    CommaLocale comma;
    if (!comma.isActive())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    // The locale really is in force: the C library now writes a comma.
    ASSERT_EQ(printfG(4.7), "4,7");

    // Each of these values has a fractional part, so a formatter that followed the locale would
    // show a comma in every one of them.
    EXPECT_EQ(formatPartValue('R', 4.7e3, 0.5), "4.7k");
    EXPECT_EQ(formatPartValue('R', 2.2e6, 0.5), "2.2M");
    EXPECT_EQ(formatPartValue('C', 0.047e-6, 0.5), "0.047u");
    EXPECT_EQ(formatPartValue('P', 2.2e3, 0.15), "2.2k(A)");
}

// ---------------------------------------------------------------------------
// The catalogue of the embedded netlists

TEST(PartsCatalogue, ListsEveryPartOfTheEmbeddedNetlistsOnItsBoard)
{
    // Bound by reference, because the address is compared further down to show that a second call
    // returns the same object.
    const std::vector<BoardPart>& parts = partsCatalogue();
    ASSERT_EQ(parts.size(), 757u);
    const auto onBoard = [&](const char* board) {
        return std::count_if(parts.begin(), parts.end(), [&](const BoardPart& p) { return p.board == board; });
    };
    // The three counts add up to 471 + 271 + 15 = 757, the size checked above, so an entry with
    // any other board name would make one of the checks fail.
    EXPECT_EQ(onBoard("main"), 471);
    EXPECT_EQ(onBoard("voicing"), 271);
    EXPECT_EQ(onBoard("jackb"), 15);

    // Built once: every call hands out the same list.
    EXPECT_EQ(&partsCatalogue(), &parts);
    // Without a replacement folder (VO808_NETLISTS) the catalogue is the embedded
    // netlists' own.
    if (!vo808::engineSwitches.netlistFolder)
    {
        EXPECT_TRUE(sameLists(parts, buildEmbedded()));
    }
}

// Checks the form of each entry and, in the same pass, collects the sequence of netlists for the
// order check at the end.
TEST(PartsCatalogue, EveryEntryKeepsTheFormTheReadersRelyOn)
{
    const std::vector<BoardPart>& parts = partsCatalogue();
    const std::set<std::string> kinds = {"IC", "Q", "D", "R", "C", "VR", "TM"};
    std::vector<std::string> rowOrder;
    for (const BoardPart& part : parts)
    {
        SCOPED_TRACE(part.netlist + " " + part.ref);
        // ref: capital letters, digits, at most one lower-case unit letter.
        std::size_t digits = 0;
        // After this loop digits is the index of the first character that is not a capital. For
        // "IC24a" it is 2, the next loop takes end to 4, and the one character left is the unit
        // letter. For "VR3" end reaches the size and no letter follows.
        while (digits < part.ref.size() && part.ref[digits] >= 'A' && part.ref[digits] <= 'Z')
            ++digits;
        EXPECT_TRUE(kinds.count(part.ref.substr(0, digits)));
        std::size_t end = digits;
        while (end < part.ref.size() && part.ref[end] >= '0' && part.ref[end] <= '9')
            ++end;
        // Requires at least one digit, so a bare prefix such as "IC" is not a valid ref.
        EXPECT_GT(end, digits);
        EXPECT_TRUE(end == part.ref.size()
                    || (end + 1 == part.ref.size() && part.ref[end] >= 'a' && part.ref[end] <= 'z'));

        EXPECT_FALSE(part.value.empty());
        // Two-terminal parts have two pins; the OTA, with its control input, two signal inputs and
        // output, reaches the upper limit of four.
        EXPECT_GE(part.pins.size(), 2u);
        EXPECT_LE(part.pins.size(), 4u);
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test: a node of the bass drum has to start with "bd.".
        for (const BoardPin& pin : part.pins)
            EXPECT_EQ(pin.node.rfind(part.netlist + ".", 0), 0u) << pin.node;

        // A netlist is added only when it differs from the one before. A row split into two runs
        // would therefore appear twice and fail the comparison with the registry.
        if (rowOrder.empty() || rowOrder.back() != part.netlist)
            rowOrder.push_back(part.netlist);
    }
    // Rows follow the registry, each in one run.
    std::vector<std::string> registryOrder;
    for (const auto& row : vo808::netlistRegistry())
        registryOrder.emplace_back(row.key);
    // Equality also means that each registry row contributes at least one part, since a row
    // without parts would be missing from rowOrder.
    EXPECT_EQ(rowOrder, registryOrder);
}

TEST(PartsCatalogue, FirstAndLastEntries)
{
    const std::vector<BoardPart>& parts = partsCatalogue();
    // Guards front() and the index size() - 2 below, which would wrap round to a huge number on a
    // shorter list.
    ASSERT_GE(parts.size(), 2u);
    const BoardPart& first = parts.front();
    EXPECT_EQ(first.ref, "VR3");
    EXPECT_EQ(first.netlist, "accent");
    EXPECT_EQ(first.board, "main");
    EXPECT_EQ(first.value, "10k(B)");
    EXPECT_EQ(pinsOf(first), (std::vector<std::string>{"1=accent.b1", "wiper=accent.w3", "3=accent.v5"}));

    const BoardPart& a = parts[parts.size() - 2];
    const BoardPart& b = parts.back();
    EXPECT_EQ(a.ref, "IC4a");
    EXPECT_EQ(b.ref, "IC4b");
    // What the two halves of IC4 have in common is checked for both; the ASSERT on the pin count
    // protects the access to pins[0].
    for (const BoardPart* part : {&a, &b})
    {
        EXPECT_EQ(part->netlist, "mix");
        EXPECT_EQ(part->board, "voicing");
        EXPECT_EQ(part->value, "op-amp");
        ASSERT_EQ(part->pins.size(), 3u);
        EXPECT_EQ(part->pins[0].name, "+");
        EXPECT_EQ(part->pins[0].node, "mix.0");
    }
    EXPECT_EQ(pinsOf(b), (std::vector<std::string>{"+=mix.0", "-=mix.n4b", "out=mix.o4b"}));
}

TEST(PartsCatalogue, NoiseRowInNetlistOrderThenOpAmps)
{
    const std::vector<BoardPart> noise = entriesOf(partsCatalogue(), "noise");
    // R127 lies between ground and ground with the defaults and is left out;
    // the op-amps come last, in text order.
    EXPECT_EQ(refsOf(noise), (std::vector<std::string>{"C31", "R131", "R130", "C202", "TM4", "C200", "R133", "C32",
                                                       "R132", "C33", "IC24a", "IC24b"}));
    struct Expected
    {
        const char* ref;
        const char* value;
        std::vector<std::string> pins;
    };
    // TM4 has pin 1 and the wiper on the same node, so it works as a variable resistor. All three
    // pins are still listed.
    const Expected expected[] = {
        {"TM4", "22k(B)", {"1=noise.2", "wiper=noise.2", "3=noise.tm4b"}},
        {"C202", "22p", {"1=noise.2", "2=noise.1"}},
        {"R130", "1M", {"1=noise.2", "2=noise.1"}},
        {"C32", "0.039u", {"1=noise.x", "2=noise.pn"}},
        {"IC24a", "op-amp", {"+=noise.p24", "-=noise.2", "out=noise.1"}},
    };
    for (const Expected& e : expected)
    {
        const BoardPart* part = find(noise, "noise", e.ref);
        // An ASSERT rather than an EXPECT, because the checks below dereference the pointer.
        ASSERT_NE(part, nullptr) << e.ref;
        EXPECT_EQ(part->value, e.value) << e.ref;
        EXPECT_EQ(part->board, "main") << e.ref;
        EXPECT_EQ(pinsOf(*part), e.pins) << e.ref;
    }
}

TEST(PartsCatalogue, KnownPartsOfTheVoices)
{
    struct Expected
    {
        const char* netlist;
        const char* ref;
        const char* board;
        const char* value;
        std::vector<std::string> pins;
    };
    // One row for each kind of case. Bipolar transistors list C, B, E and JFETs list D, G, S,
    // though both carry a Q number. Pots keep three pins even where the wiper is tied to an end,
    // as with VR5 and VR6.
    const Expected expected[] = {
        // bass drum: transistors, a diode, pots with their tapers, an op-amp
        {"bd", "R152", "main", "22k", {"1=bd.data", "2=bd.q39b"}},
        {"bd", "Q39", "main", "2sc945", {"C=bd.q39c", "B=bd.q39b", "E=bd.0"}},
        {"bd", "Q40", "main", "2sa733", {"C=bd.t", "B=bd.q40b", "E=bd.trig"}},
        {"bd", "D52", "main", "1s2473", {"A=bd.q", "K=bd.0"}},
        {"bd", "C43", "main", "33u", {"1=bd.c43", "2=bd.z"}},
        {"bd", "VR6", "main", "500k(B)", {"1=bd.c43", "wiper=bd.c43", "3=bd.y"}},
        {"bd", "VR5", "main", "10k(C)", {"1=bd.k", "wiper=bd.l", "3=bd.l"}},
        {"bd", "VR4", "main", "100k(A)", {"1=bd.lv", "wiper=bd.lw", "3=bd.0"}},
        {"bd", "IC12a", "main", "op-amp", {"+=bd.n", "-=bd.v", "out=bd.w"}},
        // hand clap: the comparators, the OTA without its supply pin, TM3
        {"cp", "IC23c", "main", "comparator", {"+=cp.nb", "-=cp.n8", "out=cp.o14"}},
        {"cp", "IC23d", "main", "comparator", {"+=cp.n5", "-=cp.n4", "out=cp.o2"}},
        {"cp", "IC22", "main", "OTA", {"I abc=cp.pin1", "+=cp.ota_p", "-=cp.ota_n", "out=cp.ota6"}},
        {"cp", "TM3", "main", "10k(B)", {"1=cp.0", "wiper=cp.tm3w", "3=cp.nb8"}},
        // rim shot: the JFET under a Q number, the op-amp without a unit letter
        {"rs", "Q74", "main", "2sk30ay", {"D=rs.c126", "G=rs.g", "S=rs.o19"}},
        {"rs", "IC21", "main", "op-amp", {"+=rs.p21", "-=rs.v21", "out=rs.o21"}},
        // mixer: jack board B holds R1 to R14 and C1, the rest is the voicing board's
        {"mix", "R5", "jackb", "22k", {"1=mix.bd", "2=mix.sum"}},
        {"mix", "R10", "jackb", "56k", {"1=mix.oh", "2=mix.sum"}},
        {"mix", "R14", "jackb", "1k", {"1=mix.hi1", "2=mix.out"}},
        {"mix", "C1", "jackb", "10u", {"1=mix.o4b", "2=mix.hi1"}},
        {"mix", "C17", "voicing", "1u", {"1=mix.sum", "2=mix.n4a"}},
        {"mix", "VR1", "voicing", "50k(A)", {"1=mix.vr1", "wiper=mix.vw", "3=mix.0"}},
        {"mix", "Q13", "voicing", "2sk30ay", {"D=mix.n4b", "G=mix.q13g", "S=mix.c21"}},
    };
    const std::vector<BoardPart>& parts = partsCatalogue();
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(std::string(e.netlist) + " " + e.ref);
        const BoardPart* part = find(parts, e.netlist, e.ref);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->board, e.board);
        EXPECT_EQ(part->value, e.value);
        EXPECT_EQ(pinsOf(*part), e.pins);
    }

    // What is no board part stays out: suffixed names, sources, element names
    // that are not designators.
    for (const char* ref : {"R12SW", "R200CP", "E22", "X21", "J74", "SR5", "P3", "BC23C", "B22"})
        for (const BoardPart& part : parts)
            EXPECT_NE(part.ref, ref);
    // A suffixed name must not come back with its suffix cut off either. Only the hand clap's row
    // is searched, because the same ref may stand for another part elsewhere.
    EXPECT_EQ(find(parts, "cp", "R12"), nullptr);
    EXPECT_EQ(find(parts, "cp", "R200"), nullptr);
}

TEST(PartsCatalogue, KeepsAPartModelledTwiceInEveryRow)
{
    const std::vector<BoardPart>& parts = partsCatalogue();
    // The hand clap and the maracas share a trigger gate: both list it, the
    // hand clap's first; R103 of the voicing board is another part.
    std::vector<std::string> places;
    for (const BoardPart& part : parts)
        if (part.ref == "R103")
            places.push_back(part.netlist + "/" + part.board + "/" + part.value);
    // Entries come in catalogue order. A ref alone does not identify a part: here it names three
    // entries with two different values, so lookups need the netlist too.
    EXPECT_EQ(places, (std::vector<std::string>{"cp/main/22k", "ma/main/22k", "cy/voicing/1M"}));
}

TEST(PartsCatalogue, IsTheSameUnderACommaDecimalLocale)
{
    CommaLocale comma;
    if (!comma.isActive())
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    ASSERT_EQ(printfG(0.5), "0,5");
    // Builds a fresh list instead of using partsCatalogue(), which is built once and may date from
    // before the locale changed.
    const std::vector<BoardPart> underComma = buildEmbedded();
    // Switches to the "C" locale for the comparison list. The guard still restores the locale it
    // saved, since it does not look at the one in force when it is destroyed.
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(sameLists(underComma, buildEmbedded()));
    ASSERT_EQ(underComma.size(), 757u);
    EXPECT_EQ(underComma.front().value, "10k(B)");
}

// ---------------------------------------------------------------------------
// Replacement netlists

namespace {

// Gives each test a temporary folder of its own. A test first calls write() for the netlists it
// wants to replace and then build(); a netlist without a file keeps its embedded text.
class ReplacementNetlists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
        // writable buffer, and pattern holds the real path only after the call.
        std::string pattern = (fs::temp_directory_path() / "kestrum-parts-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode keeps line ends exactly as given, which matters for the test that ends a line
    // with "\r\n". An existing file of the same name is overwritten.
    void write(const std::string& fileName, const std::string& text) const
    {
        std::ofstream out(folder / (fileName + ".cir"), std::ios::binary);
        out << text;
    }

    std::vector<BoardPart> build() const
    {
        // Made anew on each call and kept alive until buildFrom returns, because the lambda refers
        // to it.
        vo808::NetlistSource source(folder.string());
        return buildFrom([&](std::string_view name, std::string_view embedded) { return source.text(name, embedded); });
    }

    // Looks up a row's embedded text by its key and returns a copy the test can extend. A misspelt
    // key throws and so fails the test, instead of giving an empty text.
    static std::string embedded(std::string_view key)
    {
        for (const auto& row : vo808::netlistRegistry())
            if (row.key == key)
                return std::string(row.text);
        throw std::logic_error("no row " + std::string(key));
    }

    fs::path folder;
};

} // namespace

TEST_F(ReplacementNetlists, AnUnreadableNetlistLeavesOutOnlyItsOwnRow)
{
    write("noise", "R1 a b\n"); // too few fields
    // The file is named after the text and not the row: "hats" supplies the row "oh". Its first
    // line is well formed, yet C5 must not be listed, because one unreadable line drops the whole
    // row.
    write("hats", "C5 a b 1n\n.bogus\n");
    const std::vector<BoardPart> parts = build();
    const std::vector<BoardPart> reference = buildEmbedded();

    std::vector<BoardPart> expected;
    for (const BoardPart& part : reference)
        if (part.netlist != "noise" && part.netlist != "oh")
            expected.push_back(part);
    // Makes sure the filter really removed something; otherwise the comparison below would also
    // pass if the catalogue had no such rows.
    ASSERT_LT(expected.size(), reference.size());
    EXPECT_TRUE(sameLists(parts, expected));
}

// The models text is shared by the rows, so an error in it empties the whole catalogue, while an
// error in a single netlist costs just its own row.
TEST_F(ReplacementNetlists, ABrokenModelsTextLeavesOutEveryRow)
{
    write("models", ".model q1 zener\n");
    EXPECT_TRUE(build().empty());
}

TEST_F(ReplacementNetlists, AnAddedElementIsListedInItsPlace)
{
    // The element is appended directly to the embedded text, which therefore has to end in a line
    // break. The node "extra" appears in no declaration beforehand.
    write("bd", embedded("bd") + "R999 q39b extra 4.7k\n");
    const std::vector<BoardPart> parts = build();
    const std::vector<BoardPart> reference = buildEmbedded();
    ASSERT_EQ(parts.size(), reference.size() + 1);

    const std::vector<std::string> bd = refsOf(entriesOf(parts, "bd"));
    // After the last element of the text, before the op-amps.
    const auto at = std::find(bd.begin(), bd.end(), "R999");
    ASSERT_NE(at, bd.end());
    EXPECT_EQ(*(at + 1), "IC12a");
    // Needs no null check: the ASSERT_NE above has already shown that R999 is in this row.
    const BoardPart* part = find(parts, "bd", "R999");
    EXPECT_EQ(part->value, "4.7k");
    EXPECT_EQ(part->board, "main");
    EXPECT_EQ(pinsOf(*part), (std::vector<std::string>{"1=bd.q39b", "2=bd.extra"}));
}

TEST_F(ReplacementNetlists, OnlyTheElementsOfTheTableBecomeParts)
{
    // In the mixer's row, so that the jack board B rule shows too.
    write("mix", "* every kind of line once\n"
                 ".param rv=2.2k\n"
                 "R1 a b {rv}\n"
                 "R014 a b 100\n"
                 "R15 a b 1k\n"
                 "R2 0 gnd 1k\n"
                 "RTK1 a b 1k\n"
                 "R3SW a b 1k\n"
                 "RLOAD a 0 1k\n"
                 "C1 a 0 1u leak=1meg da=0.01\n"
                 "C2 a b 0.5n\n"
                 "C3 0 0 1n\n"
                 "SR4 a b ctl 10\n"
                 "SR5 0 0 ctl 10\n"
                 "S6 a b ctl\n"
                 "SR16 a b !ctl 1k\n"
                 "D7 a b 1s2473\n"
                 "Q8 c b e 2sa733\n"
                 "J9 d g s 2sk30ay\n"
                 "B10 i v p n o ota\n"
                 "BC11a p n o v comparator\n"
                 "BC12 p n o v comparator\n"
                 "BC13ab p n o v comparator\n"
                 "P14 a w b 50k tm4\n"
                 "P15 a w b 5k offset c0.2\n"
                 "P16 a w b 250k volume a0.1\n"
                 "VS a 0 15\n"
                 "E17 a 0 b 0 2\n"
                 "X18 p n o opamp 1meg\n"
                 "x19b P N O OPAMP\n"
                 "X20BC p n o opamp\n"
                 "XA21 p n o opamp\n"
                 "* X22 p n o opamp\n"
                 "  X23\tp\tn\to\topamp ; indented, tabs\r\n");
    const std::vector<BoardPart> mix = entriesOf(build(), "mix");

    struct Expected
    {
        const char* ref;
        const char* board;
        const char* value;
        std::vector<std::string> pins;
    };
    // Several refs differ from the element names: SR4 becomes R4, J9 becomes Q9, B10 becomes IC10
    // and x19b becomes IC19b with its nodes in lower case. For pots the role word decides: tm4
    // gives TM4, offset gives TM3, and volume keeps the number as VR16. The board follows the
    // number, so R014 counts as 14 and goes to jackb, while R15 and C2 go to voicing. C2's 0.5n
    // prints as 500p.
    const std::vector<Expected> expected = {
        {"R1", "jackb", "2.2k", {"1=mix.a", "2=mix.b"}},
        {"R014", "jackb", "100", {"1=mix.a", "2=mix.b"}},
        {"R15", "voicing", "1k", {"1=mix.a", "2=mix.b"}},
        {"C1", "jackb", "1u", {"1=mix.a", "2=mix.0"}},
        {"C2", "voicing", "500p", {"1=mix.a", "2=mix.b"}},
        {"R4", "jackb", "10", {"1=mix.a", "2=mix.b"}},
        {"R16", "voicing", "1k", {"1=mix.a", "2=mix.b"}},
        {"D7", "voicing", "1s2473", {"A=mix.a", "K=mix.b"}},
        {"Q8", "voicing", "2sa733", {"C=mix.c", "B=mix.b", "E=mix.e"}},
        {"Q9", "voicing", "2sk30ay", {"D=mix.d", "G=mix.g", "S=mix.s"}},
        {"IC10", "voicing", "OTA", {"I abc=mix.i", "+=mix.p", "-=mix.n", "out=mix.o"}},
        {"IC11a", "voicing", "comparator", {"+=mix.p", "-=mix.n", "out=mix.o"}},
        {"TM4", "voicing", "50k(B)", {"1=mix.a", "wiper=mix.w", "3=mix.b"}},
        {"TM3", "voicing", "5k(C)", {"1=mix.a", "wiper=mix.w", "3=mix.b"}},
        {"VR16", "voicing", "250k(A)", {"1=mix.a", "wiper=mix.w", "3=mix.b"}},
        {"IC18", "voicing", "op-amp", {"+=mix.p", "-=mix.n", "out=mix.o"}},
        {"IC19b", "voicing", "op-amp", {"+=mix.p", "-=mix.n", "out=mix.o"}},
        {"IC23", "voicing", "op-amp", {"+=mix.p", "-=mix.n", "out=mix.o"}},
    };
    // Stops on a different count, because the loop indexes both lists together. The refs are
    // printed to show which entry is missing or extra.
    ASSERT_EQ(mix.size(), expected.size()) << ::testing::PrintToString(refsOf(mix));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].ref);
        EXPECT_EQ(mix[i].ref, expected[i].ref);
        EXPECT_EQ(mix[i].board, expected[i].board);
        EXPECT_EQ(mix[i].value, expected[i].value);
        EXPECT_EQ(pinsOf(mix[i]), expected[i].pins);
    }
}
