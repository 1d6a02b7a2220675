#pragma once

// Shared pieces of the ROM prompt's tests: a machine described like the TR-808
// (its texts and artwork description) whose ROMs are random bytes of the test's
// own, never a real dump, and whose factory builds the host tests' small test
// machine; a temporary home folder (settings file, default ROM folder); and a
// private temporary folder, so that the prompt's scratch folders can be watched.

#include "driver/Sha1.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/RomPrompt.h"
#include "machine/VO808Driver.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/TemporaryHome.h"
#include "tests/support/TestMachine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testkit {

// Random bytes of the given size; the same seed gives the same bytes.
inline juce::MemoryBlock randomBytes(size_t size, int seed)
{
    juce::MemoryBlock bytes(size);
    juce::Random random(seed);
    random.fillBitsRandomly(bytes.getData(), bytes.getSize());
    return bytes;
}

// An optional ROM with the TR-808 program ROM's texts, recognised by the bytes'
// own size and SHA-1.
inline karvo::RomInfo randomRomInfo(const juce::MemoryBlock& bytes, const juce::String& file)
{
    auto rom = karvo::drivers::vo808().roms.front();
    rom.file = file;
    rom.size = bytes.getSize();
    rom.sha1 = karvo::sha1Hex(bytes);
    rom.crc32 = "0badc0de";
    rom.optional = true;
    return rom;
}

class RomPromptFixture : public ::testing::Test
{
protected:
    RomPromptFixture() = default;

    ~RomPromptFixture() override
    {
        body.reset();
        processor.reset();
        scratchRoot.deleteRecursively(false);
    }

    // The machine (id "vo808") with these ROMs, created by a host processor
    // from the ROM folder as it is now, and a prompt body for it.
    void start(std::vector<karvo::RomInfo> roms)
    {
        auto info = karvo::drivers::vo808();
        info.artwork.product = "kestrum";
        info.roms = std::move(roms);
        auto build = testDriver("vo808", 4, info.roms, log).factory;
        info.factory = [build, this](const karvo::RomSet& set) -> std::unique_ptr<juce::AudioProcessor> {
            if (factoryFails)
                return nullptr;
            return build(set);
        };
        machines = {info};
        processor = std::make_unique<karvo::KarvoProcessor>(machines);
        ASSERT_NE(processor->machine, nullptr);
        makeBody();
    }

    void makeBody()
    {
        body.reset();
        body = std::make_unique<karvo::RomPromptBody>(
            *processor, [this](const juce::String& text) { messages.add(text); }, [this] { ++dismissals; });
    }

    // A folder under the temporary home, so that texts show it as "~/" + path.
    juce::File homeFolder(const juce::String& path) const
    {
        auto folder = home.folder().getChildFile(path);
        folder.createDirectory();
        return folder;
    }

    static juce::File write(const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    // What the prompt left in the temporary folder.
    juce::StringArray scratchLeft() const
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator(scratchRoot, false, "*", juce::File::findFilesAndDirectories))
            names.add(entry.getFile().getFileName());
        return names;
    }

    TemporaryHome home;
    const juce::File scratchRoot = freshTemporaryFolder("kestrum-scratch");
    const ScopedEnvironmentVariable temporaryFolder{"TMPDIR", scratchRoot.getFullPathName()};
    std::shared_ptr<MachineLog> log = std::make_shared<MachineLog>();
    std::vector<karvo::MachineInfo> machines;
    bool factoryFails = false;
    std::unique_ptr<karvo::KarvoProcessor> processor;
    std::unique_ptr<karvo::RomPromptBody> body;
    juce::StringArray messages;
    int dismissals = 0;
};

} // namespace testkit
