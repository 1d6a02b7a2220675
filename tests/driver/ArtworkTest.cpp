#include "tests/support/HostTestSupport.h"

#include "driver/Artwork.h"
#include "driver/ArtworkScan.h"
#include "driver/Picture.h"
#include "driver/RomSet.h"
#include "driver/SafeSvg.h"
#include "driver/SafeXml.h"
#include "driver/Sha1.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"

#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace testkit {
using namespace karvo;
namespace {

// A PNG of a canvas with an opaque rectangle on a transparent ground.
juce::MemoryBlock png(int canvasW, int canvasH, juce::Rectangle<int> opaque)
{
    juce::Image image(juce::Image::ARGB, canvasW, canvasH, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colours::red);
        g.fillRect(opaque);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

void setBigEndian32(juce::MemoryBlock& block, size_t offset, std::uint32_t value)
{
    auto* p = static_cast<unsigned char*>(block.getData()) + offset;
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

std::shared_ptr<Picture> load(const juce::MemoryBlock& bytes)
{
    return Picture::load(bytes.getData(), bytes.getSize());
}

std::vector<juce::Point<int>> levelSizes(const Picture& picture)
{
    std::vector<juce::Point<int>> sizes;
    for (const auto& level : picture.levels)
        sizes.emplace_back(level.getWidth(), level.getHeight());
    return sizes;
}

TEST(Picture, PngKeepsItsVisiblePartAndAMipChain)
{
    const auto picture = load(png(300, 300, {50, 60, 100, 40}));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->drawable, nullptr);
    EXPECT_EQ(picture->bounds, juce::Rectangle<float>(0, 0, 100, 40));
    EXPECT_EQ(levelSizes(*picture), (std::vector<juce::Point<int>>{{100, 40}, {50, 20}, {25, 10}}));

    EXPECT_EQ(levelSizes(*load(png(40, 9, {0, 0, 40, 9}))), (std::vector<juce::Point<int>>{{40, 9}, {20, 4}}));
    EXPECT_EQ(levelSizes(*load(png(31, 500, {0, 0, 31, 500}))), (std::vector<juce::Point<int>>{{31, 500}}));
    EXPECT_NE(load(png(8192, 1, {0, 0, 8192, 1})), nullptr);
}

// A one-bit grey PNG whose black pixels are transparent (a tRNS chunk) and whose
// white rectangle is visible: small to write at any size, decoded like any other.
juce::MemoryBlock sparsePng(std::uint32_t width, std::uint32_t height, juce::Rectangle<int> visible)
{
    juce::MemoryOutputStream out;
    auto chunk = [&](const char* type, const juce::MemoryBlock& data) {
        juce::MemoryBlock body(type, 4);
        body.append(data.getData(), data.getSize());
        out.writeIntBigEndian(static_cast<int>(data.getSize()));
        out.write(body.getData(), body.getSize());
        out.writeIntBigEndian(static_cast<int>(crc32Of(body.getData(), body.getSize())));
    };
    static const unsigned char signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    out.write(signature, 8);

    juce::MemoryOutputStream header;
    header.writeIntBigEndian(static_cast<int>(width));
    header.writeIntBigEndian(static_cast<int>(height));
    for (const int b : {1, 0, 0, 0, 0}) // one bit, grey, deflate, no filter, no interlace
        header.writeByte(static_cast<char>(b));
    chunk("IHDR", header.getMemoryBlock());
    chunk("tRNS", juce::MemoryBlock(2, true)); // grey 0 is transparent

    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream sink(compressed, false);
        juce::GZIPCompressorOutputStream deflater(sink, 1);
        std::vector<unsigned char> row(1 + (width + 7) / 8);
        for (std::uint32_t y = 0; y < height; ++y)
        {
            std::fill(row.begin(), row.end(), 0);
            if (static_cast<int>(y) >= visible.getY() && static_cast<int>(y) < visible.getBottom())
                for (int x = visible.getX(); x < visible.getRight(); ++x)
                    row[1 + static_cast<size_t>(x) / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            deflater.write(row.data(), row.size());
        }
    }
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return out.getMemoryBlock();
}

TEST(Picture, TheLargestPngAllowedLoads)
{
    const auto picture = load(sparsePng(8192, 8192, {4000, 5000, 70, 30}));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->bounds, juce::Rectangle<float>(0, 0, 70, 30));
    EXPECT_EQ(levelSizes(*picture), (std::vector<juce::Point<int>>{{70, 30}, {35, 15}, {17, 7}}));
    EXPECT_EQ(picture->levels[0].getPixelAt(0, 0), juce::Colours::white);
}

TEST(Picture, RefusesEmptyOversizedAndBrokenPngs)
{
    EXPECT_EQ(load(png(20, 20, {})), nullptr) << "fully transparent";

    // The header alone refuses a side above 8192 or of 0: the image data is a
    // small valid one, so a decoder would have succeeded.
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{8193, 1}, {0, 10}, {1, 0xffffffffu}})
    {
        auto bytes = png(1, 1, {0, 0, 1, 1});
        setBigEndian32(bytes, 16, w);
        setBigEndian32(bytes, 20, h);
        EXPECT_EQ(load(bytes), nullptr) << w << " x " << h;
    }

    auto garbage = png(4, 4, {0, 0, 4, 4});
    garbage.setSize(40);
    juce::MemoryBlock noise(200, true);
    garbage.append(noise.getData(), noise.getSize());
    EXPECT_EQ(load(garbage), nullptr);
    EXPECT_EQ(load(juce::MemoryBlock()), nullptr);
}

TEST(Picture, SvgBoundsAreItsVisibleShape)
{
    const auto picture = load(text("<svg xmlns=\"http://www.w3.org/2000/svg\">"
                                   "<rect x=\"5\" y=\"5\" width=\"10\" height=\"10\"/></svg>"));
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(picture->drawable, nullptr);
    EXPECT_TRUE(picture->levels.empty());
    const float pixel = 10.5f / 2048.0f * 2.0f;
    EXPECT_NEAR(picture->bounds.getX(), 5.0f, pixel);
    EXPECT_NEAR(picture->bounds.getY(), 5.0f, pixel);
    EXPECT_NEAR(picture->bounds.getWidth(), 10.0f, pixel);
    EXPECT_NEAR(picture->bounds.getHeight(), 10.0f, pixel);

    EXPECT_EQ(load(text("<svg xmlns=\"http://www.w3.org/2000/svg\"><g/></svg>")), nullptr);
    EXPECT_EQ(load(text("<html><rect width=\"3\" height=\"3\"/></html>")), nullptr);
    EXPECT_EQ(load(text("not xml at all")), nullptr);
}

TEST(Picture, SvgGradientsFarLongerThanTheDrawingAreRefused)
{
    auto withGradientTo = [](const char* x2) {
        return text(juce::String("<svg xmlns=\"http://www.w3.org/2000/svg\"><defs><linearGradient id=\"g\" "
                                 "gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"")
                    + x2
                    + "\" y2=\"0\"><stop offset=\"0\" stop-color=\"#f00\"/><stop offset=\"1\" stop-color=\"#00f\"/>"
                      "</linearGradient></defs><rect width=\"10\" height=\"4\" fill=\"url(#g)\"/></svg>");
    };
    EXPECT_NE(load(withGradientTo("10")), nullptr);
    EXPECT_EQ(load(withGradientTo("1e7")), nullptr);
}

TEST(SafeSvg, RefusesWhatJucesReadersWouldChokeOn)
{
    auto parse = [](const juce::String& s) { return SafeSvg::parse(s.toRawUTF8(), s.getNumBytesAsUTF8()) != nullptr; };
    EXPECT_TRUE(parse("<svg><g id=\"a\"><rect width=\"1\" height=\"1\"/></g><use xlink:href=\"#a\"/></svg>"));

    EXPECT_FALSE(parse("<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
                       "<svg>&b;</svg>"));
    juce::String deep = "<svg>";
    for (int i = 0; i < 5000; ++i)
        deep += "<g>";
    for (int i = 0; i < 5000; ++i)
        deep += "</g>";
    EXPECT_FALSE(parse(deep + "</svg>"));
    EXPECT_FALSE(parse("<svg><g id=\"a\"><use xlink:href=\"#a\"/></g></svg>")) << "a link cycle";
    // Text after a processing instruction inside an element: JUCE's reader would go
    // back and forth over the instruction for ever. One followed by an element, as
    // editors' metadata packets stand, is read.
    EXPECT_FALSE(parse("<?xml version=\"1.0\"?><svg><g id=\"a\"><?xpacket begin=\"\"?>x<rect/></g></svg>"));
    EXPECT_FALSE(parse("<svg><g id=\"a\">x<?pi?><!-- --> &amp;<rect/></g></svg>"));
    EXPECT_TRUE(
        parse("<?xml version=\"1.0\"?><svg><metadata><?xpacket begin=\"\"?>\n<x/><?xpacket end=\"w\"?></metadata>"
              "<g id=\"a\"><rect width=\"1\" height=\"1\"/></g></svg>"));
    // A character cut short at the end: JUCE's reader would step past the text.
    const char cut[] = "<svg><g id=\"a\"><rect width=\"1\" height=\"1\"/></g>x\xf0\x9f";
    EXPECT_EQ(SafeSvg::parse(cut, sizeof(cut) - 1), nullptr);
    for (const auto& broken :
         {std::string("<a>\xf0\x9f</a>"), std::string("<a>\xff</a>"), std::string("<a>\xc0\xaf</a>"),
          std::string("<a>\xed\xa0\x80</a>"), std::string("<a>\0<b/></a>", 12)})
        EXPECT_EQ(checkXmlText(broken.data(), broken.size(), {}), XmlCheck::NotUtf8) << broken;
    EXPECT_EQ(checkXmlText(cut, sizeof(cut) - 1, {}), XmlCheck::NotUtf8);
    const char whole[] = "\xef\xbb\xbf<a>x\xf0\x9f\x8e\xb9 \xc3\xa9</a>";
    EXPECT_EQ(checkXmlText(whole, sizeof(whole) - 1, {}), XmlCheck::Passed);
    const char instruction[] = "<a><?pi?> x</a>";
    EXPECT_EQ(checkXmlText(instruction, sizeof(instruction) - 1, {}), XmlCheck::TextAfterInstruction);
    // References JUCE's reader would step past the text on, or look up in a
    // declaration; and a tag with a '<' inside, where the reader would end the tag
    // early and meet the hidden instruction as text after an instruction, for ever.
    const struct
    {
        const char* text;
        XmlCheck expected;
    } references[] = {
        {"<a>x &amp; &LT; &quot;&apos;&gt; &#10; &#x1F3B9; &#xa;</a>", XmlCheck::Passed},
        {"<a b=\"&amp;&#13;\"/>", XmlCheck::Passed},
        {"<a>x&#x", XmlCheck::BadReference},
        {"<a>x&#x;</a>", XmlCheck::BadReference},
        {"<a>x&#xZZ;</a>", XmlCheck::BadReference},
        {"<a>x&#;</a>", XmlCheck::BadReference},
        {"<a>x&#0;</a>", XmlCheck::BadReference},
        {"<a>x&#x110000;</a>", XmlCheck::BadReference},
        {"<a>x&#xd800;</a>", XmlCheck::BadReference},
        {"<a>x & y</a>", XmlCheck::BadReference},
        {"<a>&nbsp;</a>", XmlCheck::BadReference},
        {"<a b=\"&#x\"/>", XmlCheck::BadReference},
        {"<svg><circle 1.5\" r=\"8=\"3\" <?xml version=\"1.0\"?>r=\"3\"/></svg>", XmlCheck::Unterminated},
    };
    for (const auto& c : references)
        EXPECT_EQ(checkXmlText(c.text, std::strlen(c.text), {}), c.expected) << c.text;
    const char cutReference[] = "<svg><g id=\"a\"><rect width=\"1\" height=\"1\"/></g>x&#x";
    EXPECT_EQ(SafeSvg::parse(cutReference, sizeof(cutReference) - 1), nullptr);
    EXPECT_FALSE(parse("<svg><linearGradient id=\"g\" xlink:href=\"#h\"/><linearGradient id=\"h\" xlink:href=\"#g\"/>"
                       "</svg>"));

    // Links that multiply: each level uses the one below ten times.
    juce::String bomb = "<svg><g id=\"l0\"><rect width=\"1\" height=\"1\"/></g>";
    for (int level = 1; level <= 8; ++level)
    {
        bomb += "<g id=\"l" + juce::String(level) + "\">";
        for (int i = 0; i < 10; ++i)
            bomb += "<use xlink:href=\"#l" + juce::String(level - 1) + "\"/>";
        bomb += "</g>";
    }
    EXPECT_FALSE(parse(bomb + "</svg>"));

    // Drawings that reach beyond what JUCE's whole-number bounds hold, directly,
    // by relative steps that add up, by scales or a view box that multiply, or
    // dashes too short for their outline to advance.
    const juce::String relativeSteps =
        "<svg><path d=\"M0 0" + juce::String::repeatedString(" l 9e5 0", 300) + "\"/></svg>";
    for (const auto& far : std::initializer_list<juce::String>{
             "<svg><circle cy=\"133333333333333.3\" r=\"3\"/></svg>", "<svg><rect width=\"1e39\" height=\"1\"/></svg>",
             relativeSteps,
             "<svg><g transform=\"scale(1000)\"><g transform=\"matrix(1000 0 0 1000 0 0)\">"
             "<rect width=\"500\" height=\"1\"/></g></g></svg>",
             "<svg><g transform=\"skewX(90)\"><rect width=\"5\" height=\"5\"/></g></svg>",
             "<svg width=\"500mm\" height=\"500mm\" viewBox=\"0 0 1e-6 1e-6\"><rect width=\"1\" height=\"1\"/></svg>",
             "<svg><path stroke=\"#000\" stroke-dasharray=\"0.001\" d=\"M0 0 L 500 0\"/></svg>",
             "<svg><style>.a { stroke-dasharray: 0 1 }</style><path class=\"a\" d=\"M0 0 L 500 0\"/></svg>"})
        EXPECT_FALSE(parse(far)) << far;
    EXPECT_TRUE(parse(
        "<svg width=\"508mm\" height=\"305mm\" viewBox=\"0 0 508 305\"><g transform=\"translate(2 1) scale(1.5)\">"
        "<path stroke=\"#999999\" stroke-dasharray=\"4 2\" d=\"M330.8 31.5 l 80 0 l 0 12 z\"/>"
        "<text x=\"340\" y=\"40\" font-size=\"8\">Karvo</text></g></svg>"));

    // Image elements go: they would read files or feed JUCE's image decoders.
    const juce::String withImages =
        "<svg><image xlink:href=\"/etc/passwd\"/><g><svg:image href=\"data:image/png;base64,AA\"/>"
        "<rect width=\"1\" height=\"1\"/></g></svg>";
    const auto root = SafeSvg::parse(withImages.toRawUTF8(), withImages.getNumBytesAsUTF8());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildElements(), 1);
    EXPECT_EQ(root->getChildElement(0)->getNumChildElements(), 1);
    EXPECT_EQ(root->getChildElement(0)->getChildElement(0)->getTagName(), "rect");
}

// A path whose data ends in an H or V command without its number (white space
// and commas may follow) sent JUCE's converter past the end of the data. Such a
// command draws nothing: the converter is handed the data without it, and the
// rest of the path is drawn. (Built with AddressSanitizer, loading these read
// past the text before.)
TEST(SafeSvg, PathsEndingInALineWithoutItsNumberLoseThatEnd)
{
    const struct
    {
        const char* d;
        const char* given;
    } cases[] = {
        {"M0 0 L8 8h", "M0 0 L8 8"},       {"M0 0 L8 8 V 5 ,", "M0 0 L8 8 V 5"},    {"M0 0 L8 8 v\t\n", "M0 0 L8 8"},
        {"M0 0 L8 8 H,V ,h", "M0 0 L8 8"}, {"M0 0 L8 8 H 2 x ", "M0 0 L8 8 H 2 x"}, {"M0 0 L8 8 V 5", "M0 0 L8 8 V 5"},
    };
    for (const auto& c : cases)
    {
        const auto svg =
            juce::String("<svg xmlns=\"http://www.w3.org/2000/svg\"><path stroke=\"#000\" d=\"") + c.d + "\"/></svg>";
        const auto root = SafeSvg::parse(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
        ASSERT_NE(root, nullptr) << c.d;
        EXPECT_EQ(root->getChildElement(0)->getStringAttribute("d"), c.given) << c.d;
        const auto picture = load(text(svg));
        ASSERT_NE(picture, nullptr) << c.d;
        EXPECT_GE(picture->bounds.getWidth(), 7.0f) << c.d;
    }
}

// The converter takes white space to be what iswspace says, which beyond ASCII
// depends on the locale the host runs under: under a UTF-8 locale U+3000, U+2003,
// U+2028 and the others below are white space, under "C" none of them is. A path
// whose data ends in an H or V command and such characters loses that end under
// either locale alike, and loads. (Under a UTF-8 locale these read past the text
// before: AddressSanitizer reports the overflow, valgrind uninitialised reads in
// the converter's path parser.)
TEST(SafeSvg, PathsEndingInALineAndWhiteSpaceOfAnyLocaleLoseThatEnd)
{
    // U+3000, U+2003, U+2028, U+2029, U+1680, U+2000, U+200A, U+205F, and U+00A0
    // and U+0085, which no locale here counts as white space, as UTF-8.
    const char* const spaces[] = {"\xe3\x80\x80", "\xe2\x80\x83", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe1\x9a\x80",
                                  "\xe2\x80\x80", "\xe2\x80\x8a", "\xe2\x81\x9f", "\xc2\xa0",     "\xc2\x85"};
    const struct
    {
        const char* before; // the data up to the space
        const char* after;  // what follows the space
        const char* given;  // the data the converter is handed
    } ends[] = {
        {"M0 0 L8 8h", "", "M0 0 L8 8"},
        {"M0 0 L8 8 V 5 ,", ",", "M0 0 L8 8 V 5"},
        {"M0 0 L8 8 v\t", " ", "M0 0 L8 8"},
        {"M0 0 L8 8 H", "V", "M0 0 L8 8"},
        {"M0 0 L8 8 H 2 x", "", "M0 0 L8 8 H 2 x"},
    };

    const struct RestoredAtEnd
    {
        ~RestoredAtEnd() { std::setlocale(LC_CTYPE, name.c_str()); }
        std::string name;
    } previous{std::setlocale(LC_CTYPE, nullptr)};
    for (const char* locale : {"C.UTF-8", "C"})
    {
        ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
        for (const char* space : spaces)
            for (const auto& end : ends)
            {
                const auto d = juce::String::fromUTF8((std::string(end.before) + space + end.after).c_str());
                SCOPED_TRACE(std::string(locale) + ": " + end.before + " <"
                             + juce::String::toHexString(space, static_cast<int>(std::strlen(space))).toStdString()
                             + "> " + end.after);
                const auto svg = juce::String("<svg xmlns=\"http://www.w3.org/2000/svg\"><path stroke=\"#000\" d=\"")
                                 + d + "\"/></svg>";
                const auto root = SafeSvg::parse(svg.toRawUTF8(), svg.getNumBytesAsUTF8());
                ASSERT_NE(root, nullptr);
                EXPECT_EQ(root->getChildElement(0)->getStringAttribute("d"), end.given);
                const auto picture = load(text(svg));
                ASSERT_NE(picture, nullptr);
                EXPECT_GE(picture->bounds.getWidth(), 7.0f);
            }
    }
}

// Text that would make JUCE's XML reader expand without bound or recurse off the
// stack is refused before that reader sees it, by every reader of artwork.
TEST(SafeSvg, EveryArtworkReaderRefusesHostileText)
{
    juce::String expansion =
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a0 \"<rect id='r' width='9' height='9'/>\">";
    for (int i = 1; i < 12; ++i)
    {
        expansion += "<!ENTITY a" + juce::String(i) + " \"";
        for (int k = 0; k < 10; ++k)
            expansion += "&a" + juce::String(i - 1) + ";";
        expansion += "\">";
    }
    expansion += "]><svg><g id=\"roland\">&a11;</g></svg>";

    juce::String deep = "<svg>";
    deep.preallocateBytes(1200000);
    for (int i = 0; i < 100000; ++i)
        deep += "<g>";
    deep += "<rect id=\"roland\" width=\"9\" height=\"9\"/>";
    for (int i = 0; i < 100000; ++i)
        deep += "</g>";
    deep += "</svg>";

    for (const auto& hostile : {expansion, deep})
    {
        const auto bytes = text(hostile);
        EXPECT_FALSE(isBaseSvg(bytes.getData(), bytes.getSize()));
        EXPECT_TRUE(parseBaseSvg(&bytes).empty());
        EXPECT_EQ(load(bytes), nullptr);
    }

    // Nesting up to the limit is read; one level more is not.
    auto nested = [](int levels) {
        juce::String s = "<svg>";
        for (int i = 1; i < levels - 1; ++i)
            s += "<g>";
        s += "<rect id=\"roland\" width=\"9\" height=\"9\"></rect>";
        for (int i = 1; i < levels - 1; ++i)
            s += "</g>";
        return text(s + "</svg>");
    };
    const auto deepest = nested(SafeSvg::maxDepth);
    EXPECT_TRUE(isBaseSvg(deepest.getData(), deepest.getSize()));
    EXPECT_EQ(parseBaseSvg(&deepest).size(), 1u);
    const auto tooDeep = nested(SafeSvg::maxDepth + 1);
    EXPECT_FALSE(isBaseSvg(tooDeep.getData(), tooDeep.getSize()));
}

const juce::String svgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"508mm\" height=\"305mm\" "
                             "viewBox=\"0 0 508 305\">";

std::vector<juce::String> ids(const Artwork& artwork)
{
    std::vector<juce::String> result;
    for (const auto& place : artwork.places)
        result.push_back(place.id);
    return result;
}

ArtworkSpec tr808Spec()
{
    ArtworkSpec spec;
    spec.baseFile = "vo808.svg";
    spec.places = {{"maker", "roland", "Roland logo", 80.4f, 12.2f},
                   {"name", "rhythm_composer", "Rhythm Composer", 104.9f, 13.4f},
                   {"model", "vo808", "TR-808", 30.7f, 7.0f},
                   {"tagline", "computer_controlled", "Computer Controlled", 61.5f, 7.45f}};
    spec.pngPixelsPerMm = 9.6f;
    spec.product = "kestrum";
    return spec;
}

TEST(Artwork, BaseSvgOutlinesInFileUnitsAndPicturesReplaceThem)
{
    RomSet set;
    set.bytes["vo808.svg"] = text(svgHead
                                  + "<g id=\"roland\"><rect x=\"330.8\" y=\"31.5\" width=\"80.4\" height=\"12.2\"/></g>"
                                    "<rect id=\"vo808\" x=\"381.5\" y=\"168.8\" width=\"30.7\" height=\"7\"/></svg>");
    auto artwork = buildArtwork(set, tr808Spec());
    ASSERT_EQ(ids(artwork), (std::vector<juce::String>{"roland", "vo808"}));
    const auto box = artwork.places[0].outline.getBounds();
    EXPECT_NEAR(box.getX(), 330.8f, 1e-3f) << "millimetres, not scaled to the viewport";
    EXPECT_NEAR(box.getWidth(), 80.4f, 1e-3f);
    EXPECT_EQ(artwork.places[0].picture, nullptr);

    set.bytes["artwork/maker"] = png(10, 10, {0, 0, 10, 10});
    set.bytes["artwork/model"] = text("unreadable");
    artwork = buildArtwork(set, tr808Spec());
    ASSERT_EQ(ids(artwork), (std::vector<juce::String>{"vo808", "roland"}));
    EXPECT_TRUE(artwork.places[1].outline.isEmpty());
    EXPECT_NE(artwork.places[1].picture, nullptr);
    EXPECT_FALSE(artwork.places[0].outline.isEmpty()) << "a file that does not load keeps the outline";
}

TEST(Artwork, PlacesComeFromEveryElementWithAnIdAndAShape)
{
    auto places = [](const juce::String& svg) {
        const auto bytes = text(svg);
        std::vector<juce::String> result;
        for (const auto& p : parseBaseSvg(&bytes))
            result.push_back(p.id);
        return result;
    };
    EXPECT_EQ(places("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"><svg:rect id=\"roland\" width=\"4\" "
                     "height=\"4\"/></svg:svg>"),
              (std::vector<juce::String>{"roland"}));
    EXPECT_EQ(places(svgHead + "<g id=\"roland\"><path id=\"inner\" d=\"M0 0 L10 0 L10 10 Z\"/></g></svg>"),
              (std::vector<juce::String>{"roland", "inner"}));
    EXPECT_EQ(places(svgHead
                     + "<g id=\"empty\"><g><rect id=\"deep\" width=\"2\" height=\"2\"/></g></g>"
                       "<g id=\"nothing\"/></svg>"),
              (std::vector<juce::String>{"empty", "deep"}));
    EXPECT_TRUE(places("<html/>").empty());
    EXPECT_TRUE(parseBaseSvg(nullptr).empty());

    RomSet set;
    set.bytes["vo808.svg"] = text(svgHead
                                  + "<rect id=\"roland\" width=\"2\" height=\"2\"/>"
                                    "<rect id=\"roland\" x=\"5\" width=\"2\" height=\"2\"/></svg>");
    EXPECT_EQ(ids(buildArtwork(set, tr808Spec())), (std::vector<juce::String>{"roland", "roland"}));
    set.bytes["artwork/maker"] = png(10, 10, {0, 0, 10, 10});
    EXPECT_EQ(ids(buildArtwork(set, tr808Spec())), (std::vector<juce::String>{"roland"}));
}

// Artwork built twice from the same bytes, as two instances of the machine build
// it, shares each picture rather than decoding it again; other bytes (the file
// changed) make a picture of their own, and a picture nobody holds any more is
// made anew.
TEST(Artwork, PicturesOfTheSameBytesAreShared)
{
    RomSet set;
    set.bytes["artwork/maker"] = png(40, 20, {0, 0, 40, 20});
    set.bytes["artwork/name"] = text(svgHead + "<rect width=\"9\" height=\"9\"/></svg>");
    auto first = buildArtwork(set, tr808Spec());
    const auto second = buildArtwork(set, tr808Spec());
    ASSERT_EQ(first.places.size(), 2u);
    ASSERT_EQ(second.places.size(), 2u);
    EXPECT_EQ(first.places[0].picture, second.places[0].picture);
    EXPECT_EQ(first.places[1].picture, second.places[1].picture);

    // The same size, one byte different: a picture of its own.
    auto changed = set;
    changed.bytes["artwork/name"] = text(svgHead + "<rect width=\"9\" height=\"4\"/></svg>");
    ASSERT_EQ(changed.bytes["artwork/name"].getSize(), set.bytes["artwork/name"].getSize());
    const auto third = buildArtwork(changed, tr808Spec());
    ASSERT_EQ(third.places.size(), 2u);
    EXPECT_EQ(third.places[0].picture, first.places[0].picture);
    EXPECT_NE(third.places[1].picture, first.places[1].picture);
    EXPECT_NEAR(third.places[1].picture->bounds.getHeight(), 4.0f, 0.1f);

    const std::weak_ptr<Picture> dropped = first.places[0].picture;
    first = {};
    EXPECT_FALSE(dropped.expired()) << "the second artwork still holds it";
    const auto kept = second.places[0].picture.get();
    EXPECT_EQ(buildArtwork(set, tr808Spec()).places[0].picture.get(), kept);
}

TEST(ArtworkScan, StatusAndSignatureOfAnEmptyScan)
{
    const ArtworkScan nothing;
    EXPECT_EQ(artworkStatusText(tr808Spec(), nothing),
              "No artwork: the panel's brand marks come from your own files, named like kestrum-maker.svg, "
              "in your ROM folder (ROMs on the bar lists them).");
    auto unnamed = tr808Spec();
    unnamed.product = "";
    EXPECT_EQ(artworkStatusText(unnamed, nothing),
              "No artwork: the panel's brand marks come from your own files, in artwork/vo808/ in your ROM folder "
              "(ROMs on the bar lists them).");
    EXPECT_EQ(artworkStatusText(ArtworkSpec(), nothing), "");
    EXPECT_EQ(artworkSignature(nothing), " " + sha1Hex(juce::MemoryBlock()));
    EXPECT_EQ(artworkFolder(juce::File("/r"), tr808Spec()), juce::File("/r/artwork/vo808"));
}

const char* const blankTemplateText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--\n  blank\n-->\n<svg/>\n";

TEST(MachineCreation, RemovesTheUntouchedTemplateOfAMachineWithPlaces)
{
    TemporaryHome home;
    auto log = std::make_shared<MachineLog>();
    std::vector<MachineInfo> drivers{testDriver("vo808", 2, {}, log)};
    drivers[0].artwork = tr808Spec();
    drivers[0].artwork.blankTemplate = blankTemplateText;
    defaultRomFolder().createDirectory();
    defaultRomFolder().getChildFile("vo808.svg").replaceWithData(blankTemplateText, std::strlen(blankTemplateText));

    KarvoProcessor host(drivers);
    EXPECT_FALSE(defaultRomFolder().getChildFile("vo808.svg").exists());
    EXPECT_TRUE(host.artworkStatus.startsWith("No artwork: "));

    KarvoProcessor again(drivers);
    EXPECT_FALSE(defaultRomFolder().getChildFile("vo808.svg").exists()) << "never written for a machine with places";
}

TEST(MachineCreation, WritesTheTemplateForAMachineWithoutPlaces)
{
    TemporaryHome home;
    auto log = std::make_shared<MachineLog>();
    std::vector<MachineInfo> drivers{testDriver("vo808", 2, {}, log)};
    drivers[0].artwork.baseFile = "panel.svg";
    drivers[0].artwork.blankTemplate = blankTemplateText;

    // The default folder is created and the template written into it.
    {
        KarvoProcessor host(drivers);
        EXPECT_EQ(defaultRomFolder().getChildFile("panel.svg").loadFileAsString(), blankTemplateText);
        EXPECT_EQ(host.artworkStatus,
                  "No artwork pack: the panel's brand marks come from panel.svg in your ROM folder.");
    }

    // A file of that name anywhere below the folder: nothing is written.
    defaultRomFolder().getChildFile("panel.svg").deleteFile();
    defaultRomFolder().getChildFile("deep/er/panel.svg").create();
    {
        KarvoProcessor host(drivers);
        EXPECT_FALSE(defaultRomFolder().getChildFile("panel.svg").exists());
    }

    // A chosen folder that does not exist is never created.
    const auto chosen = home.folder().getChildFile("chosen");
    setRomFolder(drivers[0], chosen);
    {
        KarvoProcessor host(drivers);
        EXPECT_FALSE(chosen.exists());
    }
}

} // namespace
} // namespace testkit
