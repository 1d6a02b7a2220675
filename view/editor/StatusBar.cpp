// The status bar with its buttons, lines and hint bubbles, and the help overlay.
//
// Every number in the bar's texts is written with a point and no grouping whatever
// locale the host has set: integers through juce::String, the tempo's decimal by
// oneDecimal (JUCE's decimal formatting goes through a stream that takes the
// process's global C++ locale).
#include "view/editor/StatusBar.h"

#include "view/editor/HardwareView.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ViewFonts.h"
#include "view/panel/ViewStyle.h"
#include "view/service/Trimmers.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vo808 {

namespace {

constexpr float statusLineGap = 14.0f; // after the last bar button, and before the voice names
// The names are drawn against the right end of this area, so its width limits them but does not
// place them.
constexpr float voiceLineWidth = 450.0f;
constexpr float voiceLineInset = 56.0f; // the voice line's right end from the bar's right end
// With the rise of 30 below, a bubble's lower edge ends 30 - 22 = 8 px above its button.
constexpr float bubbleHeight = 22.0f;
constexpr float bubbleRise = 30.0f; // a bar button's bubble starts this far above the button
constexpr float bubbleMargin = 4.0f;

// The voices in the order of their levels, cable flags and voice buses.
const char* const voiceNames[] = {"BD", "SD", "LT", "MT", "HT", "RS", "CP", "CB", "CY", "OH", "CH"};
// Indexed by voice number like voiceNames, so both lists must keep the same order.
const char* const cableLabels[] = {"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL", "CP/MA", "CB", "CY", "OH", "CH"};
// Compares the lengths alone: two swapped entries would still compile and then name the wrong
// voice.
static_assert(std::size(voiceNames) == VO808Processor::voiceCount
              && std::size(cableLabels) == VO808Processor::voiceCount);

// A voice is named in the voice line above this level.
constexpr float soundingLevel = 0.05f;

// The voice line: each voice's name when it sounds, else two blanks, one blank after each.
template <typename Sounding>
juce::String voiceLine(Sounding sounding)
{
    juce::String line;
    // As each name has two letters, the line is 11 x 3 = 33 characters long whoever sounds. With
    // BD and CH alone it is "BD ", 27 blanks and "CH ", so a name keeps its character position.
    for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
        line << (sounding(voice) ? voiceNames[voice] : "  ") << " ";
    return line;
}

// Built on the first call and then kept, because barLayout measures it each time it runs.
const juce::String& allVoicesSounding()
{
    static const juce::String line = voiceLine([](int) { return true; });
    return line;
}

// A non-negative number with one decimal, rounded half up, with a point.
juce::String oneDecimal(double value)
{
    // A tempo that is NaN, infinite or negative is shown as 0.0.
    if (!std::isfinite(value) || value < 0.0)
        value = 0.0;
    // Splitting whole tenths keeps the decimal out of any locale's hands: 120.25 becomes
    // llround(1202.5) = 1203 and prints as "120.3". The cap at 1e12 keeps the product well inside
    // a long long, where llround is well defined.
    const auto tenths = static_cast<long long>(std::llround(std::min(value, 1.0e12) * 10.0));
    return juce::String(tenths / 10) + "." + juce::String(static_cast<int>(tenths % 10));
}

// Picks the service view's text from what the pointer is over. The tests run in order, and
// whatever none of them takes, a trimmer hit with an index outside the table included, ends at the
// serial number line.
juce::String serviceStatusLine(const Hit& hover, int serial)
{
    // The range test below relies on HitKind declaring the panel's controls in one run from Knob
    // to Key. A kind inserted between those two gets the panel text as well.
    const int kind = static_cast<int>(hover.kind);
    // Guards the trimmerSetups lookups below, as a hit may carry an index of -1 or one meant for
    // another list.
    const bool trimmerIndex = hover.index >= 0 && hover.index < trimmerCount;
    if (kind >= static_cast<int>(HitKind::Knob) && kind <= static_cast<int>(HitKind::Key))
        return "the panel's controls, on the boards: they work as on the panel";
    if (hover.kind == HitKind::SerialRow)
        return "the circuit as Roland built it from that serial number on (SN p.15)";
    if (hover.kind == HitKind::PortionChoice)
        return "the snare and clap as first drawn, or with the later values of the notes' PORTION CHANGED box "
               "(SN p.9, no serial given)";
    if (hover.kind == HitKind::SetUpButton && trimmerIndex)
    {
        const auto& row = trimmerSetups[static_cast<size_t>(hover.index)];
        juce::String line;
        line << row.ref << " " << row.caption << ": the notes' procedure, the probe on " << row.testPoint;
        if (row.playClap)
            line << ", CP played";
        return line;
    }
    if ((hover.kind == HitKind::TrimmerRow || hover.kind == HitKind::BoardTrimmer) && trimmerIndex)
    {
        const auto& row = trimmerSetups[static_cast<size_t>(hover.index)];
        juce::String line;
        line << row.ref << " " << row.pot << " (" << row.board << ") " << row.caption
             << ": drag across (shift: finer), double-click: back to the unit's trim";
        return line;
    }
    // Serial 12345 is shown as "SN 012345"; the padding adds zeros and does not cut a longer
    // number.
    return "SN " + juce::String(serial).paddedLeft('0', 6) + "   wheel: zoom, drag: move";
}

// The parameter's value on the host's 0 to 1 scale, not in its own units. An unknown id gives 0,
// which drawBar reads as sync off.
float normalisedValue(const VO808Processor& processor, const char* id)
{
    if (auto* parameter = processor.parameter(id))
        return parameter->getValue();
    return 0.0f;
}

// Gives the parameter's own wording for its current value, or an empty text for an unknown id.
juce::String currentText(const VO808Processor& processor, const char* id)
{
    if (auto* parameter = processor.parameter(id))
        return parameter->getCurrentValueAsText();
    return {};
}

} // namespace

const juce::String& helpButtonHint()
{
    static const juce::String hint{"The computer keys and what the mouse does"};
    return hint;
}

// The wording names what a click will do next, so it changes with the view; hence a fresh String
// and not a shared one.
juce::String serviceButtonHint(bool serviceShown)
{
    return serviceShown ? "Put the panel back"
                        : "Take the panel off: every part on the boards, the six trimmers and a scope";
}

// One entry is one row of the overlay, drawn without wrapping, so long sentences are broken by
// hand. helpLayout takes the number of entries, and adding one moves the whole panel.
const juce::StringArray& helpLines()
{
    // Key-table lines: the keys padded to a column of 30 characters.
    const auto keys = [](const char* keyColumn, const char* meaning) {
        // A key text longer than 30 characters is not cut; it would push its meaning out of the
        // column.
        return juce::String(keyColumn).paddedRight(' ', 30) + meaning;
    };
    static const juce::StringArray lines{
        keys("1 2 3 4 5 6 7 8", "step keys 1-8   (BASIC RHYTHM 1-8)"),
        keys("Q W E R T Y U I", "step keys 9-16  (BASIC RHYTHM 9-12, INTRO/FILL IN 1-4)"),
        keys("Backspace, Delete", "CLEAR"),
        keys("Return", "TAP (INTRO SET / FILL IN TRIGGER)"),
        keys("Space", "START/STOP"),
        keys("F1-F6", "MODE: pattern clear, 1st part, 2nd part, manual play, play, compose"),
        "",
        "TEMPO drags like a knob; click or drag the rotary switches, click the slide and lever switches.",
        "MIDI notes play the voices directly (36 BD, 37 RS, 38 SD, 39 CP, 42 CH, 43 LT, 46 OH,",
        "47 MT, 49 CY, 50 HT, 56 CB; congas 62-64, claves 75 and maracas 70 play their rows):",
        "velocity 100 and up accents.",
        "SYNC: HOST runs the sequencer from the DAW transport (DIN sync: run + 24 ppqn clock).",
        "REAR: the back panel. In a DAW a cable in a MULTI OUT jack takes its voice to its own output.",
        "SERVICE: the top panel off, every part on the boards (wheel or pinch: zoom, drag: move); the",
        "six trimmers (SN p.14), the circuit by serial number (SN p.15), a scope on any part's pin.",
        "Programming follows the original manual: PATTERN CLEAR a rhythm, 1st PART, START,",
        "set PRE-SCALE and press CLEAR, pick the instrument, then the steps; hold a key about",
        "a step's length, as the original reads one key a step.",
        "",
        "Mouse: drag the knobs (shift = fine, double-click = default, or the wheel), press the keys.",
        "Right-click (ctrl-click) a key: it stays down until clicked again. Escape lets go of them all.",
        "Space: standalone only (in a DAW it is the DAW's transport). Any click, ? or Escape closes this.",
    };
    return lines;
}

// Centres the overlay on y = 366 and sizes it by its rows. For 22 lines the row is min(628 / 22,
// 21) = 21 px, the height 22 x 21 + 84 = 546 and the top 366 - 273 = 93.
HelpLayout helpLayout(int lineCount)
{
    // Keeps the division below from dividing by zero when there are no lines.
    const float n = static_cast<float>(std::max(lineCount, 1));
    // Up to 29 lines keep the full 21 px row; from 30 on the rows shrink to share 628 px, so the
    // panel grows no taller than 628 + 84 = 712.
    const float lineHeight = std::min(628.0f / n, 21.0f);
    const float height = static_cast<float>(lineCount) * lineHeight + 84.0f;
    const float top = 366.0f - height / 2.0f;

    HelpLayout layout;
    layout.panel = {120.0f, top, 980.0f, height};
    layout.title = {144.0f, top + 24.0f, 932.0f, std::min(std::max(height - 48.0f, 0.0f), 24.0f)};
    for (int k = 0; k < lineCount; ++k)
        layout.lines.push_back({144.0f, top + 64.0f + static_cast<float>(k) * lineHeight, 932.0f, lineHeight});
    // Keeps the letters 6 px smaller than their row once the rows shrink, and at 12.5 otherwise.
    layout.lineFontHeight = std::min(lineHeight - 6.0f, 12.5f);
    return layout;
}

juce::String oneLineLabel(const juce::String& label)
{
    // The pair goes first: replaced singly, "\r\n" would leave two blanks instead of one.
    return label.replace("\r\n", " ").replace("\n", " ").replace("\r", " ");
}

// Takes an index into panelElements, the numbering statusTexts also uses for the held keys; an
// index outside the list gives an empty text.
juce::String elementLabel(int element)
{
    const auto& elements = panelElements();
    if (element < 0 || element >= static_cast<int>(elements.size()))
        return {};
    return oneLineLabel(elements[static_cast<size_t>(element)].label);
}

void drawBarButton(juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, bool active, bool hovered)
{
    // Active wins over hovered, so a lit button does not change under the pointer.
    g.setColour(active ? viewPalette::buttonFillOn : hovered ? viewPalette::buttonFillHover : viewPalette::buttonFill);
    g.fillRoundedRectangle(r, 6.0f);
    // A 1 px stroke lies half on each side of its path, so the path runs half a pixel inside the
    // button to keep the edge within it. The lower bound of 0 stops a tiny button from getting a
    // negative size.
    const juce::Rectangle<float> edge{r.getX() + 0.5f, r.getY() + 0.5f, std::max(r.getWidth() - 1.0f, 0.0f),
                                      std::max(r.getHeight() - 1.0f, 0.0f)};
    g.setColour(active ? viewPalette::accent : viewPalette::panelEdge);
    g.drawRoundedRectangle(edge, 6.0f, 1.0f);
    g.setFont(viewFontHook(12.0f, 1));
    g.setColour(active ? viewPalette::accentText : viewPalette::brightText);
    g.drawText(label, r, juce::Justification::centred, true);
}

// The anchor is the middle of the bubble's top edge. Near a border the bubble is moved, not cut: a
// text 100 px wide makes it 116 px, and an anchor at x = 20 would put its left edge at -38, so it
// is shifted to the margin at 4.
juce::Rectangle<float> bubbleArea(const juce::String& text, juce::Point<float> anchor, juce::Rectangle<float> bounds)
{
    // Must measure with the font paintBubble draws with; the 16 px are 8 on each side of the text.
    const float width = viewFontHook(12.0f, 1).getStringWidthFloat(text) + 16.0f;
    const juce::Rectangle<float> area{anchor.x - width / 2.0f, anchor.y, width, bubbleHeight};
    return area.constrainedWithin(bounds.reduced(bubbleMargin));
}

namespace {

// Takes a finished area, so drawBar can paint exactly the rectangle that hintBubble worked out.
void paintBubble(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour(viewPalette::bubbleFill);
    g.fillRoundedRectangle(area, 5.0f);
    g.setFont(viewFontHook(12.0f, 1));
    g.setColour(viewPalette::accentText);
    g.drawText(text, area, juce::Justification::centred, true);
}

} // namespace

void drawBubble(juce::Graphics& g, const juce::String& text, juce::Point<float> anchor, juce::Rectangle<float> bounds)
{
    // Without this an empty text would still paint a blank bubble 16 px wide.
    if (text.isEmpty())
        return;
    paintBubble(g, text, bubbleArea(text, anchor, bounds));
}

// Builds the bar's two texts without drawing. In the service view the status depends on the
// pointer and the serial number; elsewhere it is the machine's state with the cables, unless a
// latched key replaces it.
StatusTexts HardwareView::statusTexts() const
{
    StatusTexts texts;
    texts.latched = heldKeys.anyLatched();

    if (shown.service)
    {
        texts.status = serviceStatusLine(hover, processor.copyUnit().serial);
    }
    else
    {
        juce::String line;
        // The order is a ranking: with the power off neither the ROM nor the tempo is mentioned,
        // and host sync hides RUN and STOP. Those three prefixes are all five characters long,
        // which keeps the tempo at the same character position.
        if (!machineState.power)
            line = "POWER OFF";
        else if (!processor.hasRom())
            line = "VOICE MODE (no CPU ROM): MIDI plays the voices";
        else
            line << (machineState.hostSynced ? "HOST "
                     : machineState.running  ? "RUN  "
                                             : "STOP ")
                 << oneDecimal(machineState.tempo) << " BPM   " << currentText(processor, "mode").toUpperCase();

        juce::StringArray plugged;
        for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
            if (processor.cablePlugged(voice))
                plugged.add(cableLabels[voice]);
        // Cables are listed in either view handled here, even with the power off, for example
        // "MULTI OUT: BD SD". Their absence is mentioned in the rear view alone.
        if (!plugged.isEmpty())
            line << "   MULTI OUT: " << plugged.joinIntoString(" ");
        else if (shown.rear)
            line << "   MULTI OUT: no cables, all on the main out";

        // Assigns rather than appends, so the tempo and the cables give way to the notice. The
        // keys are named in element order, not in the order they were latched.
        if (texts.latched)
        {
            juce::StringArray labels;
            for (int element = 0; element < heldKeys.size(); ++element)
                if (heldKeys.isLatched(element))
                    labels.add(elementLabel(element));
            line = labels.joinIntoString(", ") + " held: click " + (labels.size() > 1 ? "them" : "it")
                   + " or Esc to release";
        }
        texts.status = line;
    }

    texts.voices = voiceLine([this](int voice) { return machineState.voiceLevels[voice] > soundingLevel; });
    return texts;
}

// The bar's geometry for both drawBar and hintBubble, so a bubble rises from where its button is
// painted. The rectangles keep the order of buttons, which lets indices such as syncButton serve
// both lists.
BarLayout HardwareView::barLayout() const
{
    BarLayout layout;
    layout.bar = {0.0f, barTop, barWidth, barHeight};
    for (const auto& b : buttons)
        layout.buttons.push_back({b.x, b.y, b.w, b.h});
    layout.helpButton = {barWidth - helpButtonInset, buttonTop, helpButtonWidth, barButtonHeight};

    // The status line takes the room up to the voice names at their widest (all
    // eleven sounding), so that it is cut only when it could meet them.
    const float x0 = buttons.empty() ? statusLineGap : buttons.back().x + buttons.back().w + statusLineGap;
    layout.voiceLine = {barWidth - voiceLineInset - voiceLineWidth, barTop, voiceLineWidth, barHeight};
    // Must measure with the font drawBar sets for the texts. The area's width caps the result, as
    // the names cannot be drawn wider than that.
    const float voicesAtTheirWidest =
        std::min(viewFontHook(11.0f, 0).getStringWidthFloat(allVoicesSounding()), layout.voiceLine.getWidth());
    // Counts back from the right end, where the names are aligned: if they measure 200 px, the
    // status line may run to 56 + 200 + 14 = 270 px from the bar's right end.
    const float right = layout.voiceLine.getRight() - voicesAtTheirWidest - statusLineGap;
    // If the buttons already reach past that point the width becomes 0, not negative.
    layout.statusLine = {x0, barTop, std::max(right - x0, 0.0f), barHeight};
    return layout;
}

// Gives nothing while a press is held or the help is open, so no bubble covers a drag or the
// overlay.
std::optional<HintBubble> HardwareView::hintBubble() const
{
    if (pointerGesture.pressed.kind != HitKind::None || shown.help)
        return std::nullopt;

    juce::Rectangle<float> button;
    juce::String hint;
    // Sets both the rectangle and the hint, or returns false and leaves them alone when the bar
    // has no such button.
    const auto barButton = [this, &button, &hint](int index) {
        if (index < 0 || index >= static_cast<int>(buttons.size()))
            return false;
        const auto& b = buttons[static_cast<size_t>(index)];
        button = {b.x, b.y, b.w, b.h};
        hint = b.hint;
        return true;
    };
    switch (hover.kind)
    {
        case HitKind::SyncButton:
            if (!barButton(syncButton))
                return std::nullopt;
            break;
        case HitKind::RearButton:
            if (!barButton(rearButton))
                return std::nullopt;
            break;
        case HitKind::ServiceButton:
            if (!barButton(serviceButton))
                return std::nullopt;
            break;
        case HitKind::HelpButton:
            // The "?" button is not in the buttons list, so its place comes from the layout and
            // its hint from its own function.
            button = barLayout().helpButton;
            hint = helpButtonHint();
            break;
        default: return std::nullopt;
    }
    if (hint.isEmpty())
        return std::nullopt;

    const juce::Point<float> anchor{button.getCentreX(), button.getY() - bubbleRise};
    return HintBubble{hint, bubbleArea(hint, anchor, getLocalBounds().toFloat())};
}

// Call it after the view's picture is painted: the bubble rises out of the bar and would be
// covered by anything drawn later.
void HardwareView::drawBar(juce::Graphics& g)
{
    const auto layout = barLayout();
    g.setColour(viewPalette::barFill);
    g.fillRect(layout.bar);
    g.setColour(viewPalette::barRule);
    g.drawLine(0.0f, barTop + 0.5f, barWidth, barTop + 0.5f, 1.0f);

    // The parameter is read on its 0 to 1 scale, so the upper half counts as HOST.
    const bool hostSync = normalisedValue(processor, "sync") > 0.5f;
    const auto drawButton = [&](int index, const juce::String& label, bool active, HitKind kind) {
        // An index without a button is skipped, so a bar with fewer buttons can still be drawn.
        if (index >= 0 && index < static_cast<int>(layout.buttons.size()))
            drawBarButton(g, layout.buttons[static_cast<size_t>(index)], label, active, hover.kind == kind);
    };
    drawButton(syncButton, hostSync ? "SYNC: HOST" : "SYNC: OFF", hostSync, HitKind::SyncButton);
    drawButton(rearButton, "REAR", shown.rear, HitKind::RearButton);
    drawButton(serviceButton, "SERVICE", shown.service, HitKind::ServiceButton);
    drawBarButton(g, layout.helpButton, "?", shown.help, hover.kind == HitKind::HelpButton);

    const auto texts = statusTexts();
    g.setFont(viewFontHook(11.0f, 0));
    g.setColour(texts.latched ? viewPalette::accent : viewPalette::dimText);
    // The last argument lets a text that is too long end in an ellipsis instead of running into
    // the voice names.
    g.drawText(texts.status, layout.statusLine, juce::Justification::centredLeft, true);
    g.setColour(viewPalette::accent);
    g.drawText(texts.voices, layout.voiceLine, juce::Justification::centredRight, true);

    if (const auto bubble = hintBubble())
        paintBubble(g, bubble->text, bubble->area);
}

// Drawn after the bar by the paint functions, so that the overlay lies on top of it.
void HardwareView::drawHelp(juce::Graphics& g) const
{
    const auto& lines = helpLines();
    // Laid out from the same list that is drawn, which gives each line its rectangle and keeps the
    // index in the loop below in range.
    const auto layout = helpLayout(lines.size());

    g.setColour(viewPalette::helpFill);
    g.fillRoundedRectangle(layout.panel, 12.0f);
    g.setColour(viewPalette::panelEdge);
    g.drawRoundedRectangle(layout.panel, 12.0f, 1.0f);

    g.setFont(viewFontHook(15.0f, 2));
    g.setColour(viewPalette::brightText);
    g.drawText("TR-808 KEYS", layout.title, juce::Justification::topLeft, true);

    g.setFont(viewFontHook(layout.lineFontHeight, 0));
    g.setColour(viewPalette::helpText);
    for (int k = 0; k < lines.size(); ++k)
        g.drawText(lines[k], layout.lines[static_cast<size_t>(k)], juce::Justification::centredLeft, true);
}

} // namespace vo808
