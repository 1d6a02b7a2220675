// Artwork files that would crash the SVG converter or hold up start-up, from the
// corpus, and what artwork may hold: pictures embedded as PNG or JPEG.
#include "tests/support/HostTestSupport.h"
#include "tests/support/HostileArtwork.h"

#include "driver/Artwork.h"
#include "driver/ArtworkScan.h"
#include "driver/Picture.h"
#include "driver/SafeSvg.h"

#include <gtest/gtest.h>

namespace testkit {
using namespace karvo;
namespace {

juce::File corpusFolder()
{
    return juce::File(KESTRUM_TEST_DATA).getChildFile("hostile_artwork");
}

juce::String base64Of(const juce::MemoryBlock& bytes)
{
    return juce::Base64::toBase64(bytes.getData(), bytes.getSize());
}

juce::MemoryBlock encoded(const juce::Image& image, juce::ImageFileFormat&& format)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::Image filled(int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::Graphics(image).fillAll(colour);
    return image;
}

juce::Colour colourAtCentre(const Picture& picture)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g(image);
        picture.drawable->drawWithin(g, {0.0f, 0.0f, 40.0f, 40.0f}, juce::RectanglePlacement::centred, 1.0f);
    }
    return image.getPixelAt(20, 20);
}

// Every file of the corpus is refused by every reader of artwork, or read without
// what makes it hostile; none crashes. Refused are reference cycles through every
// property that takes a reference (in attributes, style lists, class rules and
// inherited from a parent), links that multiply the converter's work, work that
// would take it seconds, and text the checks themselves would take long to read.
TEST(HostileArtwork, EveryCorpusFileIsRefusedOrReadWithoutHarm)
{
    const auto files = hostile::hostileArtwork(corpusFolder());
    ASSERT_GE(files.size(), 20u);
    // Read, once what makes them hostile is gone: image elements that name files
    // or addresses, or hold pictures that are damaged or too large.
    const juce::StringArray read{"image-elsewhere.svg",      "image-damaged-png.svg", "image-damaged-jpeg.svg",
                                 "image-huge-png.svg",       "image-drawn-huge.svg",  "dash-names-16000.svg",
                                 "dash-names-32000.svg",     "pictures-dropped.svg",  "picture-many-scans.svg",
                                 "image-png-cut-in-text.svg"};
    // Passed by the checks before the converter, but with a place whose outline,
    // and a drawing that, the renderer could not fill: no place and no picture.
    const juce::StringArray unfillable{"path-flat-steps.svg"};
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        const bool refused = !read.contains(file.name);
        EXPECT_EQ(isBaseSvg(file.bytes.getData(), file.bytes.getSize()), !refused || unfillable.contains(file.name));
        EXPECT_EQ(parseBaseSvg(&file.bytes).empty(), refused);
        const auto picture = Picture::load(file.bytes.getData(), file.bytes.getSize());
        EXPECT_EQ(picture == nullptr, refused);
        if (picture != nullptr)
        {
            EXPECT_EQ(picture->drawable->getNumChildComponents(), 1) << "only the rectangle is drawn";
        }
    }
}

// The same kinds of document, within the bounds, are read: references without a
// cycle, a gradient shared by many shapes, class rules, clip paths nested a
// little, strokes and dashes.
TEST(HostileArtwork, TheirModestNeighboursAreRead)
{
    const juce::String place = "<rect id=\"roland\" width=\"9\" height=\"9\"/>";
    const std::vector<juce::MemoryBlock> documents{
        hostile::svgText(
            "<defs><clipPath id=\"a\"><rect width=\"9\" height=\"9\"/></clipPath>"
            "<clipPath id=\"b\"><g><rect clip-path=\"url(#a)\" width=\"9\" height=\"9\"/></g></clipPath></defs>"
            "<g clip-path=\"url(#b)\"><rect id=\"roland\" width=\"9\" height=\"9\"/></g>"),
        hostile::svgText(
            "<style>.k { fill: url(#g); stroke-dasharray: 20 10 } .j{stroke:#000}</style>"
            "<linearGradient id=\"g\"><stop offset=\"0\"/><stop offset=\"1\" stop-color=\"#fff\"/></linearGradient>"
            + place
            + hostile::repeated(1000,
                                [](int i) {
                                    return "<rect class=\"k\" x=\"" + juce::String(i % 50)
                                           + "\" width=\"3\" height=\"3\"/>";
                                })),
        hostile::svgText(
            place
            + hostile::repeated(
                1000,
                [](int i) {
                    return "<circle cx=\"" + juce::String(i % 60) + "\" cy=\"" + juce::String(i / 60)
                           + "\" r=\"4\" stroke=\"#000\" stroke-width=\"2\" transform=\"translate(1 1) scale(1)\"/>";
                })),
    };
    for (const auto& document : documents)
    {
        SCOPED_TRACE(document.toString().substring(0, 200));
        EXPECT_TRUE(isBaseSvg(document.getData(), document.getSize()));
        EXPECT_NE(Picture::load(document.getData(), document.getSize()), nullptr);
    }
}

// The points of every outline the converter would make count against a bound,
// each link drawing its target's points again and a stroke counting four times;
// arcs, which the converter draws as a line every twentieth of a radian, count
// those lines.
TEST(HostileArtwork, ThePointsDrawnAreCountedThroughEveryLink)
{
    const juce::String place = "<rect id=\"roland\" width=\"9\" height=\"9\"/>";
    const auto path = [](int points, const juce::String& attributes = {}) {
        return "<path id=\"p\" " + attributes + " d=\"M0 0" + juce::String::repeatedString(" h1v1", points / 2)
               + "\"/>";
    };
    const auto uses = [](int count) {
        return hostile::repeated(count, [](int) { return juce::String("<use xlink:href=\"#p\"/>"); });
    };
    const struct
    {
        const char* name;
        juce::String body;
        bool read;
    } cases[] = {
        {"150,000 points", path(150000), true},
        {"250,000 points", path(250000), false},
        {"250,000 points without spaces", "<path d=\"M0 0l" + juce::String::repeatedString(".1.1", 250000) + "\"/>",
         false},
        {"150,000 points stroked", path(150000, "stroke=\"#000\""), false},
        {"40,000 points stroked", path(40000, "stroke=\"#000\""), true},
        {"15,000 points drawn by ten links", "<defs>" + path(15000) + "</defs>" + uses(10), true},
        {"15,000 points drawn by twenty links", "<defs>" + path(15000) + "</defs>" + uses(20), false},
        {"1,000 arcs", "<path d=\"M0 0" + juce::String::repeatedString(" a5 5 0 1 1 1 0", 1000) + "\"/>", true},
        {"2,000 arcs", "<path d=\"M0 0" + juce::String::repeatedString(" a5 5 0 1 1 1 0", 2000) + "\"/>", false},
        {"250,000 polygon points", "<polygon points=\"" + juce::String::repeatedString("1,2 3,4 ", 125000) + "\"/>",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto svg = hostile::svgText(place + c.body);
        EXPECT_EQ(isBaseSvg(svg.getData(), svg.getSize()), c.read);
    }
}

// A logo that embeds its picture, as design tools export one, is drawn: a PNG or
// a JPEG in base64, under either link attribute.
TEST(HostileArtwork, PicturesEmbeddedAsPngOrJpegAreDrawn)
{
    const auto red = encoded(filled(8, 8, juce::Colours::red), juce::PNGImageFormat());
    const auto blue = encoded(filled(8, 8, juce::Colours::blue), juce::JPEGImageFormat());
    const struct
    {
        juce::String link;
        juce::Colour expected;
    } cases[] = {
        {"xlink:href=\"data:image/png;base64," + base64Of(red) + "\"", juce::Colours::red},
        {"href=\"data:image/png;base64," + base64Of(red) + "\"", juce::Colours::red},
        {"xlink:href=\"data:image/jpeg;base64,\n" + base64Of(blue) + "\"", juce::Colours::blue},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.link.substring(0, 40));
        const auto svg = hostile::svgText("<image " + c.link + " width=\"20\" height=\"10\"/>");
        const auto picture = Picture::load(svg.getData(), svg.getSize());
        ASSERT_NE(picture, nullptr);
        EXPECT_NEAR(picture->bounds.getWidth(), 20.0f, 0.5f);
        EXPECT_NEAR(picture->bounds.getHeight(), 10.0f, 0.5f);
        const auto colour = colourAtCentre(*picture);
        EXPECT_NEAR(colour.getRed(), c.expected.getRed(), 40);
        EXPECT_NEAR(colour.getBlue(), c.expected.getBlue(), 40);
        EXPECT_EQ(colour.getAlpha(), 255);
    }

    // Pictures beyond the pixel budget, together or drawn large, are left out.
    const auto big = encoded(filled(1100, 1100, juce::Colours::red), juce::PNGImageFormat());
    const auto twoBig = hostile::svgText(
        hostile::repeated(2, [&](int) { return "<image xlink:href=\"data:image/png;base64," + base64Of(big) + "\"/>"; })
        + "<rect width=\"9\" height=\"9\"/>");
    const auto root = SafeSvg::parse(twoBig.getData(), twoBig.getSize());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getNumChildElements(), 2) << "one picture and the rectangle";

    // Only checked, the document keeps the image elements it would draw, their
    // pictures not written anew.
    const auto jpeg = hostile::svgText("<image xlink:href=\"data:image/jpeg;base64," + base64Of(blue) + "\"/>");
    for (const auto use : {SafeSvg::Use::Converter, SafeSvg::Use::CheckOnly})
    {
        const auto checked = SafeSvg::parse(jpeg.getData(), jpeg.getSize(), {}, use);
        ASSERT_NE(checked, nullptr);
        ASSERT_EQ(checked->getNumChildElements(), 1);
        EXPECT_EQ(checked->getChildElement(0)->getStringAttribute("xlink:href").startsWith("data:image/jpeg;"),
                  use == SafeSvg::Use::CheckOnly);
    }
}

// The picture's base64 text may hold white space anywhere and padding at its end;
// anything else makes it a damaged picture, left out.
TEST(HostileArtwork, EmbeddedPicturesAreBase64WithWhiteSpaceAnywhere)
{
    const auto text = base64Of(encoded(filled(8, 8, juce::Colours::red), juce::PNGImageFormat()));
    const auto spaced = [&](const juce::String& gap) {
        juce::String out;
        for (int i = 0; i < text.length(); i += 7)
            out += text.substring(i, i + 7) + gap;
        return out;
    };
    const struct
    {
        const char* name;
        juce::String data;
        bool drawn;
    } cases[] = {
        {"plain", text, true},
        {"lines and tabs", spaced("\n\t"), true},
        {"carriage returns and spaces", " " + spaced("\r\n  "), true},
        {"padding in the middle", text.substring(0, 12) + "=" + text.substring(12), false},
        {"a character outside base64", text.substring(0, 12) + "*" + text.substring(12), false},
        {"padding, then more", text + "=A", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto svg = hostile::svgText("<image width=\"8\" height=\"8\" xlink:href=\"data:image/png;base64," + c.data
                                          + "\"/><rect x=\"20\" width=\"2\" height=\"2\"/>");
        const auto root = SafeSvg::parse(svg.getData(), svg.getSize());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getNumChildElements(), c.drawn ? 2 : 1);
    }
}

// A control character other than tab, line feed and carriage return, which XML
// allows nowhere, refuses the document, as a byte or as a reference: the reader
// marks the pictures it takes out of the text with one, and a link that named
// such a mark itself would draw another link's picture.
TEST(HostileArtwork, ControlCharactersRefuseTheDocument)
{
    const auto picture = hostile::imageElement("png", hostile::opaquePng(8, 8), "width=\"8\" height=\"8\"");
    // "\0010" is the mark (the byte 1), then a picture's number, 0.
    const auto link = [](const juce::String& data) {
        return "<image x=\"10\" width=\"8\" height=\"8\" xlink:href=\"data:image/png;base64," + data + "\"/>";
    };
    const struct
    {
        const char* name;
        juce::String body;
        bool read;
    } cases[] = {
        {"a mark in a link", link("\0010"), false},
        {"a mark in a link, as a reference", link("&#1;0"), false},
        {"a mark in a link, as a hexadecimal reference", link("&#x0001;0"), false},
        {"a mark before white space in a link", link("&#X1; 0"), false},
        {"a mark in another attribute", "<rect title=\"\0010\" width=\"2\" height=\"2\"/>", false},
        {"a mark in text", "<text>\0010</text>", false},
        {"a mark in a comment", "<!-- \0010 -->", false},
        {"another control character", "<text>\x1f</text>", false},
        {"another control character, as a reference", "<text>&#31;</text>", false},
        {"tab, line feed and carriage return", "<text>\t\n\r&#9;&#10;&#xD;</text>", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto svg = hostile::svgText(picture + c.body);
        for (const auto use : {SafeSvg::Use::Converter, SafeSvg::Use::CheckOnly})
        {
            const auto root = SafeSvg::parse(svg.getData(), svg.getSize(), {}, use);
            EXPECT_EQ(root != nullptr, c.read);
            if (root != nullptr)
            {
                EXPECT_EQ(root->getNumChildElements(), 2) << "the picture and the text";
            }
        }
        EXPECT_EQ(Picture::load(svg.getData(), svg.getSize()) != nullptr, c.read);
    }
}

// Only links to embedded pictures are taken out of the text: base64 after
// ";base64," elsewhere (text, CDATA sections, other attributes, a link to an
// element) is read as it was written.
TEST(HostileArtwork, OnlyPictureLinksAreTakenOutOfTheText)
{
    const juce::String data = "data:image/png;base64,QUJD";
    const struct
    {
        const char* name;
        juce::String body;
        const char* attribute; // where the text is read back: this attribute, or the text when null
        juce::String expected;
    } cases[] = {
        {"text", "<text id=\"t\">" + data + "\" and more</text>", nullptr, data + "\" and more"},
        {"a CDATA section", "<text id=\"t\"><![CDATA[" + data + "\"]]></text>", nullptr, data + "\""},
        {"another attribute", "<rect id=\"t\" title=\"" + data + "\" width=\"2\" height=\"2\"/>", "title", data},
        {"a link to an element", "<use id=\"t\" xlink:href=\"#r;base64,QUJD\"/>", "xlink:href", "#r;base64,QUJD"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto svg = hostile::svgText("<rect id=\"r\" width=\"2\" height=\"2\"/>" + c.body);
        for (const auto use : {SafeSvg::Use::Converter, SafeSvg::Use::CheckOnly})
        {
            const auto root = SafeSvg::parse(svg.getData(), svg.getSize(), {}, use);
            ASSERT_NE(root, nullptr);
            const auto* element = root->getChildByAttribute("id", "t");
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(c.attribute != nullptr ? element->getStringAttribute(c.attribute) : element->getAllSubText(),
                      c.expected);
        }
    }
}

// A clock that moves on a tenth of a second each time it is read, however fast
// or slow the machine is meanwhile.
Deadline::Clock::time_point tickingClock()
{
    static int ticks = 0;
    return Deadline::Clock::time_point{} + std::chrono::milliseconds(100) * ++ticks;
}

DecodeBudget pixels(std::int64_t count)
{
    return {count, {}};
}

// The checked decoder refuses damaged and oversized pictures of both kinds.
TEST(HostileArtwork, TheCheckedDecoderRefusesDamagedPictures)
{
    const auto jpeg = encoded(filled(64, 64, juce::Colours::green), juce::JPEGImageFormat());
    auto enough = pixels(64 * 64);
    EXPECT_TRUE(decodeCheckedImage(jpeg.getData(), jpeg.getSize(), enough).isValid());
    auto tooFew = pixels(64 * 63);
    EXPECT_FALSE(decodeCheckedImage(jpeg.getData(), jpeg.getSize(), tooFew).isValid()) << "too many pixels";
    for (size_t cut : {static_cast<size_t>(3), jpeg.getSize() / 3, jpeg.getSize() - 2})
    {
        auto budget = pixels(1 << 20);
        EXPECT_FALSE(decodeCheckedImage(jpeg.getData(), cut, budget).isValid()) << cut;
    }
    juce::Random random(5);
    for (int i = 0; i < 200; ++i)
    {
        auto copy = jpeg;
        auto* bytes = static_cast<unsigned char*>(copy.getData());
        bytes[random.nextInt(static_cast<int>(copy.getSize()))] ^= static_cast<unsigned char>(1 + random.nextInt(255));
        auto budget = pixels(1 << 20);
        (void)decodeCheckedImage(copy.getData(), copy.getSize(), budget); // no crash, whatever it gives
    }
}

// Every picture decoded uses up its pixels and those it is drawn at, whatever
// becomes of it: after one found damaged halfway, or one kept, the budget is too
// small for the next, which is refused from its header. A picture drawn at no
// size is never decoded, and leaves the budget whole.
TEST(HostileArtwork, EveryPictureDecodedCountsAgainstThePixelBudget)
{
    const auto big = hostile::opaquePng(1450, 1450);
    auto damaged = big;
    damaged.setSize(big.getSize() / 2);
    const auto drawnSmall = "width=\"10\" height=\"10\"";
    const struct
    {
        const char* name;
        juce::String first;
        int left; // elements left: pictures kept and the rectangle
    } cases[] = {
        {"damaged", hostile::imageElement("png", damaged, drawnSmall), 1},
        {"kept", hostile::imageElement("png", big, drawnSmall), 2},
        {"drawn at no size", hostile::imageElement("png", big, "width=\"0\" height=\"0\""), 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto svg = hostile::svgText(c.first + hostile::imageElement("png", big, drawnSmall)
                                          + "<rect width=\"9\" height=\"9\"/>");
        const auto root = SafeSvg::parse(svg.getData(), svg.getSize());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getNumChildElements(), c.left);
        EXPECT_EQ(root->getChildElement(c.left - 1)->getTagName(), "rect");
    }
}

// A progressive JPEG is read scan by scan, each scan a pass over the picture: the
// scans read, times the pixels, are bounded, and a picture with more is refused.
// The same picture in fewer scans decodes.
TEST(HostileArtwork, AJpegOfTooManyScansIsRefused)
{
    const int side = 512;
    const auto scansAllowed = static_cast<int>(Picture::maxJpegScanPixels / (side * side));
    ASSERT_LT(scansAllowed, 2000);
    for (const int scans : {10, scansAllowed, scansAllowed + 1, 2000})
    {
        SCOPED_TRACE(scans);
        const auto jpeg = hostile::progressiveJpeg(side, side, scans);
        auto budget = pixels(side * side);
        const auto image = decodeCheckedImage(jpeg.getData(), jpeg.getSize(), budget);
        EXPECT_EQ(image.isValid(), scans <= scansAllowed);
        if (image.isValid())
        {
            EXPECT_EQ(image.getWidth(), side);
            EXPECT_EQ(image.getPixelAt(200, 100).getAlpha(), 255);
        }
    }
}

// Decoding stops at its deadline, also inside one picture: a JPEG whose decoding
// reads the clock past the deadline gives no image, and an SVG that embeds it
// is refused.
TEST(HostileArtwork, DecodingStopsAtTheDeadline)
{
    const auto jpeg = hostile::progressiveJpeg(256, 256, 60);
    for (const double seconds : {2.0, 1.0e6})
    {
        SCOPED_TRACE(seconds);
        DecodeBudget budget{256 * 256, Deadline::after(seconds, tickingClock)};
        EXPECT_EQ(decodeCheckedImage(jpeg.getData(), jpeg.getSize(), budget).isValid(), seconds > 100.0);

        const auto svg = hostile::svgText(hostile::imageElement("jpeg", jpeg, "") + "<rect width=\"9\" height=\"9\"/>");
        EXPECT_EQ(SafeSvg::parse(svg.getData(), svg.getSize(), Deadline::after(seconds, tickingClock)) != nullptr,
                  seconds > 100.0);
    }
}

// The scan's time budget holds inside the check of one file, not only between
// files: a base SVG whose check alone reads the clock past the budget is not
// found. The walk to the one file reads it a few times, the check of its 90,000
// elements dozens of times.
TEST(HostileArtwork, TheScanStopsCheckingAFileAtItsDeadline)
{
    TemporaryFolder roms;
    const auto slow =
        hostile::svgText("<rect id=\"roland\" width=\"9\" height=\"9\"/>" + hostile::repeated(90000, [&](int i) {
                             return "<metadata id=\"i" + juce::String(i) + "\"/>";
                         }));
    ASSERT_TRUE(roms.folder().getChildFile("vo808.svg").replaceWithData(slow.getData(), slow.getSize()));
    ArtworkSpec spec;
    spec.baseFile = "vo808.svg";
    WalkLimits limits;
    limits.clock = tickingClock;
    limits.maxSeconds = 2.0; // twenty readings
    EXPECT_TRUE(scanArtwork(roms.folder(), spec, limits).baseSvg.isEmpty());
    limits.maxSeconds = 1.0e6;
    EXPECT_FALSE(scanArtwork(roms.folder(), spec, limits).baseSvg.isEmpty());
}

} // namespace
} // namespace testkit
