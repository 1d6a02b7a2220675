#pragma once

// The TR-808's own editor: one HardwareView, scaled as a whole to the width the
// host window gives (the 1220 : 772 aspect kept, half to double the logical size),
// with the scale remembered as "scale" in the machine's parameter state so that the
// next editor opens at the same size (in a plug-in, never below the size whose
// labels can be read: openingEditorScale). In the standalone program it also runs
// the snapshot mode (SnapshotMode.h).

#include "machine/VO808Processor.h"
#include "view/editor/HardwareView.h"
#include "view/editor/SnapshotMode.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

class VO808Editor : public juce::AudioProcessorEditor
{
public:
    explicit VO808Editor(VO808Processor& processor);
    ~VO808Editor() override;

    // Scales the view to the editor's width and stores the scale.
    void resized() override;

    // The aspect ratio the editor keeps.
    static constexpr double aspectRatio = 1220.0 / 772.0;

    // The panel view the editor shows.
    vo808::HardwareView& view() noexcept { return panelView; }

private:
    VO808Processor& processor;
    vo808::HardwareView panelView;

    class PendingSnapshot;

    // In the standalone program, with "--snapshot": sizes the editor by "--scale",
    // presses START/STOP for "--run", and writes the picture 2.5 s later.
    void runSnapshotIfAsked();

    std::unique_ptr<PendingSnapshot> pendingSnapshot;

    JUCE_DECLARE_NON_COPYABLE(VO808Editor)
};

// The editor factory of the machine's driver record: a VO808Editor for a VO808Processor,
// null for another processor.
juce::AudioProcessorEditor* makeVO808Editor(juce::AudioProcessor& processor);
