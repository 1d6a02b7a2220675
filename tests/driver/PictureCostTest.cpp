// What reading a picture costs beyond its pixels: every byte that zlib inflates
// while a picture is read is counted here, so that a chunk inflated for nothing
// shows as bytes, not as a time that depends on the machine.
#include "tests/support/HostTestSupport.h"
#include "tests/support/HostileArtwork.h"

#include "driver/Artwork.h"
#include "driver/ArtworkScan.h"
#include "driver/Picture.h"
#include "driver/SafeSvg.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::int64_t> inflatedBytes{0};

} // namespace

// zlib's inflate, as libpng (and JUCE's readers) call it, counting the bytes each
// call gives out before it hands them on.
extern "C" int inflate(z_streamp stream, int flush)
{
    using Inflate = int (*)(z_streamp, int);
    static const auto next = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
    const auto room = stream->avail_out;
    const int result = next(stream, flush);
    inflatedBytes += static_cast<std::int64_t>(room) - static_cast<std::int64_t>(stream->avail_out);
    return result;
}

namespace testkit {
using namespace karvo;
namespace {

// The bytes inflated while `work` runs.
template <typename Work>
std::int64_t inflatedBy(Work&& work)
{
    const auto before = inflatedBytes.load();
    work();
    return inflatedBytes.load() - before;
}

juce::MemoryBlock svgWithPicture(const juce::MemoryBlock& png)
{
    return hostile::svgText("<rect id=\"roland\" width=\"9\" height=\"9\"/>"
                            + hostile::imageElement("png", png, "x=\"10\" width=\"100\" height=\"40\""));
}

// The picture's pixel data, as libpng inflates it: a filter byte and three bytes a
// pixel for each row of the RGB pictures written here.
constexpr std::int64_t pixelDataBytes = 40 * (1 + 100 * 3);

// The counter sees what libpng inflates: a picture's pixel data, whole.
TEST(PictureCost, TheCounterSeesThePixelDataInflated)
{
    const auto png = hostile::pngWithChunks(100, 40, {}, 0, true);
    const auto inflated = inflatedBy([&] { EXPECT_NE(Picture::load(png.getData(), png.getSize()), nullptr); });
    EXPECT_GE(inflated, pixelDataBytes);
    EXPECT_LT(inflated, 2 * pixelDataBytes);
}

// A PNG costs its pixels, whatever else it holds: text, compressed text and a
// colour profile, which libpng would inflate chunk by chunk (up to 8 MB each), are
// skipped unread, before the pixel data or after it, in a picture file and in a
// picture embedded in an SVG; the picture reads as it would without them.
TEST(PictureCost, TextAndProfileChunksAreNeverInflated)
{
    const struct
    {
        const char* name;
        hostile::PngExtra kind;
        int count; // chunks of 1 MiB each (libpng takes one profile only)
        bool beforeData;
    } cases[] = {
        {"tEXt", hostile::PngExtra::Text, 8, true},
        {"zTXt", hostile::PngExtra::CompressedText, 8, true},
        {"zTXt after the data", hostile::PngExtra::CompressedText, 8, false},
        {"iTXt", hostile::PngExtra::InternationalText, 8, true},
        {"iTXt after the data", hostile::PngExtra::InternationalText, 8, false},
        {"iCCP", hostile::PngExtra::ColourProfile, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto png =
            hostile::pngWithChunks(100, 40, hostile::pngExtraChunk(c.kind, 1 << 20), c.count, c.beforeData);

        std::shared_ptr<Picture> picture;
        EXPECT_LT(inflatedBy([&] { picture = Picture::load(png.getData(), png.getSize()); }), 2 * pixelDataBytes);
        ASSERT_NE(picture, nullptr);
        ASSERT_FALSE(picture->levels.empty());
        EXPECT_EQ(picture->levels[0].getBounds(), juce::Rectangle<int>(0, 0, 100, 40));
        EXPECT_EQ(picture->levels[0].getPixelAt(50, 20), juce::Colour(0xff8b0000));

        // Embedded, the picture is decoded once, and the converter reads the copy
        // written for it, which holds its pixels only: ARGB rows of 401 bytes.
        const auto svg = svgWithPicture(png);
        EXPECT_LT(inflatedBy([&] { picture = Picture::load(svg.getData(), svg.getSize()); }),
                  2 * pixelDataBytes + 40 * 401);
        ASSERT_NE(picture, nullptr);
        EXPECT_NEAR(picture->bounds.getWidth(), 110.0f, 1.0f) << "the picture is drawn beside the place";
    }
}

// A base SVG is checked as it is found and read in full as the machine's artwork
// is built: the check judges its pictures by their headers, so each picture is
// decoded once, when the drawing is built, and a ROM folder scanned again (as the
// editor's prompt and the ROMs popover do) decodes none.
TEST(PictureCost, TheCheckOfAnSvgDecodesNoPicture)
{
    const auto svg = svgWithPicture(hostile::pngWithChunks(100, 40, {}, 0, true));
    EXPECT_EQ(inflatedBy([&] { EXPECT_TRUE(isBaseSvg(svg.getData(), svg.getSize())); }), 0);

    TemporaryFolder roms;
    ASSERT_TRUE(roms.folder().getChildFile("vo808.svg").replaceWithData(svg.getData(), svg.getSize()));
    ArtworkSpec spec;
    spec.baseFile = "vo808.svg";
    ArtworkScan scan;
    EXPECT_EQ(inflatedBy([&] { scan = scanArtwork(roms.folder(), spec); }), 0);
    ASSERT_EQ(scan.baseSvg.getSize(), svg.getSize());

    // The build decodes the picture once; the converter reads the copy written for it.
    std::vector<ArtworkPlace> places;
    EXPECT_LT(inflatedBy([&] { places = parseBaseSvg(&scan.baseSvg); }), 2 * pixelDataBytes + 40 * 401);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].id, "roland");
}

} // namespace
} // namespace testkit
