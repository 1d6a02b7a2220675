#include "HostTestSupport.h"

#include "host/Settings.h"

#include <gtest/gtest.h>

#include <thread>

namespace karvo::test
{
namespace
{

MachineInfo machineNamed(const juce::String& id)
{
    MachineInfo info;
    info.id = id;
    return info;
}

juce::String stored(const juce::String& key)
{
    return openSettings()->getValue(key, "<absent>");
}

TEST(Settings, liveInTheConfigurationFolderOfTheHome)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    EXPECT_EQ(defaultRomFolder(), home.folder().getChildFile(".config/Karvo/ROMs"));
    EXPECT_EQ(romFolderFor(tr808), defaultRomFolder());
    EXPECT_FALSE(home.settingsFile().exists()) << "reading settings writes nothing";
    EXPECT_FALSE(defaultRomFolder().exists()) << "the default ROM folder is not created by reading it";

    const auto chosen = home.folder().getChildFile("my roms");
    setRomFolder(tr808, chosen);
    ASSERT_TRUE(home.settingsFile().existsAsFile());
    EXPECT_EQ(stored("romFolder"), chosen.getFullPathName());
    EXPECT_EQ(stored("romFolder.vo808"), chosen.getFullPathName());
    EXPECT_EQ(romFolderFor(tr808), chosen);
    // Another machine without a folder of its own starts from the global choice.
    EXPECT_EQ(romFolderFor(machineNamed("other")), chosen);
}

TEST(Settings, relativeOrEmptyFoldersFallThrough)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    {
        auto settings = openSettings();
        settings->setValue("romFolder.vo808", "ROMs");
        settings->setValue("romFolder", "");
    }
    EXPECT_EQ(romFolderFor(tr808), defaultRomFolder());

    const auto global = home.folder().getChildFile("global");
    openSettings()->setValue("romFolder", global.getFullPathName());
    EXPECT_EQ(romFolderFor(tr808), global);
}

TEST(Settings, rememberingNeverOverwritesAMachinesOwnFolder)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    const auto first = home.folder().getChildFile("first");
    const auto second = home.folder().getChildFile("second");

    rememberRomFolder(tr808, first);
    EXPECT_EQ(stored("romFolder.vo808"), first.getFullPathName());
    EXPECT_EQ(stored("romFolder"), "<absent>");

    rememberRomFolder(tr808, second);
    EXPECT_EQ(stored("romFolder.vo808"), first.getFullPathName());

    setRomFolder(tr808, second);
    rememberRomFolder(tr808, first);
    EXPECT_EQ(stored("romFolder.vo808"), second.getFullPathName());

    // The key is compared exactly: another spelling of the id is another machine.
    rememberRomFolder(machineNamed("VO808"), first);
    EXPECT_EQ(stored("romFolder.VO808"), first.getFullPathName());
    EXPECT_EQ(stored("romFolder.vo808"), second.getFullPathName());
}

TEST(Settings, romPromptAnswerIsStoredAsOneOrZero)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    EXPECT_FALSE(romPromptAnswered(tr808));
    setRomPromptAnswered(tr808, false);
    EXPECT_EQ(stored("romPromptAnswered.vo808"), "0");
    setRomPromptAnswered(tr808, true);
    EXPECT_EQ(stored("romPromptAnswered.vo808"), "1");
    EXPECT_TRUE(romPromptAnswered(tr808));
}

TEST(Settings, concurrentChangesAreAllKept)
{
    TemporaryHome home;
    constexpr int perThread = 40;
    auto writer = [&](const juce::String& prefix) {
        for (int i = 0; i < perThread; ++i)
        {
            const auto machine = machineNamed(prefix + juce::String(i));
            if (i % 2 == 0)
                rememberRomFolder(machine, home.folder().getChildFile(prefix + juce::String(i)));
            else
                setRomPromptAnswered(machine, true);
        }
    };
    std::thread a(writer, juce::String("a"));
    std::thread b(writer, juce::String("b"));
    a.join();
    b.join();

    auto settings = openSettings();
    for (const juce::String prefix : { "a", "b" })
        for (int i = 0; i < perThread; ++i)
        {
            const auto key = (i % 2 == 0 ? "romFolder." : "romPromptAnswered.") + prefix + juce::String(i);
            EXPECT_TRUE(settings->containsKey(key)) << key;
        }
}

} // namespace
} // namespace karvo::test
