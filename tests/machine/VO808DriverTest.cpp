/*
 * Checks the machine record that vo808() returns: its description, ROM entry, artwork places,
 * blank SVG template and processor factory. The template and the list of places describe the same
 * slots, so the tests compare them, then uncomment one slot and build the artwork from it. The
 * factory turns a set of named files into a processor, which falls back to voice mode without the
 * ROM. A second form of vo808 takes an editor maker and returns a record whose processors can ask
 * for an editor.
 */
#include "tests/support/ProcessorTestSupport.h"

#include "driver/Artwork.h"
#include "driver/RomSet.h"
#include "machine/VO808Driver.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace testkit {
using namespace vo808;
namespace {

using karvo::drivers::vo808;

TEST(DriverRecord, DescribesTheTr808)
{
    const karvo::MachineInfo& record = vo808();
    // The record is a single object, so the references taken from it below stay good across calls.
    EXPECT_EQ(&record, &vo808());
    EXPECT_EQ(record.id, "vo808");
    EXPECT_EQ(record.name, "Roland TR-808");
    EXPECT_EQ(record.description, "Rhythm Composer drum machine (1980)");
    // Stops the test here if the count is wrong, since the next line reads the first entry.
    ASSERT_EQ(record.roms.size(), 1u);
    const karvo::RomInfo& rom = record.roms[0];
    EXPECT_EQ(rom.file, "d650c-085.ic4");
    EXPECT_EQ(rom.size, 2048u);
    EXPECT_EQ(rom.sha1, "eddac7af6396c3f220914d9cad2c9e398872b034");
    EXPECT_EQ(rom.crc32, "06f0c405");
    // The ROM may be absent; the fallback texts then describe what still works and what does not.
    EXPECT_TRUE(rom.optional);
    EXPECT_EQ(rom.fallbackMode, "Voice mode");
    EXPECT_EQ(rom.fallbackHas.size(), 3);
    EXPECT_EQ(rom.fallbackLacks[1], "Panel keys: no response");
    EXPECT_EQ(record.outputs, (std::vector<juce::String>{"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL", "CP/MA", "CB",
                                                         "CY", "OH", "CH"}));
    EXPECT_FALSE(record.stereoOutputs);
    EXPECT_TRUE(record.inputBus.isEmpty());
    EXPECT_EQ(record.artwork.baseFile, "vo808.svg");
    EXPECT_FLOAT_EQ(record.artwork.pngPixelsPerMm, 9.6f);
    EXPECT_TRUE(record.artwork.product.isEmpty());
    ASSERT_EQ(record.artwork.places.size(), 4u);
    EXPECT_EQ(record.artwork.places[3].kind, "tagline");
    EXPECT_EQ(record.artwork.places[3].id, "computer_controlled");
    EXPECT_EQ(record.artwork.places[3].label, "Computer Controlled");
    EXPECT_FLOAT_EQ(record.artwork.places[3].height, 7.45f);
}

TEST(DriverRecord, BlankTemplateIsExactAndItsSlotsMatchThePlaces)
{
    const std::string text = vo808().artwork.blankTemplate;
    EXPECT_EQ(text.size(), 1798u);
    // The slot pattern below and the cutting of lines in the next test rely on bare newlines.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Searching backwards from position 0 can match at the very start and nowhere else, which
    // makes this a prefix check.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(text.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"508mm\" height=\"305mm\" "
                        "viewBox=\"0 0 508 305\">\n\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");

    // The groups are: 1 the slot name, 2 and 3 the x range, 4 and 5 the y range, 6 and 7 the size
    // in the comment, 8 the group id, 9 and 10 the rectangle's corner, 11 and 12 its size. Each
    // slot is one comment that encloses its own group, so the file draws nothing as it stands.
    const std::regex slot(R"re(<!-- Slot "([a-z_0-9]+)": x ([0-9.]+) to ([0-9.]+), y ([0-9.]+) to ([0-9.]+) )re"
                          R"re(\(([0-9.]+) x ([0-9.]+)\)\n<g id="([a-z_0-9]+)">\n  <rect x="([0-9.]+)" )re"
                          R"re(y="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)"/>\n</g>\n-->\n\n)re");
    // Kept as text, because the written form counts too: 30.70 must not become 30.7.
    const char* sizes[4][2] = {{"80.40", "12.20"}, {"104.90", "13.40"}, {"30.70", "7.00"}, {"61.50", "7.45"}};
    size_t index = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), slot); it != std::sregex_iterator(); ++it, ++index)
    {
        // A fifth slot would read past the sizes and the places, so the test ends before that.
        ASSERT_LT(index, 4u);
        const std::smatch& m = *it;
        // Slots are paired with places by order, so the template must list them in the same order
        // as the record.
        const karvo::PlaceSpec& place = vo808().artwork.places[index];
        EXPECT_EQ(m[1].str(), place.id.toStdString());
        EXPECT_EQ(m[8].str(), place.id.toStdString());
        EXPECT_EQ(m[6].str(), sizes[index][0]);
        EXPECT_EQ(m[7].str(), sizes[index][1]);
        EXPECT_EQ(m[11].str(), sizes[index][0]);
        EXPECT_EQ(m[12].str(), sizes[index][1]);
        EXPECT_EQ(m[2].str(), m[9].str());
        EXPECT_EQ(m[4].str(), m[10].str());
        // The range must span the width, as in 411.20 - 330.80 = 80.40. The subtraction is not
        // exact in binary, hence the tolerance.
        EXPECT_NEAR(std::stod(m[3].str()) - std::stod(m[2].str()), place.width, 1e-4);
        EXPECT_NEAR(std::stod(m[5].str()) - std::stod(m[4].str()), place.height, 1e-4);
    }
    // Without this count the loop would pass with no match at all, for instance after a change to
    // the template's spacing.
    EXPECT_EQ(index, 4u);
    EXPECT_NE(text.find("Slot \"roland\": x 330.80 to 411.20, y 31.50 to 43.70 (80.40 x 12.20)"), std::string::npos);
}

TEST(DriverRecord, BlankTemplateDrawsNothingUntilASlotIsUncommented)
{
    const std::string blank = vo808().artwork.blankTemplate;
    karvo::RomSet roms;
    // The key is the record's base file name, under which buildArtwork finds the drawing.
    roms.bytes["vo808.svg"] = juce::MemoryBlock(blank.data(), blank.size());
    EXPECT_TRUE(karvo::buildArtwork(roms, vo808().artwork).places.empty());

    std::string filled = blank;
    // Uncommenting takes two cuts: the opening line with the slot's name and measures, and the
    // closing mark after the group. What remains is the group with its rectangle.
    const size_t open = filled.find("<!-- Slot \"vo808\"");
    const size_t lineEnd = filled.find('\n', open);
    const size_t close = filled.find("-->\n", lineEnd);
    // The later piece goes first, so that the offsets of the earlier one stay valid. The 4 covers
    // the three characters of the mark and its newline.
    filled.erase(close, 4);
    filled.erase(open, lineEnd + 1 - open);
    roms.bytes["vo808.svg"] = juce::MemoryBlock(filled.data(), filled.size());
    const karvo::Artwork artwork = karvo::buildArtwork(roms, vo808().artwork);
    // The other three slots are still comments and must not appear.
    ASSERT_EQ(artwork.places.size(), 1u);
    EXPECT_EQ(artwork.places[0].id, "vo808");
    const auto bounds = artwork.places[0].outline.getBounds();
    EXPECT_NEAR(bounds.getX(), 381.5f, 1e-3f);
    EXPECT_NEAR(bounds.getWidth(), 30.7f, 1e-3f);
    EXPECT_NEAR(bounds.getHeight(), 7.0f, 1e-3f);
}

TEST(DriverRecord, FactoryBuildsVoiceModeWithoutTheRomAndPassesItsBytes)
{
    const ScopedWorkers noWorkers(0);
    {
        const karvo::RomSet empty;
        auto created = vo808().factory(empty);
        auto* processor = dynamic_cast<VO808Processor*>(created.get());
        ASSERT_NE(processor, nullptr);
        EXPECT_FALSE(processor->hasRom());
        EXPECT_FALSE(VO808ProcessorInsides::machineCore(*processor).hasRom());
        EXPECT_TRUE(processor->panelArtwork().places.empty());
        EXPECT_NE(dynamic_cast<karvo::ArtworkUser*>(created.get()), nullptr);
    }
    {
        karvo::RomSet roms;
        juce::MemoryBlock rom(2048, true);
        // Multiplying by 7 gives 256 different bytes before the pattern repeats (index 37 gives
        // 259, kept as 3), so a shifted or partly copied ROM would not compare equal.
        for (size_t i = 0; i < rom.getSize(); ++i)
            rom[i] = static_cast<char>((i * 7) & 0xff);
        roms.bytes["d650c-085.ic4"] = rom;
        // A near miss in name, with other capitals and an extra letter, and only 10 bytes long. It
        // must not be taken for the ROM.
        roms.bytes["D650C-085.IC4x"] = juce::MemoryBlock(10, true);
        auto created = vo808().factory(roms);
        auto* processor = dynamic_cast<VO808Processor*>(created.get());
        ASSERT_NE(processor, nullptr);
        EXPECT_TRUE(processor->hasRom());
        // Must hold before the comparison, which reads 2048 bytes from both sides.
        ASSERT_EQ(VO808ProcessorInsides::machineCore(*processor).rom.size(), 2048u);
        EXPECT_EQ(std::memcmp(VO808ProcessorInsides::machineCore(*processor).rom.data(), rom.getData(), 2048), 0);
    }
}

TEST(DriverRecord, TheRecordWithAnEditorHandsItsFactoryToEveryProcessor)
{
    const ScopedWorkers noWorkers(0);
    // The plain record's processors have no editor: the machine links no view.
    const auto plain = vo808().factory(karvo::RomSet{});
    EXPECT_FALSE(plain->hasEditor());
    EXPECT_EQ(plain->createEditorIfNeeded(), nullptr);

    // Declared ahead of the record and the processors because the lambda holds it by reference; it
    // has to outlive them.
    std::vector<juce::AudioProcessor*> askedFor;
    const karvo::MachineInfo record = vo808([&askedFor](juce::AudioProcessor& processor) {
        askedFor.push_back(&processor);
        // The cast gives the lambda an editor pointer as its return type; a bare nullptr would
        // make it std::nullptr_t.
        return static_cast<juce::AudioProcessorEditor*>(nullptr);
    });
    EXPECT_TRUE(record.editor != nullptr);
    EXPECT_EQ(record.id, vo808().id);
    EXPECT_EQ(record.roms.size(), vo808().roms.size());

    const auto first = record.factory(karvo::RomSet{});
    const auto second = record.factory(karvo::RomSet{});
    EXPECT_TRUE(first->hasEditor());
    // The processor has an editor maker, so hasEditor is true, yet the maker returns null and that
    // null comes through.
    EXPECT_EQ(first->createEditorIfNeeded(), nullptr);
    EXPECT_EQ(second->createEditorIfNeeded(), nullptr);
    // Each processor passed itself to the maker, in the order of the calls.
    EXPECT_EQ(askedFor, (std::vector<juce::AudioProcessor*>{first.get(), second.get()}));
}

} // namespace
} // namespace testkit
