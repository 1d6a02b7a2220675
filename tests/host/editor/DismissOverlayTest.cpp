#include "host/KarvoProcessor.h"
#include "host/editor/KarvoEditor.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

namespace karvo {
namespace {

// An editor on a host processor that runs no machine, with both overlays open.
struct EditorWithOverlays
{
    EditorWithOverlays()
    {
        editor->romPrompt = std::make_unique<RomPrompt>(processor, nullptr, nullptr);
        editor->whatsNew = std::make_unique<WhatsNew>(updates::Release{"0.2.0", {}, {}}, [] {});
        editor->addAndMakeVisible(*editor->romPrompt);
        editor->addAndMakeVisible(*editor->whatsNew);
    }

    const std::vector<MachineInfo> noMachines;
    KarvoProcessor processor{noMachines};
    std::unique_ptr<KarvoEditor> editor = std::make_unique<KarvoEditor>(processor);
};

TEST(DismissOverlay, RemovesOnlyThatOverlayOnceTheCurrentEventIsHandled)
{
    for (const auto which : {Overlay::RomPrompt, Overlay::WhatsNew})
    {
        EditorWithOverlays setup;
        auto& editor = *setup.editor;
        dismissOverlay(&editor, which);
        EXPECT_NE(editor.romPrompt, nullptr); // nothing happens inside the handler that asked
        EXPECT_NE(editor.whatsNew, nullptr);

        testkit::deliverPostedMessages();
        EXPECT_EQ(editor.romPrompt == nullptr, which == Overlay::RomPrompt);
        EXPECT_EQ(editor.whatsNew == nullptr, which == Overlay::WhatsNew);
        EXPECT_EQ(editor.getNumChildComponents(), 2); // the picker and the other overlay
    }
}

TEST(DismissOverlay, DoesNothingForAnEditorDeletedMeanwhile)
{
    EditorWithOverlays setup;
    dismissOverlay(setup.editor.get(), Overlay::RomPrompt);
    setup.editor.reset();

    // A new editor, quite possibly where the old one was in memory, is not the
    // target of the old request; under the sanitizers any touch of the deleted
    // editor fails here too.
    setup.editor = std::make_unique<KarvoEditor>(setup.processor);
    setup.editor->romPrompt = std::make_unique<RomPrompt>(setup.processor, nullptr, nullptr);
    testkit::deliverPostedMessages();
    EXPECT_NE(setup.editor->romPrompt, nullptr);
}

} // namespace
} // namespace karvo
