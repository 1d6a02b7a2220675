// The view's timer against a real processor: the snapshot copy, the SERVICE view's
// scope and board picture, the set-up's clap, and what closing the editor releases.
#include "tests/support/MachineEditorTestSupport.h"

#include "view/panel/PanelModel.h"
#include "machine/VO808ProcessorInsides.h"
#include "view/editor/HardwareViewInsides.h"

#include <atomic>
#include <thread>

namespace testkit {
using namespace vo808;
namespace {

class ViewTimer : public ProcessorWithEditor
{
protected:
    ViewTimer() { processor->prepareToPlay(48000.0, 64); }

    void render(double seconds)
    {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        for (int done = 0; done < seconds * 48000.0; done += 64)
            processor->processBlock(buffer, midi);
    }
};

TEST_F(ViewTimer, FollowsTheMachinesSnapshot)
{
    processor->setPower(false);
    render(0.01);
    EXPECT_TRUE(HardwareViewInsides::snapshot(view).power);
    view.timerCallback();
    EXPECT_FALSE(HardwareViewInsides::snapshot(view).power);
}

TEST_F(ViewTimer, AProbeOnTp2ReadsTheIntClocksPeriod)
{
    view.showService(true);
    HardwareViewInsides::scope(view).timeBaseIndex = 2;
    processor->setProbe(0, "tp2");
    render(0.75); // more than the 0.7 s and two windows the scope copies
    view.timerCallback();
    const double rate = VO808ProcessorInsides::voiceEngine(*processor).internalRate();
    EXPECT_NEAR(HardwareViewInsides::scope(view).reading,
                VO808ProcessorInsides::machineCore(*processor).intClockPeriod * 1000.0, 1000.0 / rate);
    EXPECT_NEAR(HardwareViewInsides::scope(view).reading, 1.9, 1000.0 / rate) << "the INT clock's nominal period";
    EXPECT_EQ(HardwareViewInsides::scope(view).traceMax.size(), 264u);
    EXPECT_GT(HardwareViewInsides::scope(view).shownPeakToPeak, 4.0f);

    // Outside the SERVICE view the scope is left alone.
    view.showService(false);
    HardwareViewInsides::scope(view).reading = 0.0;
    view.timerCallback();
    EXPECT_EQ(HardwareViewInsides::scope(view).reading, 0.0);
}

TEST_F(ViewTimer, ANewSerialNumberDropsTheBoardPictureWithinOneTick)
{
    using Picture = HardwareViewInsides::Picture;
    const auto paintOnce = [this] {
        juce::Image image(juce::Image::RGB, HardwareView::viewWidth, HardwareView::viewHeight, true);
        juce::Graphics g(image);
        view.paint(g);
    };
    // The boards at zoom 1 and, once still, the sharp boards at zoom 2.
    view.showService(true);
    view.timerCallback();
    EXPECT_EQ(HardwareViewInsides::picture(view, Picture::Boards).serial, processor->copyUnit().serial);
    HardwareViewInsides::showBoardsAt(view, 2.0f, {});
    fake.now += 1000;
    paintOnce();
    ASSERT_TRUE(HardwareViewInsides::picture(view, Picture::Boards).image.isValid());
    ASSERT_EQ(HardwareViewInsides::picture(view, Picture::ZoomedBoards).zoom, 2.0f);
    view.timerCallback();
    EXPECT_TRUE(HardwareViewInsides::picture(view, Picture::Boards).image.isValid())
        << "the same serial number keeps the picture";
    EXPECT_EQ(HardwareViewInsides::picture(view, Picture::ZoomedBoards).zoom, 2.0f);

    processor->changeUnit(300, processor->copyUnit().portion, false);
    view.timerCallback();
    EXPECT_EQ(HardwareViewInsides::picture(view, Picture::Boards).serial, 300);
    EXPECT_TRUE(HardwareViewInsides::picture(view, Picture::Boards).image.isNull());
    EXPECT_EQ(HardwareViewInsides::picture(view, Picture::ZoomedBoards).zoom, 0.0f);
}

TEST_F(ViewTimer, TheCpOffsetSetUpQueuesAClapEvery600Milliseconds)
{
    view.showService(true);
    HardwareViewInsides::scope(view).playClap = true;
    HardwareViewInsides::scope(view).lastClapMs = fake.now;
    const auto notes = [this] { return VO808ProcessorInsides::queuedNotes(*processor); };
    fake.now += 599;
    view.timerCallback();
    EXPECT_TRUE(notes().empty());
    fake.now += 1;
    view.timerCallback();
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0].note, 39);
    EXPECT_EQ(notes()[0].velocity, 50);
    view.timerCallback();
    EXPECT_EQ(notes().size(), 1u);
}

TEST_F(ViewTimer, ClosingTheEditorReleasesHeldKeysAndSwitchesTheProbesOff)
{
    const int step1 = keyElement("step1");
    const int step2 = keyElement("step2");
    EXPECT_TRUE(view.panelKeys().mousePress(step1, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), true));
    view.panelKeys().press('w', step2);
    processor->setProbe(0, "tp2");
    processor->setProbe(1, "jack.bd");
    render(0.01);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[0], 1);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[1], 1);

    editor.reset();
    render(0.01);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[0], 0);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).stepKeys[1], 0);
    juce::String first, second;
    processor->scopeCapture().copyNames(first, second);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(second.isEmpty());
}

// The view's own timer runs on the message thread while another thread renders
// with probes set, keys and the set-up's clap going: run under ThreadSanitizer,
// this shows the exchanges free of races.
TEST_F(ViewTimer, RunsAgainstAProcessorRenderingOnAnotherThread)
{
    view.showService(true);
    HardwareViewInsides::scope(view).playClap = true;
    processor->setProbe(1, "jack.bd");
    std::atomic<bool> stop{false};
    std::thread audio([this, &stop] {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        while (!stop.load())
            processor->processBlock(buffer, midi);
    });
    const int step1 = keyElement("step1");
    for (int round = 0; round < 6; ++round)
    {
        view.panelKeys().press('1', step1);
        // The hand clap's trigger on its own node, then the INT clock on its rise.
        processor->setProbe(0, round % 2 == 0 ? "cp.o19" : "tp2");
        HardwareViewInsides::scope(view).trigger = round % 2 == 0 ? 6 : -2;
        fake.now += 700;
        pump(80); // the 33 ms timer ticks meanwhile
        view.panelKeys().releaseUnlatched();
    }
    EXPECT_TRUE(pumpUntil([this] { return !HardwareViewInsides::scope(view).traceMax.empty(); }));
    stop.store(true);
    audio.join();
}

} // namespace
} // namespace testkit
