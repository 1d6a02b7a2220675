#include "host/editor/KarvoEditor.h"

#include "host/KarvoProcessor.h"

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
