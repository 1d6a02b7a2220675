// The user's artwork from the ROM folder to the screen: the host creates the
// TR-808 from a ROM folder that the test lays out, and the machine's own editor
// draws what the folder holds. The shapes are the test's own drawings (the
// project ships no maker's mark).
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/TemporaryHome.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "view/panel/PanelModel.h"
#include "view/editor/HardwareViewInsides.h"

namespace testkit {
using namespace vo808;
namespace {

constexpr float pixelsPerMm = HardwareView::viewWidth / 508.0f; // the view at scale 1

void write(const juce::File& rom, const juce::String& relativePath, const juce::MemoryBlock& bytes)
{
    const auto file = rom.getChildFile(relativePath);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}

// What the machine's editor shows of its front panel, at scale 1.
juce::Image editorPicture(karvo::KarvoProcessor& host)
{
    auto* machine = dynamic_cast<VO808Processor*>(host.machine.get());
    EXPECT_NE(machine, nullptr);
    if (machine == nullptr)
        return {};
    auto editor = openEditor(*machine);
    return editor->view().createComponentSnapshot({0, 0, HardwareView::viewWidth, HardwareViewInsides::panelHeight},
                                                  true, 1.0f);
}

juce::Rectangle<float> logoBox(const juce::String& place)
{
    for (const auto& e : panelElements())
        if (e.type == "logo" && e.json["logo"].toString() == place)
            return e.box * pixelsPerMm;
    ADD_FAILURE() << "no logo element for " << place;
    return {};
}

juce::Rectangle<int> boundsOf(const std::vector<juce::Point<int>>& points)
{
    juce::Rectangle<int> r;
    for (const auto& p : points)
        r = r.isEmpty() ? juce::Rectangle<int>(p.x, p.y, 1, 1) : r.getUnion({p.x, p.y, 1, 1});
    return r;
}

void expectNear(juce::Colour seen, juce::Colour drawn)
{
    EXPECT_NEAR(seen.getRed(), drawn.getRed(), 16) << seen.toString();
    EXPECT_NEAR(seen.getGreen(), drawn.getGreen(), 16) << seen.toString();
    EXPECT_NEAR(seen.getBlue(), drawn.getBlue(), 16) << seen.toString();
}

// A bar of 40 x 10 units with a 10 x 4 hole in its middle: the hole shows that the
// shape is drawn, not its box.
const juce::String barWithHole =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 10\">"
    "<path fill=\"#e04010\" fill-rule=\"evenodd\" d=\"M0 0 H40 V10 H0 Z M15 3 H25 V7 H15 Z\"/>"
    "</svg>";

// A green disc on a transparent ground, as a PNG.
juce::MemoryBlock discPng()
{
    juce::Image image(juce::Image::ARGB, 64, 32, true);
    {
        juce::Graphics g(image);
        g.setColour(juce::Colour(0xff20c040));
        g.fillEllipse(0.0f, 0.0f, 64.0f, 32.0f);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

TEST(ArtworkEndToEnd, TheEditorDrawsTheRomFoldersShapeInItsLogoBoxAndAReloadAddsTheNext)
{
    testkit::TemporaryHome home;
    const auto rom = karvo::defaultRomFolder();
    ASSERT_TRUE(rom.createDirectory().wasOk());

    juce::Image plain;
    {
        karvo::KarvoProcessor host;
        plain = editorPicture(host);
    }
    ASSERT_TRUE(plain.isValid());

    write(rom, "artwork/vo808/maker.svg", {barWithHole.toRawUTF8(), barWithHole.getNumBytesAsUTF8()});
    karvo::KarvoProcessor host;
    const auto withMaker = editorPicture(host);

    // Only the roland logo's box changes, and there as the bar, fitted and centred.
    const auto box = logoBox("roland");
    const auto changed = changedPixels(plain, withMaker);
    ASSERT_FALSE(changed.empty());
    EXPECT_TRUE(box.expanded(1.0f).contains(boundsOf(changed).toFloat())) << boundsOf(changed).toString();
    const float scale = juce::jmin(box.getWidth() / 40.0f, box.getHeight() / 10.0f);
    const auto bar = juce::Rectangle<float>(40.0f * scale, 10.0f * scale).withCentre(box.getCentre());
    const auto seen = boundsOf(changed).toFloat();
    EXPECT_NEAR(seen.getX(), bar.getX(), 1.5f);
    EXPECT_NEAR(seen.getRight(), bar.getRight(), 1.5f);
    EXPECT_NEAR(seen.getY(), bar.getY(), 1.5f);
    EXPECT_NEAR(seen.getBottom(), bar.getBottom(), 1.5f);
    const auto at = [&](float u, float v) { return (bar.getPosition() + juce::Point<float>(u, v) * scale).toInt(); };
    const auto inHole = at(20.0f, 5.0f);
    const auto inBar = at(5.0f, 5.0f);
    EXPECT_EQ(withMaker.getPixelAt(inHole.x, inHole.y), plain.getPixelAt(inHole.x, inHole.y));
    expectNear(withMaker.getPixelAt(inBar.x, inBar.y), juce::Colour(0xffe04010));

    // A second place's file, a PNG: a rescan finds it, and the next editor shows both.
    write(rom, "artwork/vo808/model.png", discPng());
    EXPECT_TRUE(host.reloadArtwork());
    EXPECT_EQ(host.artworkGeneration, 1);
    const auto withBoth = editorPicture(host);
    const auto model = logoBox("vo808").expanded(1.0f);
    int inMaker = 0, inModel = 0;
    for (const auto& p : changedPixels(plain, withBoth))
    {
        const auto pixel = juce::Rectangle<float>(static_cast<float>(p.x), static_cast<float>(p.y), 1.0f, 1.0f);
        inMaker += box.expanded(1.0f).contains(pixel) ? 1 : 0;
        inModel += model.contains(pixel) ? 1 : 0;
        EXPECT_TRUE(box.expanded(1.0f).contains(pixel) || model.contains(pixel)) << p.toString();
    }
    EXPECT_EQ(inMaker, static_cast<int>(changed.size()));
    EXPECT_GT(inModel, 0);
    const auto centre = model.getCentre().toInt();
    expectNear(withBoth.getPixelAt(centre.x, centre.y), juce::Colour(0xff20c040));

    EXPECT_FALSE(host.reloadArtwork()) << "nothing changed";
    EXPECT_EQ(host.artworkGeneration, 1);
}

} // namespace
} // namespace testkit
