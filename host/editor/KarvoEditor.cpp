#include "host/editor/KarvoEditor.h"

#include "host/KarvoProcessor.h"
#include "host/Settings.h"

namespace karvo
{

KarvoEditor::KarvoEditor(KarvoProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit), processor(processorToEdit)
{
}

KarvoEditor::~KarvoEditor()
{
    whatsNew.reset();
    romPrompt.reset();
}

void KarvoEditor::showWhatsNew()
{
    auto release = updates::pendingRelease();
    if (release.version.isEmpty() || romPrompt != nullptr || whatsNew != nullptr)
        return;

    const juce::Component::SafePointer<KarvoEditor> self(this);
    auto overlay = std::make_unique<WhatsNew>(release, [self] { dismissOverlay(self, Overlay::whatsNew); });

    const auto record = release.version + " " + juce::String(updates::wallClockNow());
    changeSettings([&record](juce::PropertiesFile& settings) { settings.setValue(updates::poppedUpKey, record); });

    whatsNew = std::move(overlay);
    addAndMakeVisible(*whatsNew);
    resized();
}

void KarvoEditor::showRomPrompt()
{
    romPrompt.reset();
    const auto* info = processor.machineInfo;
    if (processor.machine == nullptr || info == nullptr || processor.missingRoms.empty() || romPromptAnswered(*info))
        return;

    const juce::Component::SafePointer<KarvoEditor> self(this);
    romPrompt = std::make_unique<RomPrompt>(
        processor,
        [self](const juce::String& text) {
            if (auto* editor = self.getComponent())
                editor->postNotice(text);
        },
        [self] { dismissOverlay(self, Overlay::romPrompt); });
    addAndMakeVisible(*romPrompt);
    resized();
}

void KarvoEditor::postNotice(const juce::String& text)
{
    notice = text;
    noticeUntil = updates::wallClockNow() + noticeLifetimeMs;
}

void KarvoEditor::resized()
{
    for (auto* overlay : { static_cast<juce::Component*>(romPrompt.get()), static_cast<juce::Component*>(whatsNew.get()) })
        if (overlay != nullptr)
            overlay->setBounds(getLocalBounds());
}

void dismissOverlay(juce::Component::SafePointer<KarvoEditor> editor, Overlay which)
{
    juce::MessageManager::callAsync([editor, which] {
        if (auto* target = editor.getComponent())
        {
            if (which == Overlay::romPrompt)
                target->romPrompt.reset();
            else
                target->whatsNew.reset();
        }
    });
}

} // namespace karvo
