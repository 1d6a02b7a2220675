// The machine's editor: its size from the stored scale, the scale it stores when
// resized, and the artwork places its view takes.
#include "tests/support/MachineEditorTestSupport.h"

#include "view/service/BoardDrawing.h"
#include "view/editor/HardwareViewInsides.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace testkit {
using namespace vo808;
namespace {

// Each test sets something on a processor, opens an editor on it and checks what the editor's view
// took over: the saved scale, the artwork or the serial number. The scale travels both ways.
// Opening reads it, holds it to the limits and stores the held value again, and a resize stores
// the new one, so the next editor can start from it. Artwork and serial number are set before the
// editor is opened. HardwareViewInsides lets the tests read or draw what the view keeps to itself.
const juce::Identifier scale{"scale"};

TEST(Editor, OpensAtTheSizeOfTheStoredScaleHeldToItsLimits)
{
    // The program opens at the scale it was left at, held to half and double size;
    // a plug-in at least at 0.8, where the panel's labels can be read.
    auto processor = makeProcessor();
    FakePlatform fake;
    vo808::ScopedViewPlatform scoped{fake.platform()};
    struct Case
    {
        const char* what;
        // A void value stands for no stored scale. Text counts only if it reads as a number: "1.5"
        // gives one and a half times the size, "large" gives the normal size.
        juce::var stored;
        int width, height;             // in the program
        int pluginWidth, pluginHeight; // in a plug-in
    };
    // The normal size is 1220 x 772 and heights are rounded to a whole pixel: 772 x 0.9 = 694.8
    // gives 695. NaN, infinity and unreadable text give scale 1, while 0, -1 and 100 are numbers
    // and are held to the nearest limit.
    const Case cases[] = {
        {"none", {}, 1220, 772, 1220, 772},
        {"0.5", 0.5, 610, 386, 976, 618},
        {"0.8", 0.8, 976, 618, 976, 618},
        {"0.9", 0.9, 1098, 695, 1098, 695},
        {"2.0", 2.0, 2440, 1544, 2440, 1544},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 1220, 772, 1220, 772},
        {"infinity", std::numeric_limits<double>::infinity(), 1220, 772, 1220, 772},
        {"text", "large", 1220, 772, 1220, 772},
        {"0", 0, 610, 386, 976, 618},
        {"-1", -1.0, 610, 386, 976, 618},
        {"100", 100, 2440, 1544, 2440, 1544},
        {"1.5 as loaded from a state's text", "1.5", 1830, 1158, 1830, 1158},
    };
    // One processor serves all the cases. Each pass ends with 0.5 stored by the resize below, so
    // each must set the property anew, the case without a stored scale included.
    for (const bool program : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(program ? "the program" : "a plug-in");
            fake.standalone = program;
            processor->setSavedProperty(scale, c.stored); // void: none stored

            auto editor = openEditor(*processor);
            const int width = program ? c.width : c.pluginWidth;
            EXPECT_EQ(editor->getWidth(), width) << c.what;
            EXPECT_EQ(editor->getHeight(), program ? c.height : c.pluginHeight) << c.what;
            // The view keeps its logical size, scaled to the editor's width; the scale is stored.
            const float s = static_cast<float>(width) / 1220.0f;
            EXPECT_EQ(editor->view().getBounds(), juce::Rectangle<int>(0, 0, 1220, 772)) << c.what;
            EXPECT_EQ(editor->view().getTransform(), juce::AffineTransform::scale(s)) << c.what;
            // The expected scale is a float widened to a double, because the comparison is exact:
            // 1098 / 1220 as a float is not the double 0.9.
            EXPECT_EQ(static_cast<double>(processor->savedProperty(scale)), static_cast<double>(s)) << c.what;

            // Either can be made as small as half size afterwards.
            editor->setSize(610, 386);
            // 610 / 1220 is exactly 0.5, so no tolerance is needed.
            EXPECT_EQ(static_cast<double>(processor->savedProperty(scale)), 0.5) << c.what;
        }

    // Resizable by the host and by its corner, between half and double size, at 1220 : 772.
    auto editor = openEditor(*processor);
    EXPECT_TRUE(editor->isResizable());
    const auto* limits = editor->getConstrainer();
    ASSERT_NE(limits, nullptr);
    // The platform is still the plug-in of the loop's last pass. The minimum is therefore half
    // size there too, although a plug-in opens no smaller than 976 wide.
    EXPECT_EQ(limits->getMinimumWidth(), 610);
    EXPECT_EQ(limits->getMinimumHeight(), 386);
    EXPECT_EQ(limits->getMaximumWidth(), 2440);
    EXPECT_EQ(limits->getMaximumHeight(), 1544);
    EXPECT_DOUBLE_EQ(limits->getFixedAspectRatio(), 1220.0 / 772.0);
}

TEST(Editor, AResizedEditorScalesTheViewAndTheNextEditorOpensAtItsSize)
{
    auto processor = makeProcessor();
    {
        auto editor = openEditor(*processor);
        // 1830 / 1220 = 1.5 lies within the limits of the program and of a plug-in alike, so this
        // test needs no platform of its own.
        editor->setSize(1830, 1158);
        EXPECT_EQ(static_cast<double>(processor->savedProperty(scale)), 1.5);
        EXPECT_EQ(editor->view().getTransform(), juce::AffineTransform::scale(1.5f));
        EXPECT_EQ(editor->view().getScreenBounds().getWidth(), 1830); // the view as the host shows it
    }
    // The state is taken after the editor is gone, so the scale must live in the processor and not
    // in the editor.
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);

    // A second processor has only the saved state to learn the scale from.
    auto reloaded = makeProcessor();
    reloaded->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    auto editor = openEditor(*reloaded);
    EXPECT_EQ(editor->getWidth(), 1830);
    EXPECT_EQ(editor->getHeight(), 1158);
}

TEST(Editor, TheViewTakesTheArtworkPlacesByIdTheLastOfAnIdWinning)
{
    auto processor = makeProcessor();
    // The x position marks each outline, so the checks can tell which entry of the list was taken.
    const auto outline = [](float x) {
        juce::Path path;
        path.addRectangle(x, 0.0f, 10.0f, 5.0f);
        return path;
    };
    auto picture = std::make_shared<karvo::Picture>();
    karvo::Artwork artwork;
    artwork.places.push_back({"roland", outline(1.0f), nullptr});
    artwork.places.push_back({"vo808", outline(2.0f), nullptr});
    // The same id as the first entry, with another outline and a picture. The three entries leave
    // two places, and this one must replace the first as a whole.
    artwork.places.push_back({"roland", outline(3.0f), picture});
    processor->setArtwork(std::move(artwork));

    auto editor = openEditor(*processor);
    const auto& places = vo808::HardwareViewInsides::artworkPlaces(editor->view());
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places.at("roland").id, "roland");
    EXPECT_EQ(places.at("roland").outline.getBounds().getX(), 3.0f);
    EXPECT_EQ(places.at("roland").picture, picture); // shared, not copied
    EXPECT_EQ(places.at("vo808").outline.getBounds().getX(), 2.0f);
}

TEST(Editor, TheViewDrawsTheBoardsOfItsProcessorsSerialNumber)
{
    auto processor = makeProcessor();
    // Only the serial number changes; the portion is handed back as it was. 299 lies just below
    // 300, the first serial number at which part values change.
    processor->changeUnit(299, processor->copyUnit().portion, false);
    auto editor = openEditor(*processor);
    const auto transform = juce::AffineTransform::scale(0.5f);
    // Paints into a cleared image of a fixed size, so that two results can differ only by what was
    // painted.
    const auto draw = [&](auto&& paint) {
        juce::Image image(juce::Image::RGB, 300, 200, true);
        juce::Graphics g(image);
        paint(g);
        return image;
    };
    const auto drawn =
        draw([&](juce::Graphics& g) { vo808::HardwareViewInsides::drawBoards(editor->view(), g, transform); });
    const auto expected = draw([&](juce::Graphics& g) { drawBoardPicture(g, transform, 299); });
    // A serial number above the last change of values, at 10600. Without this picture the test
    // would also pass if the view ignored its processor's serial number.
    const auto other = draw([&](juce::Graphics& g) { drawBoardPicture(g, transform, 103852); });
    // Compares the pixels row by row. Both images must have the same size and format, since the
    // height and the row length are taken from the first alone.
    const auto same = [](const juce::Image& a, const juce::Image& b) {
        const juce::Image::BitmapData da(a, juce::Image::BitmapData::readOnly),
            db(b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp(da.getLinePointer(y), db.getLinePointer(y), static_cast<size_t>(da.lineStride)) != 0)
                return false;
        return true;
    };
    EXPECT_TRUE(same(drawn, expected));
    EXPECT_FALSE(same(drawn, other)) << "the serial numbers draw different part values";
}

} // namespace
} // namespace testkit
