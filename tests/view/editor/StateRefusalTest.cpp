// The TR-808 in the machine host, loaded as the State popover and a plug-in host
// load it: a state whose machine part is damaged, or of a model the TR-808 does
// not have, is refused with the machine's reason. Through the State popover the
// running machine keeps what it holds; a session state the host restores is kept
// as it came, and saved back so, until a machine is picked. Its own state still
// loads.
#include "tests/support/KarvoStateBytes.h"
#include "tests/support/ProcessorTestSupport.h"
#include "tests/support/TemporaryHome.h"
#include "host/KarvoProcessor.h"
#include "host/editor/MachinePicker.h"
#include "host/editor/StatePopover.h"
#include "machine/VO808Processor.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace testkit {
using namespace vo808;
namespace {

juce::MemoryBlock hostStateOf(const juce::MemoryBlock& machinePart)
{
    return karvoStateBytes("vo808", machinePart);
}

juce::MemoryBlock stateOf(juce::AudioProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    return bytes;
}

TEST(StateRefusal, DamagedPartsAndOtherModelsAreRefusedThroughTheFileAndTheHostState)
{
    testkit::TemporaryHome home;
    karvo::KarvoProcessor host;
    auto* machine = dynamic_cast<VO808Processor*>(host.machine.get());
    ASSERT_NE(machine, nullptr);

    // A part that would change the pattern memory and a knob.
    juce::MemoryBlock good;
    {
        auto source = makeProcessor();
        VO808ProcessorInsides::changeMachineCore(*source, [](vo808::Machine& machine) { machine.ram[40] = 9; });
        source->parameter("bd_tone")->setValueNotifyingHost(0.2f);
        good = stateOf(*source);
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary(good.getData(), static_cast<int>(good.getSize()));
    ASSERT_NE(xml, nullptr);
    const auto changed = [&](const char* attribute, const char* value) {
        juce::XmlElement copy(*xml);
        copy.setAttribute(attribute, value);
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary(copy, bytes);
        return bytes;
    };
    const auto withByte = [&](std::size_t at, std::uint8_t (*change)(std::uint8_t)) {
        juce::MemoryBlock bytes = good;
        auto* data = static_cast<std::uint8_t*>(bytes.getData());
        data[at] = change(data[at]);
        return bytes;
    };
    const std::string text(static_cast<const char*>(good.getData()), good.getSize());
    juce::MemoryBlock noise(good.getSize());
    juce::Random(50).fillBitsRandomly(noise.getData(), noise.getSize());

    const std::pair<const char*, juce::MemoryBlock> parts[] = {
        {"random bytes", noise},
        {"the magic flipped", withByte(0, [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 1); })},
        {"the length changed", withByte(5, [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 1); })},
        {"a bracket flipped",
         withByte(text.find("<PARAM"), [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x20); })},
        {"a quote flipped", withByte(text.find('"', text.find("<VO808")),
                                     [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 1); })},
        {"pattern memory damaged",
         withByte(text.find("machine=\"") + 100, [](std::uint8_t) { return static_cast<std::uint8_t>('*'); })},
        {"model 99", changed("model", "99")},
    };

    const auto file = home.folder().getChildFile("mine.state");
    const juce::MemoryBlock before = stateOf(host);
    for (const auto& [what, part] : parts)
    {
        SCOPED_TRACE(what);
        const auto bytes = hostStateOf(part);
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto message = karvo::stateFile::load(host, file);
        EXPECT_TRUE(message.startsWith("mine.state: the Roland TR-808's part")
                    || message.startsWith("mine.state: the Roland TR-808's pattern memory"))
            << message;
        EXPECT_TRUE(message.endsWith(", so the state is not loaded and the current one is kept.")) << message;
        EXPECT_EQ(host.machine.get(), machine);
        EXPECT_EQ(stateOf(host), before);

        // The session's state is kept as it came, in place of the machine.
        karvo::KarvoProcessor session;
        ::testing::internal::CaptureStderr();
        session.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        const auto said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("kestrum: the Roland TR-808's"), std::string::npos) << said;
        EXPECT_EQ(session.machine, nullptr);
        EXPECT_EQ(stateOf(session), bytes);
    }
    {
        const auto bytes = hostStateOf(changed("model", "99"));
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        EXPECT_EQ(karvo::stateFile::load(host, file),
                  "mine.state: the Roland TR-808's part of the state is of model 99, which this Roland TR-808 "
                  "doesn't have (it reads model 1 only), so the state is not loaded and the current one is kept.");
    }

    // The part as the TR-808 saved it loads, through both ways.
    const auto bytes = hostStateOf(good);
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    EXPECT_EQ(karvo::stateFile::load(host, file), "");
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*machine).ram[40], 9);
    VO808ProcessorInsides::changeMachineCore(*machine, [](vo808::Machine& core) { core.ram[40] = 0; });
    host.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*machine).ram[40], 9);
}

// A session's state that the host refuses (a newer format, a TR-808 part of a
// newer model, a knob of "0.7x") is saved back byte for byte, however often, and
// the picker says why in the words of the State popover, until a machine is
// picked; then the machine's own state is saved.
TEST(StateRefusal, ARefusedSessionStateIsSavedBackAsItCameUntilAMachineIsPicked)
{
    testkit::TemporaryHome home;
    const auto file = home.folder().getChildFile("session.state");
    for (const auto& refused : refusedStates())
    {
        SCOPED_TRACE(refused.what);
        karvo::KarvoProcessor host;
        ::testing::internal::CaptureStderr();
        host.setStateInformation(refused.bytes.getData(), static_cast<int>(refused.bytes.getSize()));
        const auto said = juce::String(::testing::internal::GetCapturedStderr());
        EXPECT_TRUE(said.startsWith("kestrum: ") && said.contains(refused.reason)) << said;
        EXPECT_TRUE(said.contains("it is kept as it came until another machine is picked")) << said;
        EXPECT_EQ(said.indexOf("\n"), said.length() - 1) << "one line";

        EXPECT_EQ(stateOf(host), refused.bytes);
        EXPECT_EQ(stateOf(host), refused.bytes) << "the second save too";

        // The reason is the State popover's, which refuses the same bytes as a file.
        ASSERT_TRUE(file.replaceWithData(refused.bytes.getData(), refused.bytes.getSize()));
        karvo::KarvoProcessor other;
        const auto popoverLine = karvo::stateFile::load(other, file);
        EXPECT_EQ(popoverLine,
                  "session.state: " + host.refusalReason + ", so the state is not loaded and the current one is kept.");
        EXPECT_TRUE(host.refusalReason.contains(refused.reason)) << host.refusalReason;
        {
            karvo::KarvoEditor::Picker picker(host, [] {});
            EXPECT_EQ(picker.message, "This session's state isn't loaded: " + host.refusalReason
                                          + ". It is kept as it came until you pick a machine.");
        }

        // The user picks the TR-808: a new instance runs, and its state is saved.
        host.switchMachine("vo808");
        ASSERT_NE(host.machine, nullptr);
        const auto saved = juce::ValueTree::readFromData(stateOf(host).getData(), stateOf(host).getSize());
        EXPECT_EQ(static_cast<int>(saved.getProperty("version")), 1);
        EXPECT_EQ(saved.getProperty("machine").toString(), "vo808");
        EXPECT_TRUE(host.refusalReason.isEmpty());
    }
}

} // namespace
} // namespace testkit
