#include "view/editor/VO808Editor.h"

#include "view/panel/ViewPlatform.h"

namespace {

// The property of the machine's parameter state that remembers the editor's size.
const juce::Identifier scaleProperty{"scale"};

// How long after the editor opened the snapshot is taken, on the platform's clock.
constexpr std::uint32_t snapshotDelayMs = 2500;
// How often the clock is looked at meanwhile.
constexpr int snapshotPollMs = 20;

} // namespace

// The snapshot waiting for its time. It belongs to the editor, so an editor
// closed before then takes it with it: nothing is written and the program runs on.
class VO808Editor::PendingSnapshot : private juce::Timer
{
public:
    PendingSnapshot(VO808Editor& ownerEditor, const juce::String& outputPath)
        : owner(ownerEditor), output(outputPath), startMs(vo808::viewPlatform().milliseconds())
    {
        startTimer(snapshotPollMs);
    }

private:
    void timerCallback() override
    {
        auto& platform = vo808::viewPlatform();
        if (platform.milliseconds() - startMs < snapshotDelayMs)
            return;
        stopTimer();
        // The editor drawn at twice its size: a scale of 1 gives 2440 x 1544 pixels.
        const auto picture = owner.createComponentSnapshot(owner.getLocalBounds(), true, 2.0f);
        const auto written = vo808::writeSnapshotPng(picture, output);
        if (written.failed())
            platform.errorLine("kestrum: " + written.getErrorMessage());
        platform.endProgram(written.wasOk() ? 0 : 1);
    }

    VO808Editor& owner;
    const juce::String output;
    const std::uint32_t startMs;
};

VO808Editor::VO808Editor(VO808Processor& p) : juce::AudioProcessorEditor(p), processor(p), panelView(p)
{
    // The program opens at the size it was left at; a plug-in at least at a size
    // whose panel can be read, whatever scale its state carries.
    const auto& platform = vo808::viewPlatform();
    const bool inProgram = platform.isStandaloneApp && platform.isStandaloneApp();
    const double scale = vo808::openingEditorScale(processor.savedProperty(scaleProperty), inProgram);
    addAndMakeVisible(panelView);
    setResizable(true, true);
    setResizeLimits(
        juce::roundToInt(1220 * vo808::smallestEditorScale), juce::roundToInt(772 * vo808::smallestEditorScale),
        juce::roundToInt(1220 * vo808::largestEditorScale), juce::roundToInt(772 * vo808::largestEditorScale));
    getConstrainer()->setFixedAspectRatio(aspectRatio);
    setSize(juce::roundToInt(1220 * scale), juce::roundToInt(772 * scale));
    // Only a component on the screen can take the focus (a host shows the editor later).
    if (panelView.isShowing())
        panelView.grabKeyboardFocus();
    runSnapshotIfAsked();
}

// The pending snapshot goes first, then the view (which lets go of the keys it holds
// and switches the probes off), then the base editor.
VO808Editor::~VO808Editor() = default;

void VO808Editor::resized()
{
    const int w = getWidth();
    if (w <= 0)
        return;
    panelView.setBounds(0, 0, vo808::HardwareView::viewWidth, vo808::HardwareView::viewHeight);
    const float s = static_cast<float>(w) / static_cast<float>(vo808::HardwareView::viewWidth);
    panelView.setTransform(juce::AffineTransform::scale(s));
    processor.setSavedProperty(scaleProperty, static_cast<double>(s));
}

void VO808Editor::runSnapshotIfAsked()
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    auto& platform = vo808::viewPlatform();
    const auto options = vo808::parseSnapshotOptions(platform.commandLine(), juce::File::getCurrentWorkingDirectory());
    if (options.badOption.isNotEmpty())
    {
        platform.errorLine(options.badOption);
        platform.endProgram(2);
        return;
    }
    if (!options.asked)
        return;
    for (const auto& line : options.problems)
        platform.errorLine(line);

    setSize(juce::roundToInt(1220 * options.scale), juce::roundToInt(772 * options.scale));
    if (options.run)
    {
        processor.pressKey(vo808::PanelKeyEvent::startStopKeyCode, true);
        processor.pressKey(vo808::PanelKeyEvent::startStopKeyCode, false);
        // Without the CPU ROM the key reaches no sequencer: the picture will show
        // the machine at rest, and whoever asked for a running one should know why.
        if (!processor.hasRom())
            platform.errorLine("kestrum: --run starts nothing in voice mode (no CPU ROM, so no sequencer); the "
                               "picture shows the machine at rest");
    }
    pendingSnapshot = std::make_unique<PendingSnapshot>(*this, options.output);
}

juce::AudioProcessorEditor* makeVO808Editor(juce::AudioProcessor& processor)
{
    auto* machine = dynamic_cast<VO808Processor*>(&processor);
    return machine != nullptr ? new VO808Editor(*machine) : nullptr;
}
