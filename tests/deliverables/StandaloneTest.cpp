// The built standalone program on a virtual display: it starts, shows its window,
// ends with status 0 when the window is closed the way a user closes it, and the
// state it kept in its properties file comes back at the next start. Hostile
// files in its home (a slow-inflate zip among the ROMs, settings files nested
// too deeply or reading other files through a document type) neither crash nor
// hold it up, and a termination signal quits it as the close button does.
#include "DeliverableSupport.h"
#include "HostileFiles.h"
#include "ToolRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace kestrum_test
{
namespace
{

// Starts the program on a virtual display of its own, waits for its window and
// closes it, all within a minute per stage.
ToolRun runAndCloseStandalone(const TemporaryHome& home, bool terminate = false)
{
    const VirtualDisplay display(home.folder());
    if (display.name().isEmpty())
    {
        ToolRun failed;
        failed.err = display.problem().toStdString();
        return failed;
    }
    std::vector<std::string> arguments;
    if (terminate)
        arguments.push_back("--terminate");
    arguments.insert(arguments.end(), {"60", KESTRUM_STANDALONE});
    return runProgram(KESTRUM_CLOSE_WINDOW, arguments, home.folder().getChildFile("run-").getFullPathName().toStdString());
}

// The standalone wrapper's properties file: named after the product, under ~/.config.
std::unique_ptr<juce::PropertiesFile> openWrapperSettings(const TemporaryHome& home)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "kestrum";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return std::make_unique<juce::PropertiesFile>(home.folder().getChildFile(".config/kestrum.settings"), options);
}

// The host processor's saved state as the wrapper keeps it.
juce::ValueTree savedHostState(const TemporaryHome& home)
{
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding(openWrapperSettings(home)->getValue("filterState")))
        return {};
    return juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> machineStateOf(const juce::ValueTree& hostState)
{
    const auto* block = hostState.getProperty("state").getBinaryData();
    if (block == nullptr || block->isEmpty())
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(block->getData(), static_cast<int>(block->getSize()));
}

} // namespace

TEST(Standalone, ClosesCleanlyAndRestoresItsStateAtTheNextStart)
{
    TemporaryHome home;

    const auto first = runAndCloseStandalone(home);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;

    // The state saved at the close: the host's tree with the TR-808 inside.
    auto hostState = savedHostState(home);
    ASSERT_EQ(hostState.getType().toString(), "KARVO");
    EXPECT_EQ(hostState.getProperty("machine").toString(), "vo808");
    auto machineState = machineStateOf(hostState);
    ASSERT_NE(machineState, nullptr) << "the TR-808's saved state is empty";
    ASSERT_TRUE(machineState->hasTagName("VO808"));

    // Change it between the runs as a state file would: a knob and two cables.
    auto* decay = machineState->getChildByAttribute("id", "bd_decay");
    ASSERT_NE(decay, nullptr);
    decay->setAttribute("value", 0.9);
    machineState->setAttribute("cables", "BD,CH");
    juce::MemoryBlock machineBytes;
    juce::AudioProcessor::copyXmlToBinary(*machineState, machineBytes);
    hostState.setProperty("state", machineBytes, nullptr);
    juce::MemoryOutputStream hostBytes;
    hostState.writeToStream(hostBytes);
    {
        auto settings = openWrapperSettings(home);
        settings->setValue("filterState", hostBytes.getMemoryBlock().toBase64Encoding());
        ASSERT_TRUE(settings->saveIfNeeded());
    }

    // The second run starts from that state and saves it again at its close.
    const auto second = runAndCloseStandalone(home);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    const auto restored = machineStateOf(savedHostState(home));
    ASSERT_NE(restored, nullptr);
    const auto* restoredDecay = restored->getChildByAttribute("id", "bd_decay");
    ASSERT_NE(restoredDecay, nullptr);
    EXPECT_NEAR(restoredDecay->getDoubleAttribute("value"), 0.9, 1.0e-6);
    EXPECT_EQ(restored->getStringAttribute("cables"), "BD,CH");
}

TEST(Standalone, HostileFilesInItsHomeNeitherCrashNorHoldItUp)
{
    TemporaryHome home;
    const auto config = home.folder().getChildFile(".config");
    const auto roms = config.getChildFile("Karvo/ROMs");
    ASSERT_TRUE(roms.createDirectory());
    juce::MemoryBlock content(2048, false);
    juce::Random(1).fillBitsRandomly(content.getData(), content.getSize());
    const auto zip = karvo::test::hostile::slowInflateZip(content);
    ASSERT_TRUE(roms.getChildFile("tr808.zip").replaceWithData(zip.getData(), zip.getSize()));
    ASSERT_TRUE(config.getChildFile("Karvo/Karvo.settings").replaceWithText(karvo::test::hostile::doctypeSettings("/dev/zero")));
    ASSERT_TRUE(config.getChildFile("kestrum.settings").replaceWithText(karvo::test::hostile::deeplyNestedSettings(50000)));

    const auto run = runAndCloseStandalone(home);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(config.getChildFile("Karvo/Karvo.settings.unreadable").existsAsFile());
    EXPECT_TRUE(config.getChildFile("kestrum.settings.unreadable").existsAsFile());
    EXPECT_NE(run.err.find("Karvo.settings has a document type declaration"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("kestrum.settings is nested too deeply"), std::string::npos) << run.err;
    // Defaults were used, and the state was saved into a fresh file at the close.
    EXPECT_EQ(savedHostState(home).getProperty("machine").toString(), "vo808");
}

TEST(Standalone, ATerminationSignalQuitsAsTheCloseButtonDoes)
{
    TemporaryHome home;
    const auto run = runAndCloseStandalone(home, true);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(savedHostState(home).getProperty("machine").toString(), "vo808") << "the state is saved";
}

} // namespace kestrum_test
