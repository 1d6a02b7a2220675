// Artwork discovery on real folders and packs that the tests lay out: which base
// SVG and which per-place files a scan takes, the status line and signature it
// gives, the upkeep of the blank template, and hostile folders and packs.

#include "tests/support/HostTestSupport.h"

#include "driver/ArtworkScan.h"
#include "driver/ArtworkUser.h"
#include "driver/Sha1.h"
#include "host/DriverRegistry.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace testkit {
using namespace karvo;
namespace {

// A base SVG with one outlined place; `mark` tells copies apart.
juce::MemoryBlock baseSvg(const juce::String& mark = "a")
{
    return text("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 508 305\"><!-- " + mark
                + " --><g id=\"roland\"><rect x=\"330.8\" y=\"31.5\" width=\"80.4\" height=\"12.2\"/></g></svg>");
}

const ArtworkSpec& tr808()
{
    return drivers::find("vo808")->artwork;
}

juce::String blankTemplate()
{
    return juce::String::fromUTF8(tr808().blankTemplate);
}

std::vector<juce::String> kinds(const ArtworkScan& scan)
{
    std::vector<juce::String> result;
    for (const auto& file : scan.files)
        result.push_back(file.kind);
    return result;
}

const ArtworkFile* fileFor(const ArtworkScan& scan, const juce::String& kind)
{
    for (const auto& file : scan.files)
        if (file.kind == kind)
            return &file;
    return nullptr;
}

TEST(ArtworkDiscovery, TheBaseSvgWhoseSourceSortsFirstWins)
{
    TemporaryFolder rom;
    rom.write("vo808.svg", baseSvg("top"));
    rom.write("sub/vo808.svg", baseSvg("sub"));
    rom.write("aaa/vo808.svg", text("<svg><!-- no place --></svg>"));
    rom.write("artwork/vo808/vo808.svg", baseSvg("inside the artwork folder"));
    rom.write("Vo808.svg", baseSvg("other case"));

    auto scan = scanArtwork(rom.folder(), tr808());
    EXPECT_EQ(scan.baseSource, "sub/vo808.svg");
    EXPECT_EQ(scan.baseSvg, baseSvg("sub"));

    // Inside the artwork folder it is no base SVG for a machine with places, but
    // it is one for a machine without.
    rom.file("sub").deleteRecursively();
    rom.file("vo808.svg").deleteFile();
    EXPECT_EQ(scanArtwork(rom.folder(), tr808()).baseSource, "");
    auto noPlaces = tr808();
    noPlaces.places.clear();
    scan = scanArtwork(rom.folder(), noPlaces);
    EXPECT_EQ(scan.baseSource, "artwork/vo808/vo808.svg");
    EXPECT_EQ(artworkStatusText(noPlaces, scan), "Artwork: artwork/vo808/vo808.svg.");
}

TEST(ArtworkDiscovery, TheUntouchedTemplateIsNoBaseSvgAndIsDeleted)
{
    TemporaryFolder rom;
    const auto file = rom.write("vo808.svg", text(blankTemplate()));
    EXPECT_FALSE(isBaseSvg(file.loadFileAsString().toRawUTF8(), static_cast<size_t>(file.getSize())));

    const auto scan = scanArtwork(rom.folder(), tr808());
    EXPECT_TRUE(scan.baseSvg.isEmpty());
    EXPECT_TRUE(scan.files.empty());
    EXPECT_EQ(artworkStatusText(tr808(), scan),
              "No artwork: the panel's brand marks come from your own files, named like kestrum-maker.svg, "
              "in your ROM folder (ROMs on the bar lists them).");
    EXPECT_EQ(artworkSignature(scan), " " + sha1Hex(juce::MemoryBlock()));
    removeUnchangedTemplate(rom.folder(), tr808());
    EXPECT_FALSE(file.exists());

    // The same text with CR LF line ends, or with a slot uncommented, is the user's.
    rom.write("vo808.svg", text(blankTemplate().replace("\n", "\r\n")));
    removeUnchangedTemplate(rom.folder(), tr808());
    EXPECT_TRUE(file.exists());

    const auto filled = blankTemplate()
                            .replace("<!-- Slot \"roland\"", "<!-- -->\n<!-- Slot \"roland\"")
                            .replace("(80.40 x 12.20)\n", "(80.40 x 12.20) -->\n")
                            .replace("height=\"12.20\"/>\n</g>\n-->", "height=\"12.20\"/>\n</g>");
    ASSERT_NE(filled, blankTemplate());
    rom.write("vo808.svg", text(filled));
    EXPECT_EQ(scanArtwork(rom.folder(), tr808()).baseSource, "vo808.svg") << filled;
    removeUnchangedTemplate(rom.folder(), tr808());
    EXPECT_TRUE(file.exists());
}

TEST(ArtworkDiscovery, ThePackSuppliesABaseSvgByNameOrAsItsOnlySvg)
{
    struct Case
    {
        std::vector<juce::String> entries;
        juce::String expected;
    };
    const Case cases[] = {
        {{"readme.txt", "art/logo.svg"}, "artwork/vo808.zip/art/logo.svg"},
        {{"a.svg", "b.SVG"}, ""},
        {{"a.svg", "deep/vo808.svg", "b.svg"}, "artwork/vo808.zip/deep/vo808.svg"},
    };
    for (const auto& c : cases)
    {
        TemporaryFolder rom;
        std::vector<ZipEntrySpec> entries;
        for (const auto& name : c.entries)
            entries.push_back({name, baseSvg(name)});
        rom.write("artwork/vo808.zip", makeZip(entries));
        const auto scan = scanArtwork(rom.folder(), tr808());
        EXPECT_EQ(scan.baseSource, c.expected);
        if (c.expected.isNotEmpty())
        {
            EXPECT_EQ(scan.baseSvg, baseSvg(c.expected.fromFirstOccurrenceOf(".zip/", false, false)));
        }
    }
}

TEST(ArtworkDiscovery, PlacePicturesByPrecedence)
{
    TemporaryFolder rom;
    // maker: SVG and PNG side by side, the SVG wins.
    rom.write("artwork/vo808/maker.svg", text("maker svg"));
    rom.write("artwork/vo808/maker.png", text("maker png"));
    // name: an empty PNG counts as not found; the pack's PNG is next.
    rom.write("artwork/vo808/name.png", {});
    // model: an empty SVG hides the PNG beside it; the pack has none, a prefixed file is next.
    rom.write("artwork/vo808/model.svg", {});
    rom.write("artwork/vo808/model.png", text("model png"));
    rom.write("zz/kestrum-model.png", text("model prefixed zz"));
    rom.write("b/kestrum-model.png", text("model prefixed b"));
    // tagline: only a prefixed name in another case, which is not taken.
    rom.write("KESTRUM-tagline.svg", text("tagline"));
    rom.write("artwork/vo808.zip", makeZip({{"x/name.png", {}},
                                            {"y/name.png", text("name from the pack")},
                                            {"model.svg", {}},
                                            {"maker.svg", text("maker from the pack")}}));

    const auto scan = scanArtwork(rom.folder(), tr808());
    ASSERT_EQ(kinds(scan), (std::vector<juce::String>{"maker", "name", "model"}));
    EXPECT_EQ(scan.files[0].data, text("maker svg"));
    EXPECT_EQ(scan.files[0].source, "artwork/vo808/maker.svg");
    EXPECT_EQ(scan.files[0].path, rom.file("artwork/vo808/maker.svg").getFullPathName());
    EXPECT_EQ(scan.files[1].data, text("name from the pack"));
    EXPECT_EQ(scan.files[1].source, "artwork/vo808.zip/y/name.png");
    EXPECT_EQ(scan.files[1].path, "");
    EXPECT_EQ(scan.files[2].data, text("model prefixed b"));
    EXPECT_EQ(scan.files[2].source, "b/kestrum-model.png");

    // A product-less description looks for no prefixed files.
    auto unnamed = tr808();
    unnamed.product = "";
    EXPECT_EQ(kinds(scanArtwork(rom.folder(), unnamed)), (std::vector<juce::String>{"maker", "name"}));
}

TEST(ArtworkDiscovery, StatusLinesNameWhereThePlacesCameFrom)
{
    {
        TemporaryFolder rom;
        rom.write("vo808.svg", baseSvg());
        rom.write("artwork/vo808/maker.svg", text("m"));
        rom.write("artwork/vo808/name.png", text("n"));
        rom.write("artwork/vo808.zip", makeZip({{"model.svg", text("o")}}));
        const auto scan = scanArtwork(rom.folder(), tr808());
        EXPECT_EQ(artworkStatusText(tr808(), scan),
                  "Artwork: 3 of 4 places from artwork/vo808/ and artwork/vo808.zip, the others from vo808.svg.");
        EXPECT_EQ(artworkSignature(scan), "vo808.svg " + sha1Hex(baseSvg()) + "\nartwork/vo808/maker.svg "
                                              + sha1Hex(text("m")) + "\nartwork/vo808/name.png " + sha1Hex(text("n"))
                                              + "\nartwork/vo808.zip/model.svg " + sha1Hex(text("o")));
    }
    {
        TemporaryFolder rom;
        for (const auto* kind : {"maker", "name", "model", "tagline"})
            rom.write("kestrum-" + juce::String(kind) + ".png", text(kind));
        const auto scan = scanArtwork(rom.folder(), tr808());
        EXPECT_EQ(artworkStatusText(tr808(), scan), "Artwork: 4 of 4 places from your ROM folder.");
    }
}

TEST(ArtworkDiscovery, SignaturesTellChangedContentAndSourcesApart)
{
    TemporaryFolder rom;
    rom.write("artwork/vo808/maker.svg", text("one"));
    const auto first = artworkSignature(scanArtwork(rom.folder(), tr808()));
    EXPECT_EQ(first, artworkSignature(scanArtwork(rom.folder(), tr808())));
    rom.write("artwork/vo808/maker.svg", text("two"));
    const auto changed = artworkSignature(scanArtwork(rom.folder(), tr808()));
    EXPECT_NE(changed, first);
    rom.file("artwork/vo808/maker.svg").deleteFile();
    rom.write("artwork/vo808/maker.png", text("two"));
    EXPECT_NE(artworkSignature(scanArtwork(rom.folder(), tr808())), changed);
    EXPECT_EQ(scanArtwork(rom.file("missing"), tr808()).files.size(), 0u);
}

TEST(ArtworkDiscovery, HostileFoldersAndPacksEndAndCountAsNotFound)
{
    TemporaryFolder rom;
    rom.write("vo808.svg", baseSvg());
    rom.write("deeper/kestrum-maker.svg", text("maker"));
    namespace fs = std::filesystem;
    const auto path = [&](const char* relative) {
        return fs::path(rom.file(relative).getFullPathName().toStdString());
    };
    fs::create_directory_symlink(path(""), path("deeper/loop"));
    fs::create_directory_symlink(path("deeper"), path("back"));

    auto scan = scanArtwork(rom.folder(), tr808());
    EXPECT_EQ(scan.baseSource, "vo808.svg");
    EXPECT_EQ(kinds(scan), (std::vector<juce::String>{"maker"}));

    // A loose file over the limit is not read; one at the limit is.
    const auto padded = [](juce::MemoryBlock bytes, std::int64_t size) {
        bytes.setSize(static_cast<size_t>(size), true);
        return bytes;
    };
    rom.write("artwork/vo808/name.svg", padded(text("name"), maxArtworkFileBytes));
    rom.write("artwork/vo808/model.svg", padded(text("model"), maxArtworkFileBytes + 1));
    // A pack entry whose headers understate its content, one larger than the limit
    // (deflated, so its stored size is plausible), and one that tells the truth.
    const juce::MemoryBlock some(4096, true);
    rom.write("artwork/vo808.zip",
              makeZip({{"model.png", some, true, 100},
                       {"tagline.svg", juce::MemoryBlock(static_cast<size_t>(maxArtworkFileBytes) + 1, true)},
                       {"tagline.png", some}}));
    scan = scanArtwork(rom.folder(), tr808());
    EXPECT_EQ(kinds(scan), (std::vector<juce::String>{"maker", "name", "tagline"}));
    EXPECT_EQ(fileFor(scan, "name")->data.getSize(), static_cast<size_t>(maxArtworkFileBytes));
    EXPECT_EQ(fileFor(scan, "tagline")->source, "artwork/vo808.zip/tagline.png");

    // A pipe named as a place's picture is passed over, never opened.
    ASSERT_EQ(::mkfifo(rom.file("artwork/vo808/computer.svg").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE(FolderWalk::isRegularFile(rom.file("artwork/vo808/computer.svg")));
    ArtworkFile file;
    EXPECT_FALSE(matchPlaceFiles(rom.folder(), {rom.file("artwork/vo808/computer.svg")}, "computer", file));
}

// A path that another thread keeps exchanging between a picture and a pipe, so
// that sooner or later it is a picture when it is looked at and a pipe when it is
// opened. The reads run on a thread of their own, so that a reader waiting on the
// pipe fails the test instead of hanging it; writers then let it go. Meanwhile
// the file is still read whenever it is one.
TEST(ArtworkDiscovery, AFileSwappedForAPipeWhileItIsReadIsPassedOverAtOnce)
{
    TemporaryFolder rom;
    const auto picture = rom.write("artwork/vo808/maker.svg", baseSvg());
    const auto pack = rom.write("artwork/vo808.zip", makeZip({{"name.svg", baseSvg()}}));

    const struct
    {
        const char* what;
        juce::File path;
        std::function<bool()> read; // whether the file was read
    } cases[] = {
        {"a place's picture", picture,
         [&] {
             ArtworkFile file;
             return matchPlaceFiles(rom.folder(), {picture}, "maker", file);
         }},
        {"the pack", pack, [&] { return fileFor(scanArtwork(rom.folder(), tr808()), "name") != nullptr; }},
    };
    for (const auto& c : cases)
    {
        const auto pipe = rom.file("pipe");
        ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
        std::atomic<bool> swapping{true};
        std::thread swapper([&] {
            const auto a = c.path.getFullPathName().toStdString();
            const auto b = pipe.getFullPathName().toStdString();
            while (swapping)
                ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        });
        // Reads for 200 ms, and on until one has found the file (a read takes longer
        // than that on a busy machine or under a sanitizer), for 5 s at most.
        auto reading = std::async(std::launch::async, [&] {
            int reads = 0;
            const auto start = std::chrono::steady_clock::now();
            const auto enough = start + std::chrono::milliseconds(200);
            const auto end = start + std::chrono::seconds(5);
            for (auto now = start; now < end && (now < enough || reads == 0); now = std::chrono::steady_clock::now())
                reads += c.read() ? 1 : 0;
            return reads;
        });
        const bool waited = reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
        swapping = false;
        swapper.join();
        EXPECT_FALSE(waited) << c.what << " was opened as a pipe and waited on";
        while (reading.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            for (const auto& end : {c.path, pipe})
                if (const int writer = ::open(end.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close(writer);
        EXPECT_GT(reading.get(), 0) << c.what;
        // Put the file back where it was for the next case.
        if (!FolderWalk::isRegularFile(c.path))
            ::renameat2(AT_FDCWD, c.path.getFullPathName().toRawUTF8(), AT_FDCWD, pipe.getFullPathName().toRawUTF8(),
                        RENAME_EXCHANGE);
        ASSERT_TRUE(pipe.deleteFile());
    }
}

// A test machine that takes artwork, as the TR-808 does: built from the ROM set by
// its factory, replaced through the artwork interface.
class ArtworkMachine : public TestMachine, public ArtworkUser
{
public:
    ArtworkMachine(Artwork first, std::shared_ptr<MachineLog> log)
        : TestMachine(3, "vo808", std::move(log)), artwork(std::move(first))
    {
    }
    void setArtwork(Artwork&& newArtwork) override { artwork = std::move(newArtwork); }

    std::vector<juce::String> placeIds() const
    {
        std::vector<juce::String> ids;
        for (const auto& place : artwork.places)
            ids.push_back(place.id + (place.picture != nullptr ? " picture" : " outline"));
        return ids;
    }

    Artwork artwork;
};

TEST(ArtworkDiscovery, CreationAndReloadHandTheFoundArtworkToTheMachine)
{
    TemporaryHome home;
    auto log = std::make_shared<MachineLog>();
    auto driver = testDriver("vo808", 3, {}, log);
    driver.artwork = tr808();
    driver.factory = [log](const RomSet& set) -> std::unique_ptr<juce::AudioProcessor> {
        return std::make_unique<ArtworkMachine>(buildArtwork(set, tr808()), log);
    };
    const std::vector<MachineInfo> drivers{driver};

    const auto rom = defaultRomFolder();
    const juce::String square = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"8\" height=\"4\"/></svg>";
    rom.getChildFile("artwork/vo808").createDirectory();
    rom.getChildFile("artwork/vo808/maker.svg").replaceWithText(square);
    rom.getChildFile("vo808.svg").replaceWithData(baseSvg().getData(), baseSvg().getSize());

    KarvoProcessor host(drivers);
    auto* machine = dynamic_cast<ArtworkMachine*>(host.machine.get());
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->placeIds(), (std::vector<juce::String>{"roland picture"}));
    EXPECT_EQ(host.artworkStatus, "Artwork: 1 of 4 places from artwork/vo808/, the others from vo808.svg.");
    EXPECT_EQ(openSettings()->getValue("romFolder.vo808"), rom.getFullPathName()) << "artwork was found there";

    rom.getChildFile("artwork/vo808/model.svg").replaceWithText(square);
    EXPECT_TRUE(host.reloadArtwork());
    EXPECT_EQ(host.artworkGeneration, 1);
    EXPECT_EQ(machine->placeIds(), (std::vector<juce::String>{"roland picture", "vo808 picture"}));
    EXPECT_EQ(host.artworkStatus, "Artwork: 2 of 4 places from artwork/vo808/, the others from vo808.svg.");
    EXPECT_FALSE(host.reloadArtwork());
    EXPECT_EQ(host.artworkGeneration, 1);

    // A file that changes only its content is a change too.
    rom.getChildFile("artwork/vo808/model.svg").replaceWithText(square.replace("8", "9"));
    EXPECT_TRUE(host.reloadArtwork());
    EXPECT_EQ(host.artworkGeneration, 2);
}

} // namespace
} // namespace testkit
