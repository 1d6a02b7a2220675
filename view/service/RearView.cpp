/*
 * Hangs a cable with a labelled tag from each plugged output jack and from the main output, and
 * words the help shown for a jack. layOutCables turns the plugged flags into runs ordered from
 * left to right, and drawCables paints those runs, asking cableTag for each label and colour.
 * jackInfo chooses the text that drawJackInfo puts in its box. Cables and rings are in rear
 * millimetres, but the info box uses pixels of the view, so the two need different transforms.
 * Nothing is remembered between calls.
 */
#include "view/service/RearView.h"

#include "view/panel/PanelModel.h"
#include "view/panel/ViewFonts.h"
#include "view/panel/ViewStyle.h"
#include "view/service/RearPanel.h"

#include <algorithm>

namespace vo808 {

// Indexed by jack number, so the order must stay that of the MULTI OUT jacks. Short names go on
// the tags and into the output names, long names into the info titles.
const std::array<MultiOutName, multiOutJacks> multiOutNames{{
    {"BD", "BASS DRUM"},
    {"SD", "SNARE DRUM"},
    {"LT/LC", "LOW TOM / CONGA"},
    {"MT/MC", "MID TOM / CONGA"},
    {"HT/HC", "HI TOM / CONGA"},
    {"RS/CL", "RIM SHOT / CLAVES"},
    {"CP/MA", "HAND CLAP / MARACAS"},
    {"CB", "COW BELL"},
    {"CY", "CYMBAL"},
    {"OH", "OPEN HIHAT"},
    {"CH", "CLOSED HIHAT"},
}};

namespace {

// Cable layout, rear millimetres.
constexpr float laneSpacing = 24.0f;    // between neighbouring hanging cables
// A tag reaches 23 to each side of its cable, so the furthest one ends at 505 of 508.
constexpr float rightmostLane = 482.0f; // no tag further right, inside the frame
// Tags are 46 wide but lanes can be 24 apart, so neighbours would overlap in one row. The 13 mm
// drop clears the 11 mm tag height, and cables two lanes apart share a row with 48 - 46 = 2 mm
// between tags.
constexpr float voiceTagRow = 46.0f;    // below the tag top; odd cables 13 mm lower
constexpr float secondTagRow = 13.0f;
constexpr float masterTagRow = 32.0f;
constexpr float masterHang = 24.0f; // the master cable hangs this far left

const juce::Colour masterAccent{0xff7aa2f7};
const juce::Colour offAccent{0xff9aa4b1};
const juce::Colour tagFill{0xff1b1d21};

// Both control points lie straight below the plug and straight above the end, so the cable leaves
// and arrives vertically and takes up any sideways offset in between.
juce::Path cablePath(const CableRun& run)
{
    const auto p = run.plug;
    const auto e = run.end;
    juce::Path path;
    path.startNewSubPath(p.x, p.y + 2.0f);
    path.cubicTo(p.x, p.y + 48.0f, e.x, e.y - 30.0f, e.x, e.y);
    return path;
}

void fillDisc(juce::Graphics& g, juce::Point<float> centre, float diameter, juce::Colour colour)
{
    g.setColour(colour);
    g.fillEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(centre));
}

// `end` is the middle of the tag's top edge, where the cable arrives.
void drawTag(juce::Graphics& g, juce::Point<float> end, const CableTag& tag)
{
    const juce::Rectangle<float> box{end.x - 23.0f, end.y, 46.0f, 11.0f};
    g.setColour(tagFill);
    g.fillRoundedRectangle(box, 2.4f);

    juce::Path outline;
    // Inset by 0.3, half the 0.6 stroke, so that the line's outer side is flush with the filled
    // box.
    outline.addRoundedRectangle(end.x - 22.7f, end.y + 0.3f, 45.4f, 10.4f, 2.4f);
    g.setColour(tag.accent);
    if (tag.dashed)
    {
        const float dashes[]{1.6f, 1.0f};
        juce::Path dashed;
        // createDashedStroke yields the dashes as closed shapes, which is why they are filled and
        // not stroked.
        juce::PathStrokeType(0.6f).createDashedStroke(dashed, outline, dashes, 2);
        g.fillPath(dashed);
    }
    else
    {
        g.strokePath(outline, juce::PathStrokeType(0.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The text takes the accent colour that is still set from the outline.
    g.setFont(viewFont(4.0f, 0));
    g.drawText(tag.text, box, juce::Justification::centred, true);
}

} // namespace

// The lower edge of the lip under the face. With a face of 100 and a lip of 20 it is 56 + 120 =
// 176, and the tag rows are measured from there.
float cableTagTop(const juce::var& rearPanel)
{
    const auto& layout = rearPanel["layout"];
    return rearFaceTop + jsonNumber(layout["face_h"], 0.0f) + jsonNumber(layout["lip_h"], 0.0f);
}

std::vector<CableRun> layOutCables(const juce::var& rearPanel, std::span<const bool> plugged)
{
    std::array<int, multiOutJacks> order{};
    size_t count = 0;
    // Flags beyond the voices are ignored, and a shorter span simply leaves the remaining jacks
    // unplugged.
    for (int jack = 0; jack < multiOutJacks && jack < static_cast<int>(plugged.size()); ++jack)
        if (plugged[static_cast<size_t>(jack)])
            order[count++] = jack;
    // Lanes are handed out from left to right below, each depending on the one before, so the
    // jacks must be in x order first.
    orderJacksByX(rearPanel, std::span<int>(order.data(), count));

    const float y0 = cableTagTop(rearPanel);
    std::vector<CableRun> runs;
    runs.reserve(count + 1);
    // Far enough left that the first cable hangs straight below its own plug.
    float lane = -1.0e9f;
    for (size_t k = 0; k < count; ++k)
    {
        const auto p = jackPosition(rearPanel, order[k]);
        // A cable hangs below its plug unless that is less than one spacing from the previous
        // lane. Plugs at 100, 110 and 200 get lanes 100, 124 and 200. The right limit is applied
        // last, so it wins over the spacing.
        lane = std::min(std::max(lane + laneSpacing, p.x), rightmostLane);
        runs.push_back({order[k], p, {lane, y0 + voiceTagRow + (k % 2 == 1 ? secondTagRow : 0.0f)}});
    }

    // The master run is always added, even with nothing plugged, and comes last, so it is painted
    // over the voices' cables. Its tag spans 32 to 43 below the lip, above the first voice row at
    // 46.
    const auto master = jackPosition(rearPanel, masterHiJack);
    runs.push_back({masterHiJack, master, {master.x - masterHang, y0 + masterTagRow}});
    return runs;
}

CableTag cableTag(int jack, VoiceOutput output)
{
    // Any number that is no voice gets the main output's tag, and `output` is then ignored.
    if (jack < 0 || jack >= multiOutJacks)
        return {"Main out", masterAccent, false};
    const juce::String name = multiOutNames[static_cast<size_t>(jack)].shortName;
    switch (output)
    {
        case VoiceOutput::OwnBus: return {name + " output", viewPalette::accent, false};
        case VoiceOutput::MainMix: return {name + ": main mix", masterAccent, false};
        case VoiceOutput::OffInHost: break;
    }
    return {name + ": off in DAW", offAccent, true};
}

void drawCables(juce::Graphics& g, const std::vector<CableRun>& runs, std::span<const VoiceOutput> outputs)
{
    const juce::PathStrokeType thin(0.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    for (const auto& run : runs)
    {
        const auto path = cablePath(run);
        // The cast picks the overload that takes alpha as 0 to 255; 0x38 is about 22 percent.
        g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x38)));
        g.strokePath(path, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                     juce::AffineTransform::translation(1.0f, 1.4f));
        g.setColour(juce::Colour(0xff151517));
        g.strokePath(path, juce::PathStrokeType(2.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour(juce::Colour(0xff4a4c52));
        g.strokePath(path, thin, juce::AffineTransform::translation(-0.6f, 0.0f));

        // The plug is painted after its cable and hides the cable's start, which lies 2 mm below
        // the plug's centre.
        fillDisc(g, run.plug, 14.4f, juce::Colour(0xff8e9095));
        fillDisc(g, run.plug, 11.2f, juce::Colour(0xffb9bbbf));
        fillDisc(g, run.plug, 7.8f, juce::Colour(0xff161618));

        const bool voice = run.jack >= 0 && run.jack < multiOutJacks;
        // `outputs` is indexed by jack number, not by position in `runs`. A voice without an entry
        // is shown as off.
        const bool known = voice && static_cast<size_t>(run.jack) < outputs.size();
        drawTag(g, run.end,
                cableTag(voice ? run.jack : masterHiJack,
                         known ? outputs[static_cast<size_t>(run.jack)] : VoiceOutput::OffInHost));
    }
}

void drawJackRing(juce::Graphics& g, juce::Point<float> centre)
{
    g.setColour(viewPalette::accent);
    // Wider than the 14.4 plug, so the ring stays visible around a jack with a cable in.
    g.drawEllipse(juce::Rectangle<float>(18.8f, 18.8f).withCentre(centre), 1.1f);
}

JackInfo jackInfo(int jack, bool cableIn, VoiceOutput output)
{
    // The standalone program plays its main output alone: a cable keeps its voice
    // in the mix there, and only a plug-in host gives the voice an output of its own.
    const bool program = output == VoiceOutput::MainMix;
    if (jack == masterHiJack)
        return {"MASTER OUT HI",
                "The main output: always connected. Every voice without a cable in its MULTI OUT jack plays here."};
    if (jack == masterLoJack)
        return {"MASTER OUT LO", "The same mix at a tenth of the level. The plugin's main output is HI."};
    if (jack < 0 || jack >= multiOutJacks)
        return {"MULTI OUT",
                program ? "Click a jack to plug a cable in. The program has only its main output, so every voice "
                          "stays in the main mix; in a DAW a cable takes its voice to its own plugin output."
                        : "Click a jack to plug a cable in: that voice leaves the main mix and plays on its own "
                          "plugin output. Click again to pull it out."};

    const auto& name = multiOutNames[static_cast<size_t>(jack)];
    const juce::String shortName = name.shortName;
    const juce::String longName = name.longName;
    // Without a cable the output matters only for telling the standalone program from a plug-in
    // host.
    if (!cableIn)
        return {longName + ": no cable",
                program ? "In the main mix, and a cable keeps it there: the program has only its main output. In a "
                          "DAW a cable takes it to the plugin's "
                              + shortName + " output."
                        : "In the main mix. Click to plug a cable in: it then plays on the plugin's " + shortName
                              + " output instead."};
    switch (output)
    {
        case VoiceOutput::OwnBus:
            return {longName + ": cable in", "Plays only on the plugin's " + shortName
                                                 + " output, out of the main mix. Click to pull the cable out."};
        case VoiceOutput::MainMix:
            return {longName + ": cable in",
                    "The program has only its main output, so this voice stays in the main mix. In a DAW the cable "
                    "takes it to the plugin's "
                        + shortName + " output. Click to pull the cable out."};
        case VoiceOutput::OffInHost: break;
    }
    return {longName + ": cable in",
            "The host has the " + shortName
                + " output off, so this voice is silent. Turn the output on in the DAW, or pull the cable out."};
}

void drawJackInfo(juce::Graphics& g, const JackInfo& info)
{
    g.setColour(viewPalette::barFill);
    // Text is inset by 16 on both sides: 828 to 1168 within 812 to 1184. The border below is
    // shifted by half a pixel so that its one pixel line falls on whole pixels at scale 1.
    g.fillRoundedRectangle({812.0f, 490.0f, 372.0f, 104.0f}, 10.0f);
    g.setColour(viewPalette::panelEdge);
    g.drawRoundedRectangle({812.5f, 490.5f, 371.0f, 103.0f}, 10.0f, 1.0f);

    g.setColour(viewPalette::accentText);
    g.setFont(viewFont(13.0f, 1));
    g.drawText(info.title, juce::Rectangle<float>{828.0f, 502.0f, 340.0f, 18.0f}, juce::Justification::centredLeft,
               true);

    g.setColour(viewPalette::helpText);
    g.setFont(viewFont(12.0f, 0));
    // At most four lines, and a minimum scale of 1.0 keeps the letters from being squeezed, so
    // longer wording must still fit 340 x 54.
    g.drawFittedText(info.text, {828, 528, 340, 54}, juce::Justification::topLeft, 4, 1.0f);
}

} // namespace vo808
