// Artwork discovery and picture loading, as machine creation and a rescan run them
// on the message thread: a scan of a large ROM folder (with the ROM scan of the
// same folder beside it as a yardstick), loading a 2,048-pixel PNG and an SVG of a
// few hundred paths, and refusing hostile SVG text.

#include "driver/ArtworkScan.h"
#include "driver/Picture.h"
#include "driver/RomSet.h"
#include "host/DriverRegistry.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace {

const karvo::ArtworkSpec& tr808()
{
    return karvo::drivers::find("vo808")->artwork;
}

// A ROM folder of 10,000 files in 100 folders, with the user's artwork among them:
// a base SVG deep inside, two places in the artwork folder, one prefixed file.
class LargeRomFolder
{
public:
    LargeRomFolder()
        : dir(juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getNonexistentChildFile("kestrum-bench-rom", "", false))
    {
        juce::Random random(7);
        for (int folder = 0; folder < 100; ++folder)
        {
            const auto sub = dir.getChildFile("set" + juce::String(folder));
            sub.createDirectory();
            for (int i = 0; i < 100; ++i)
            {
                juce::MemoryBlock bytes(static_cast<size_t>(100) + static_cast<size_t>(random.nextInt(4000)), true);
                sub.getChildFile("file" + juce::String(i) + ".bin").replaceWithData(bytes.getData(), bytes.getSize());
            }
        }
        const juce::String mark = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"8\" height=\"4\"/></svg>";
        dir.getChildFile("set50/vo808.svg")
            .replaceWithText("<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"roland\"><rect width=\"80\" "
                             "height=\"12\"/></g></svg>");
        dir.getChildFile("artwork/vo808").createDirectory();
        dir.getChildFile("artwork/vo808/maker.svg").replaceWithText(mark);
        dir.getChildFile("artwork/vo808/name.svg").replaceWithText(mark);
        dir.getChildFile("set99/kestrum-model.svg").replaceWithText(mark);
    }
    ~LargeRomFolder() { dir.deleteRecursively(false); }

    const juce::File dir;
};

void scanArtworkOf10000Files(benchmark::State& state)
{
    const LargeRomFolder rom;
    for (auto _ : state)
    {
        auto scan = karvo::scanArtwork(rom.dir, tr808());
        if (scan.files.size() != 3 || scan.baseSvg.isEmpty())
            state.SkipWithError("the scan missed the artwork");
        benchmark::DoNotOptimize(scan);
    }
}

// The ROM scan of the same folder, for a missing ROM: one walk that reads nothing.
void romScanOf10000Files(benchmark::State& state)
{
    const LargeRomFolder rom;
    karvo::RomInfo wanted;
    wanted.file = "missing.rom";
    wanted.size = 2048;
    wanted.sha1 = "0000000000000000000000000000000000000000";
    for (auto _ : state)
    {
        auto set = karvo::RomSet::scan(rom.dir, {wanted});
        benchmark::DoNotOptimize(set);
    }
}

juce::MemoryBlock pngOf2048()
{
    juce::Image image(juce::Image::ARGB, 2048, 2048, true);
    {
        juce::Graphics g(image);
        juce::Random random(3);
        for (int i = 0; i < 200; ++i)
        {
            g.setColour(juce::Colour(random.nextInt()).withAlpha(0.8f));
            g.fillEllipse(random.nextFloat() * 1900.0f, random.nextFloat() * 1900.0f,
                          20.0f + random.nextFloat() * 120.0f, 20.0f + random.nextFloat() * 120.0f);
        }
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock svgOfPaths(int paths)
{
    juce::String svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 800 120\">";
    juce::Random random(5);
    auto n = [&](float range) { return juce::String(random.nextFloat() * range, 2); };
    for (int i = 0; i < paths; ++i)
    {
        svg += "<path d=\"M" + n(780) + " " + n(100);
        for (int k = 0; k < 4; ++k)
            svg += " C" + n(800) + " " + n(120) + " " + n(800) + " " + n(120) + " " + n(800) + " " + n(120);
        svg += " Z\"/>";
    }
    svg += "</svg>";
    return {svg.toRawUTF8(), svg.getNumBytesAsUTF8()};
}

void loadPicture(benchmark::State& state, const juce::MemoryBlock& bytes)
{
    for (auto _ : state)
    {
        auto picture = karvo::Picture::load(bytes.getData(), bytes.getSize());
        if (picture == nullptr)
            state.SkipWithError("the picture did not load");
        benchmark::DoNotOptimize(picture);
    }
    state.counters["bytes"] = static_cast<double>(bytes.getSize());
}

void loadPng2048(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    loadPicture(state, pngOf2048());
}

void loadSvgOf300Paths(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    loadPicture(state, svgOfPaths(300));
}

// Entity expansion (ten to the eleventh copies of a shape) and 100,000 levels of
// nesting, refused before JUCE's XML reader sees them.
juce::MemoryBlock hostileSvg(int kind)
{
    juce::String s;
    if (kind == 0)
    {
        s = "<!DOCTYPE svg [<!ENTITY a0 \"<rect width='9' height='9'/>\">";
        for (int i = 1; i < 12; ++i)
            s += "<!ENTITY a" + juce::String(i) + " \""
                 + juce::String::repeatedString("&a" + juce::String(i - 1) + ";", 10) + "\">";
        s += "]><svg><g id=\"roland\">&a11;</g></svg>";
    }
    else
    {
        s = "<svg>" + juce::String::repeatedString("<g>", 100000) + "<rect id=\"roland\" width=\"9\" height=\"9\"/>"
            + juce::String::repeatedString("</g>", 100000) + "</svg>";
    }
    return {s.toRawUTF8(), s.getNumBytesAsUTF8()};
}

void refuseHostileSvg(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto bytes = hostileSvg(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        const bool refused = !karvo::isBaseSvg(bytes.getData(), bytes.getSize())
                             && karvo::Picture::load(bytes.getData(), bytes.getSize()) == nullptr;
        if (!refused)
            state.SkipWithError("hostile text was accepted");
    }
}

} // namespace

BENCHMARK(scanArtworkOf10000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(romScanOf10000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(loadPng2048)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(loadSvgOf300Paths)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(refuseHostileSvg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
