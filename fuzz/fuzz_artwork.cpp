// Feeds arbitrary bytes to every reader of the user's artwork files, as a ROM
// folder or a pack could hand them over: the base SVG test, the base SVG's
// places, and the picture loader (PNG or SVG). Nothing may crash, hang,
// allocate without bound or leak.

#include "driver/Artwork.h"
#include "driver/ArtworkScan.h"
#include "driver/Picture.h"

#include <clocale>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Under a UTF-8 locale, as most hosts run, JUCE's SVG converter takes white
    // space beyond ASCII for white space too (it asks iswspace): the widest
    // reading of the artwork's text that a host may give it.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Never torn down (kept reachable, so not a leak): JUCE's shutdown list is
    // itself a static that may be gone by the time a function-local static would
    // be destroyed at exit.
    static juce::ScopedJuceInitialiser_GUI* const juce = new juce::ScopedJuceInitialiser_GUI();
    (void)juce;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    karvo::isBaseSvg(data, size);
    const juce::MemoryBlock bytes(data, size);
    for (const auto& place : karvo::parseBaseSvg(&bytes))
        (void)place.outline.getBounds();
    if (const auto picture = karvo::Picture::load(data, size))
        if (picture->bounds.isEmpty() || (picture->drawable == nullptr && picture->levels.empty()))
            __builtin_trap(); // a loaded picture always has visible bounds and something to draw
    return 0;
}
