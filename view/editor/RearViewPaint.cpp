// The REAR view's paint: the cached rear panel, the cables of the plugged MULTI OUT
// jacks and the master output, the ring of the jack under the pointer, and the jack
// information box.
#include "view/editor/HardwareView.h"

#include "view/panel/ViewGeometry.h"
#include "view/service/RearPanel.h"
#include "view/service/RearView.h"

#include <array>
#include <cmath>

namespace vo808 {

bool HardwareView::voiceBusOn(int voice) const
{
    const auto* bus = processor.getBus(false, voice + 1);
    return voice >= 0 && bus != nullptr && bus->getCurrentLayout().size() > 0;
}

void HardwareView::paintRear(juce::Graphics& g)
{
    // The rear panel is rendered once per physical pixel scale and then only blitted.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (rearPicture.image.isNull() || std::abs(scale - rearPicture.scale) > 0.01f)
    {
        rearPicture.scale = scale;
        rearPicture.image = renderRearPicture(scale);
        ++rearPicture.renders;
    }
    g.drawImage(rearPicture.image, {0.0f, 0.0f, static_cast<float>(viewWidth), static_cast<float>(panelHeight)},
                juce::RectanglePlacement::stretchToFit);

    // As the processor routes them: a voice whose bus is off is silenced by its
    // cable in a plug-in host, and stays in the main mix in the standalone program.
    const VoiceOutput withoutBus = processor.voiceOutputsAvailable() ? VoiceOutput::OffInHost : VoiceOutput::MainMix;
    std::array<bool, multiOutJacks> plugged{};
    std::array<VoiceOutput, multiOutJacks> outputs{};
    for (int j = 0; j < multiOutJacks; ++j)
    {
        plugged[static_cast<size_t>(j)] = processor.cablePlugged(j);
        outputs[static_cast<size_t>(j)] = voiceBusOn(j) ? VoiceOutput::OwnBus : withoutBus;
    }
    const auto runs = layOutCables(rearPanel(), plugged);

    {
        const juce::Graphics::ScopedSaveState rearMillimetres(g);
        g.addTransform(juce::AffineTransform::scale(panelPixelsPerMm));
        if (hover.kind == HitKind::Jack)
            drawJackRing(g, jackPosition(hover.index));
        drawCables(g, runs, outputs);
    }

    const int jack = hover.kind == HitKind::Jack ? hover.index : -1;
    const bool voice = jack >= 0 && jack < multiOutJacks;
    drawJackInfo(g, jackInfo(jack, voice && plugged[static_cast<size_t>(jack)],
                             voice ? outputs[static_cast<size_t>(jack)] : withoutBus));

    drawBar(g);
    if (shown.help)
        drawHelp(g);
}

} // namespace vo808
