/*
 * Compares a painted picture with its stored PNG pixel by pixel and turns the outcome into a
 * GoogleTest result. When the environment asks for an update, the picture is written over the
 * golden and nothing is compared. Otherwise the pictures of an earlier run are removed, the golden
 * is loaded, and the sizes are compared before the pixels; a stage that fails returns at once with
 * its own message. Apart from the files, nothing is kept between calls.
 */
#include "tests/support/GoldenImage.h"

#include <cstdlib>
#include <cstring>

namespace testkit {

namespace {

// Unset, empty and exactly "0" mean no; other text means yes, so "false" also asks for an update.
bool updateRequested()
{
    const char* value = std::getenv("KESTRUM_UPDATE_GOLDEN");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

bool writePng(const juce::Image& image, const juce::File& file)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    // juce::FileOutputStream opens an existing file at its end, so without the deletion the new
    // PNG would be appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (!out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream(image, out);
}

// The distance is the largest channel difference, not a sum: 10, 10, 10 against 10, 12, 7 at equal
// alpha gives 3, which a tolerance of 2 rejects.
int channelDistance(juce::Colour a, juce::Colour b)
{
    const int distances[] = {std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                             std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue())};
    int largest = 0;
    for (const int d : distances)
        largest = std::max(largest, d);
    return largest;
}

} // namespace

juce::File goldenFile(const juce::String& name)
{
    return juce::File(KESTRUM_GOLDEN_DIR).getChildFile(name + ".png");
}

juce::File goldenOutputFolder()
{
    return juce::File(KESTRUM_GOLDEN_OUTPUT);
}

::testing::AssertionResult matchesGolden(const juce::Image& actual, const juce::String& name, int tolerance)
{
    const auto golden = goldenFile(name);
    if (updateRequested())
    {
        if (!writePng(actual, golden))
            return ::testing::AssertionFailure() << "could not write " << golden.getFullPathName();
        return ::testing::AssertionSuccess() << "golden written: " << golden.getFullPathName();
    }

    const auto actualFile = goldenOutputFolder().getChildFile(name + ".actual.png");
    const auto diffFile = goldenOutputFolder().getChildFile(name + ".diff.png");
    // Removed before the checks, so that a pass leaves no pictures of an earlier failure behind.
    actualFile.deleteFile();
    diffFile.deleteFile();

    const auto expected = juce::ImageFileFormat::loadFrom(golden);
    // The image is invalid when the golden is missing and also when it cannot be decoded.
    if (!expected.isValid())
    {
        writePng(actual, actualFile);
        return ::testing::AssertionFailure()
               << "no golden " << golden.getFullPathName() << "; the picture painted is "
               << actualFile.getFullPathName() << " (look at it, then run with KESTRUM_UPDATE_GOLDEN=1 to accept it)";
    }
    // Has to come before the loop, which reads both pictures at the same coordinates.
    if (expected.getBounds() != actual.getBounds())
    {
        writePng(actual, actualFile);
        return ::testing::AssertionFailure()
               << name << ": painted " << actual.getWidth() << " x " << actual.getHeight() << ", golden "
               << expected.getWidth() << " x " << expected.getHeight() << "; see " << actualFile.getFullPathName();
    }

    juce::Image diff(juce::Image::ARGB, actual.getWidth(), actual.getHeight(), true);
    int over = 0;
    int worst = 0;
    juce::Point<int> first;
    for (int y = 0; y < actual.getHeight(); ++y)
    {
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto a = actual.getPixelAt(x, y);
            const int distance = channelDistance(a, expected.getPixelAt(x, y));
            if (distance > tolerance)
            {
                // Rows are scanned from the top, so this is the leftmost differing pixel of the
                // topmost row that has one.
                if (over == 0)
                    first = {x, y};
                ++over;
                diff.setPixelAt(x, y, juce::Colours::red);
            }
            else
            {
                // Brightness runs from 0 to 1, so white becomes 80 of 255 and the red pixels stand
                // out.
                const auto grey = static_cast<juce::uint8>(a.getPerceivedBrightness() * 80.0f);
                diff.setPixelAt(x, y, juce::Colour(grey, grey, grey));
            }
            worst = std::max(worst, distance);
        }
    }
    if (over == 0)
        return ::testing::AssertionSuccess();

    writePng(actual, actualFile);
    writePng(diff, diffFile);
    return ::testing::AssertionFailure() << name << ": " << over << " pixels differ from the golden by more than "
                                         << tolerance << " (largest " << worst << ", first at " << first.x << ", "
                                         << first.y << "); see " << actualFile.getFullPathName() << " and "
                                         << diffFile.getFullPathName();
}

} // namespace testkit
