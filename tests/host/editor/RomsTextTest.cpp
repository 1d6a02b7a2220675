// The texts of the ROMs popover against fixture folders under a temporary home:
// the TR-808's record as it is (its ROM never present: the tests have no dump)
// and a machine of the tests' own whose ROM lies in the folder.

#include "host/Settings.h"
#include "host/editor/Palette.h"
#include "driver/Sha1.h"
#include "host/editor/RomsText.h"
#include "machine/VO808Driver.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/HostTestSupport.h"

#include <gtest/gtest.h>

namespace karvo {
namespace {

using testkit::tick;
// Needed for literals with the middle dot, the multiplication sign and the like: JUCE's plain
// constructor from a char pointer expects ASCII.
juce::String utf8(const char* s)
{
    return juce::String::fromUTF8(s);
}

using testkit::write;

// The byte count leaves out the terminating zero, so text("four") is 4 bytes, the size quoted in a
// status below.
juce::MemoryBlock text(const juce::String& s)
{
    return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8());
}

class RomsTextTest : public ::testing::Test
{
protected:
    // The record is already copied by now, so the product word changes this test's copy alone. The
    // folder is worked out here, with the temporary home in place.
    RomsTextTest()
    {
        tr808.artwork.product = "kestrum";
        folder = defaultRomFolder();
    }

    // Declared first, so that it is in place before the ROM folder is looked up and is the last to
    // go.
    testkit::TemporaryHome home;
    MachineInfo tr808 = drivers::vo808();
    juce::File folder;
};

// From 1024 bytes on the size is given in whole KB, rounded down: 1536 / 1024 = 1.5 is shown as "1
// KB". Below that the exact count is shown, so 1023 stays "1023 bytes". The word "optional"
// disappears with the flag.
TEST_F(RomsTextTest, RomDetailsGiveRoleSizeAndWhetherOptional)
{
    // A copy, so that the changes to the flag and the size leave the machine's record alone.
    auto rom = tr808.roms.front();
    EXPECT_EQ(romsText::romDetail(rom), utf8("CPU ROM \xc2\xb7 2 KB \xc2\xb7 optional"));
    rom.optional = false;
    for (const auto& [size, shown] : {std::pair<std::uint64_t, const char*>{1000, "1000 bytes"},
                                      {1536, "1 KB"},
                                      {1024, "1 KB"},
                                      {1023, "1023 bytes"}})
    {
        rom.size = size;
        EXPECT_EQ(romsText::romDetail(rom), utf8("CPU ROM \xc2\xb7 ") + shown);
    }
}

TEST_F(RomsTextTest, AMissingCpuRomPutsTheMachineInVoiceMode)
{
    // Starts with the opposite of the expected result, so the call has to set it.
    bool missing = false;
    const auto rows = romsText::romRows(tr808, folder, missing); // the folder does not exist
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(missing);
    EXPECT_EQ(rows[0].title, "d650c-085.ic4");
    EXPECT_EQ(rows[0].status,
              utf8("not found \xc2\xb7 CRC 06f0c405 \xc2\xb7 SHA1 eddac7af6396c3f220914d9cad2c9e398872b034"));
    EXPECT_EQ(rows[0].colour, palette::warning);
    EXPECT_FALSE(folder.exists()) << "showing creates nothing";

    // The heading and the introduction depend on the list of lacking ROMs and not on the folder,
    // so they can be tested with lists made by hand.
    const std::vector<RomInfo> lacking{tr808.roms.front()};
    EXPECT_EQ(romsText::heading(tr808, lacking), "Roland TR-808 is in voice mode");
    EXPECT_EQ(
        romsText::introduction(tr808, lacking),
        "It's running without its CPU ROM: voices only, played from MIDI, no sequencer. kestrum ships no ROMs; it "
        "uses your own dump.");
    auto noMode = lacking;
    // The mode in the heading comes from the lacking ROM's own record. Without one the heading
    // falls back to "a reduced mode", and with nothing lacking it is plainly "ROMs".
    noMode.front().fallbackMode.clear();
    EXPECT_EQ(romsText::heading(tr808, noMode), "Roland TR-808 is in a reduced mode");
    EXPECT_EQ(romsText::heading(tr808, {}), "ROMs");
    EXPECT_EQ(romsText::introduction(tr808, {}),
              "kestrum ships no ROMs and no brand artwork: the Roland TR-808 uses yours, from your ROM folder.");
}

TEST_F(RomsTextTest, AFoundRomShowsWhereItLies)
{
    const auto bytes = testkit::testRomBytes(4);
    auto machine = testkit::testDriver("pulse", 1, {testkit::testRomInfo(bytes, false, "pulse.bin")}, nullptr);
    // The file lies in a subfolder under another name, so the row can be right only if the ROM is
    // found by its bytes and the status gives the real place.
    write(folder.getChildFile("dumps/any-name.bin"), bytes);
    // Starts as true here, because the call must clear it for a found ROM.
    bool missing = true;
    const auto rows = romsText::romRows(machine, folder, missing);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(missing);
    EXPECT_EQ(rows[0].status,
              tick + "~/" + folder.getChildFile("dumps/any-name.bin").getRelativePathFrom(home.folder()));
    EXPECT_EQ(rows[0].colour, palette::ok);
}

// A near miss is named instead of a bare "not found". A file of the right size is told by its
// checksum, one with the dump's name by its size. "PULSE.BIN" counts as pulse.bin, so the case of
// the name does not matter.
TEST_F(RomsTextTest, AWrongFileIsNamedWithItsChecksumOrItsSize)
{
    // A file of the dump's size with other bytes, and one of its name with
    // another size. One under the dump's own name is "the dump" it isn't.
    const auto bytes = testkit::testRomBytes(4);
    auto machine = testkit::testDriver("pulse", 1, {testkit::testRomInfo(bytes, true, "pulse.bin")}, nullptr);
    const auto& rom = machine.roms.front();
    // Another seed: the same 2048 bytes in length but other content, so the size check passes and
    // the checksum decides.
    const auto other = testkit::testRomBytes(5);
    const auto checksum =
        ": its checksum doesn't match (its SHA1 is " + sha1Hex(other) + "; the dump's is " + rom.sha1 + ").";
    const struct
    {
        const char* file;
        juce::MemoryBlock content;
        juce::String status;
    } cases[] = {
        {"dumps/other.bin", other, "~/.config/Karvo/ROMs/dumps/other.bin isn't pulse.bin" + checksum},
        {"dumps/pulse.bin", other, "~/.config/Karvo/ROMs/dumps/pulse.bin isn't the dump" + checksum},
        {"dumps/PULSE.BIN", text("four"),
         "~/.config/Karvo/ROMs/dumps/PULSE.BIN isn't the dump: its size doesn't match (4 bytes, not 2048)."},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.file);
        // Leaves one candidate in the folder for each case; a file from the round before could be
        // reported in its place.
        folder.deleteRecursively();
        write(folder.getChildFile(each.file), each.content);
        bool missing = false;
        const auto rows = romsText::romRows(machine, folder, missing);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(missing);
        EXPECT_EQ(rows[0].status, each.status);
        EXPECT_EQ(rows[0].colour, palette::warning);
    }
}

// What is missing decides between warning and success, and the flag for changed artwork picks the
// second half of the line.
TEST_F(RomsTextTest, RescanResultsAndTheReloadedMachine)
{
    const std::vector<RomInfo> lacking{tr808.roms.front()};
    const struct
    {
        std::vector<RomInfo> missing;
        bool changed;
        juce::String line;
        bool warning;
    } cases[] = {
        {lacking, false, "Not found yet: d650c-085.ic4 isn't in that folder.", true},
        {lacking, true, "Not found yet: d650c-085.ic4 isn't in that folder. The artwork is read again.", true},
        {{}, false, tick + "Read again: nothing has changed.", false},
        {{}, true, tick + "Read again: the panel has the artwork above.", false},
    };
    for (const auto& each : cases)
    {
        // Set to the opposite of what is expected, so a call that forgets to write the flag fails
        // in each case.
        bool warning = !each.warning;
        EXPECT_EQ(romsText::rescanResult(each.missing, each.changed, warning), each.line);
        EXPECT_EQ(warning, each.warning) << each.line;
    }
    // The second argument is what was lacking before the reload, the third what still is. The
    // machine is called full when the third is empty; otherwise the text says just that it has
    // reloaded.
    EXPECT_EQ(romsText::reloadedText(tr808, lacking, {}),
              "CPU ROM found. The full Roland TR-808 is running; your settings are kept.");
    EXPECT_EQ(romsText::reloadedText(tr808, lacking, lacking),
              "CPU ROM found. Roland TR-808 has reloaded; your settings are kept.");
}

// One folder holds a different situation for each of the four places, so each row shows its own
// text and colour: a warning for a file that can't be used, a soft tone for the outline, the
// success colour for a picture and a dim one for nothing.
TEST_F(RomsTextTest, PlaceRowsSayWhatServesEachPlace)
{
    // The maker's place has an unreadable PNG, the name's place an outline in the
    // base SVG, the model's place a picture, the tagline nothing.
    write(folder.getChildFile("kestrum-maker.png"), testkit::whitePng(9000, 10));
    // The group's id is what ties the drawing to the name's place. The file needs no kestrum
    // prefix, since vo808.svg is the base file's own name.
    write(folder.getChildFile("art/vo808.svg"),
          text("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 508 305\"><g id=\"rhythm_composer\">"
               "<rect x=\"10\" y=\"10\" width=\"104.9\" height=\"13.4\"/></g></svg>"));
    write(folder.getChildFile("kestrum-model.png"), testkit::whitePng(30, 7));

    const auto rows = romsText::artworkRows(tr808, folder);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].title, "kestrum-maker.svg or .png");
    // The pixel size is the place's size in mm times the resolution, rounded to whole pixels. Both
    // figures fit about 9.6 pixels per mm: 80.4 × 9.6 = 771.84 gives 772, and 12.2 × 9.6 = 117.12
    // gives 117.
    EXPECT_EQ(rows[0].detail, utf8("Roland logo \xc2\xb7 80.4 \xc3\x97 12.2 mm \xc2\xb7 772 \xc3\x97 117 px"));
    EXPECT_EQ(rows[0].status,
              "~/" + folder.getChildFile("kestrum-maker.png").getRelativePathFrom(home.folder())
                  + ": not an SVG or PNG kestrum can read (or it draws nothing, or it's over 8192 pixels a "
                    "side)");
    EXPECT_EQ(rows[0].colour, palette::warning);
    EXPECT_EQ(rows[1].status, "the outline from ~/"
                                  + folder.getChildFile("art/vo808.svg").getRelativePathFrom(home.folder())
                                  + ", in the print colour");
    EXPECT_EQ(rows[1].colour, palette::textSoft);
    EXPECT_EQ(rows[2].status,
              tick + "~/" + folder.getChildFile("kestrum-model.png").getRelativePathFrom(home.folder()));
    EXPECT_EQ(rows[2].colour, palette::ok);
    EXPECT_EQ(rows[3].status, utf8("none \xc2\xb7 goes in ~/") + folder.getRelativePathFrom(home.folder()));
    EXPECT_EQ(rows[3].colour, palette::textDim);

    // Without a product word the files belong in the artwork folder.
    tr808.artwork.product.clear();
    EXPECT_EQ(romsText::artworkRows(tr808, folder)[3].status,
              utf8("none \xc2\xb7 goes in ~/")
                  + folder.getChildFile("artwork/vo808").getRelativePathFrom(home.folder()));
}

// Takes the record apart step by step: first the resolution and the product word, then the places,
// then the base file. Each step works on what the one before left, so their order matters.
TEST_F(RomsTextTest, WithoutAResolutionNoPixelsAreShown)
{
    const auto& place = tr808.artwork.places.front();
    // A resolution of 0 means that none is given, and the pixel part is left out instead of
    // reading 0 × 0.
    EXPECT_EQ(romsText::placeDetail(place, 0.0f), utf8("Roland logo \xc2\xb7 80.4 \xc3\x97 12.2 mm"));
    {
        // Under a locale with a decimal comma the sizes must still be written with a point.
        const testkit::ScopedCommaLocale comma;
        EXPECT_EQ(romsText::placeDetail(place, 0.0f), utf8("Roland logo \xc2\xb7 80.4 \xc3\x97 12.2 mm"));
    }
    EXPECT_EQ(romsText::placeTitle(place, {}), "maker.svg or .png");

    const auto withPixels = romsText::artworkParagraph(tr808, folder);
    EXPECT_EQ(withPixels, "Roland's logo and model names aren't included. Put an SVG or PNG of your own for each place "
                          "anywhere in your ROM folder, named as below. It's drawn as it looks, fitted to the place; "
                          "transparent parts show the panel. The pixel sizes keep a PNG sharp in the largest window.");
    // This drops the sentence on pixel sizes, and clearing the product word changes where the
    // files are said to go.
    tr808.artwork.pngPixelsPerMm = 0.0f;
    tr808.artwork.product.clear();
    EXPECT_EQ(romsText::artworkParagraph(tr808, folder),
              "Roland's logo and model names aren't included. Put an SVG or PNG of your own for each place where it "
              "says (artwork/vo808.zip with the same files works too). It's drawn as it looks, fitted to the place; "
              "transparent parts show the panel.");
    EXPECT_TRUE(romsText::artworkRows(tr808, folder)[0].detail.endsWith("mm"));

    // An artwork pack without places: one row for its base SVG.
    tr808.artwork.places.clear();
    auto rows = romsText::artworkRows(tr808, folder);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "vo808.svg");
    EXPECT_EQ(rows[0].detail, utf8("Artwork pack \xc2\xb7 optional"));
    EXPECT_EQ(rows[0].status, "not found");
    EXPECT_EQ(romsText::artworkParagraph(tr808, folder),
              "Roland's logo and model names aren't included: they come from vo808.svg in your ROM folder, if you "
              "have one.");
    // With neither places nor a base file there is no artwork to speak of, so both the rows and
    // the paragraph are empty.
    tr808.artwork.baseFile.clear();
    EXPECT_TRUE(romsText::artworkRows(tr808, folder).empty());
    EXPECT_TRUE(romsText::artworkParagraph(tr808, folder).isEmpty());
}

} // namespace
} // namespace karvo
