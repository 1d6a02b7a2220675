// What some hosts do on a thread of their own while the editor paints: prepare
// the machine at another rate, or load a state of another unit (serial number,
// portion). The views read the unit from what the processor publishes, never from
// the fields a build writes, so the paints during the change share nothing with it
// unguarded (a ThreadSanitizer build reports any field they do), and the first
// tick and paint after it show the new unit as an editor opened on it shows it.
#include "tests/support/MachineEditorTestSupport.h"
#include "machine/VO808ProcessorInsides.h"
#include "view/editor/HardwareViewInsides.h"

#include <atomic>
#include <thread>

namespace testkit {
using namespace vo808;
namespace {

// The processor's state with the unit's serial number and portion replaced.
juce::MemoryBlock stateOfUnit(VO808Processor& processor, int serial, bool portion)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_NE(xml, nullptr);
    if (xml == nullptr)
        return {};
    xml->setAttribute("serial", serial);
    xml->setAttribute("portion", portion ? "changed" : "drawn");
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    return changed;
}

struct HostCall
{
    const char* name;
    double rate;  // the rate it prepares at; 0: none
    int serial;   // the unit of the state it loads; 0: none
    bool portion; // true: the portion-changed boxes apply
    double internalRate;

    void operator()(VO808Processor& processor, const juce::MemoryBlock& state) const
    {
        if (rate > 0.0)
            processor.prepareToPlay(rate, 512);
        if (serial > 0)
            processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
};

// The SERVICE view with the W.N. LEVEL set-up on, so that everything of the unit
// is drawn: the boards (serial number), the CIRCUIT rows (serial number, portion),
// the TRIMMERS rows and the procedure (unit trims, clock parts, noise scale), and
// the scope (internal rate).
void showNoiseSetUp(HardwareView& view)
{
    view.showService(true);
    view.applySetUp(3);
}

// One tick of the view's timer, then a paint.
juce::Image tickAndPaint(HardwareView& view)
{
    view.timerCallback();
    return paintedAt(view, 1.0f);
}

class HostThread : public ProcessorWithEditor, public ::testing::WithParamInterface<HostCall>
{
protected:
    const HostCall& call = GetParam();
    const juce::MemoryBlock state = stateOfUnit(*processor, call.serial, call.portion);
    const int serial = call.serial > 0 ? call.serial : processor->copyUnit().serial;
    const bool portion = call.serial > 0 ? call.portion : processor->copyUnit().portion;
};

TEST_P(HostThread, PaintsMeanwhileAndTheFirstAfterShowTheNewUnit)
{
    showNoiseSetUp(view);
    tickAndPaint(view);

    std::atomic<bool> done{false};
    std::thread host([&] {
        call(*processor, state);
        done.store(true);
    });
    int paints = 0;
    do
    {
        tickAndPaint(view);
        ++paints;
    } while (!done.load());
    host.join();
    EXPECT_GE(paints, 1);

    // One tick and paint later the view shows the new unit, as an editor opened on
    // a machine that had the same call before shows it.
    const juce::Image after = tickAndPaint(view);
    EXPECT_EQ(HardwareViewInsides::picture(view, HardwareViewInsides::Picture::Boards).serial, serial);
    auto reference = makeProcessor();
    call(*reference, state);
    auto referenceEditor = openEditor(*reference);
    showNoiseSetUp(referenceEditor->view());
    const juce::Image expected = tickAndPaint(referenceEditor->view());
    ASSERT_EQ(after.getBounds(), expected.getBounds());
    EXPECT_EQ(changedPixels(after, expected).size(), 0u);
}

TEST_P(HostThread, PublishesTheUnitItBuilt)
{
    call(*processor, state);
    const UnitSnapshot unit = processor->copyUnit();
    EXPECT_EQ(unit.serial, serial);
    EXPECT_EQ(unit.portion, portion);
    EXPECT_EQ(processor->copyUnit().serial, serial);
    EXPECT_EQ(processor->copyUnit().portion, portion);
    EXPECT_EQ(unit.internalRate, call.internalRate);
    EXPECT_EQ(unit.internalRate, VO808ProcessorInsides::voiceEngine(*processor).internalRate());
    EXPECT_EQ(unit.noiseRms, VO808ProcessorInsides::voiceEngine(*processor).noiseRms());
    EXPECT_GT(unit.noiseRms, 0.0);
    EXPECT_EQ(unit.clockParts.intC2, processor->copyUnit().clockParts.intC2);
    EXPECT_EQ(unit.clockParts.earlyNoise, processor->copyUnit().clockParts.earlyNoise);
    EXPECT_EQ(unit.unitTrims.positions, processor->copyUnit().unitTrims.positions);
    EXPECT_EQ(unit.unitTrims.quantities, processor->copyUnit().unitTrims.quantities);
}

// 44.1 and 48 kHz run the voices at twice the rate, 96 and 192 kHz at the rate
// itself. The states' units are an early one (serial 299: the early INT clock and
// cowbell parts, the first noise generator) and a late one with the schematic's drawn
// portion.
const HostCall hostCalls[] = {
    {"PrepareAt44100", 44100.0, 0, true, 88200.0},
    {"PrepareAt48000", 48000.0, 0, true, 96000.0},
    {"PrepareAt96000", 96000.0, 0, true, 96000.0},
    {"PrepareAt192000", 192000.0, 0, true, 192000.0},
    {"StateOfAnEarlyUnit", 0.0, 299, true, 96000.0},
    {"StateWithTheDrawnPortion", 0.0, 103852, false, 96000.0},
    {"PrepareAt44100ThenStateOfAnEarlyUnit", 44100.0, 299, false, 88200.0},
};

INSTANTIATE_TEST_SUITE_P(Calls, HostThread, ::testing::ValuesIn(hostCalls),
                         [](const ::testing::TestParamInfo<HostCall>& info) { return info.param.name; });

} // namespace
} // namespace testkit
