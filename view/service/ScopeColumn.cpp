/*
 * Paints the oscilloscope column and builds the texts it shows. drawScope works from the top down:
 * it fetches the probe's name from the processor, draws the screen, trace and readouts, then hands
 * over to drawTrimmerPanel and drawSerialPanel. Each text comes from a small function of its
 * arguments, so wording can change without touching the layout. Settings, the unit's data and the
 * hovered or pressed item arrive in a ServiceInput that is only read; the one thing kept between
 * calls is the probe map, built when a part's pin is first looked up. Later painting covers
 * earlier painting, so the order of the calls matters throughout.
 */
#include "view/service/ScopeColumn.h"

#include "engine/voices/BoardParts.h"
#include "view/panel/ParamValue.h"
#include "view/panel/ViewFonts.h"
#include "view/panel/ViewStyle.h"
#include "view/service/Trimmers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vo808 {

namespace {

// The procedure texts', captions' and notes' face: the embedded stand-in for
// "Helvetica Neue".
juce::Font plainFont(float height)
{
    // The face is the same at every height, so callers choose only the size: 10.5 for captions and
    // hints, 10 for the serial notes.
    return juce::Font(legendTypeface(false)).withHeight(height);
}

// Sets font and colour on the shared graphics context and leaves them set, so code that draws
// directly afterwards must set its own. Text too wide for the box ends in an ellipsis instead of
// running into its neighbour.
void drawLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, const juce::Font& font,
              juce::Colour colour, juce::Justification justification)
{
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, box, justification, true);
}

// Pads on the left with zeros, so 1200 becomes "001200". A number of more than six digits keeps
// all of them.
juce::String sixDigits(int number)
{
    return juce::String(number).paddedLeft('0', 6);
}

// A lit row's outline and accent bar.
void drawLitRow(juce::Graphics& g, juce::Rectangle<float> row)
{
    // The cast selects the overload that takes alpha as 0 to 255; a plain int would be ambiguous
    // between that one and the one taking a float. 0xb2 is 178, about 70 per cent opaque.
    g.setColour(highlightColour.withAlpha(static_cast<juce::uint8>(0xb2)));
    // The half-pixel offset puts the one-pixel stroke on whole pixels. The height is fixed: the
    // outline spans 33 pixels from the row's top whatever the row's own height, and the bar below
    // sits 6 pixels in from both ends of that span (6 + 21 + 6).
    g.drawRoundedRectangle(row.getX() + 0.5f, row.getY() + 0.5f, std::max(row.getWidth() - 1.0f, 0.0f), 32.0f, 5.0f,
                           1.0f);
    g.setColour(highlightColour);
    g.fillRoundedRectangle(row.getX(), row.getY() + 6.0f, 3.0f, 21.0f, 1.5f);
}

// A readout box's colours: the header's dot, the display's background and its digits.
struct ReadoutColours
{
    juce::Colour dot, background, text;
};

// A readout box below the screen: the panel, its unlit header, and the display.
void drawReadoutBox(juce::Graphics& g, juce::Rectangle<float> box, const ReadoutColours& colours,
                    const juce::String& title, const juce::String& right, const juce::String& value,
                    const juce::String& unit)
{
    drawPanelBox(g, box);
    drawBoxHeader(g, box, colours.dot, title, right, false, false);
    drawReadout(g, box.getTopLeft(), box.getWidth(), colours.background, colours.text, value, unit);
}

// A panel of rows below the readouts: the panel, its title and, on the right, its
// reference.
void drawTitledPanel(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& title,
                     const juce::String& right)
{
    drawPanelBox(g, box);
    // Title and reference share this line, inset 14 pixels on both sides. The title is cut at 120
    // pixels, while the reference is aligned right within the full width.
    const juce::Rectangle<float> line(box.getX() + 14.0f, box.getY() + 6.0f, box.getWidth() - 28.0f, 18.0f);
    drawLine(g, title, line.withWidth(120.0f), viewFont(10.5f, 2), titleTextColour, juce::Justification::centredLeft);
    drawLine(g, right, line, viewFont(10.0f, 0), quietTextColour, juce::Justification::centredRight);
}

// Both parts must match, because the same index occurs under several kinds: index 0 may be a scope
// field, a serial row or a portion button.
bool isHit(const Hit& hit, HitKind kind, int index)
{
    return hit.kind == kind && hit.index == index;
}

} // namespace

// ---- Probe vocabulary -------------------------------------------------------------

ProbeNodeMap ProbeNodeMap::of(const std::vector<BoardPart>& catalogue)
{
    ProbeNodeMap built;
    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& part = catalogue[i];
        // The stored numbers are positions in the catalogue passed in, so they are valid only
        // against that same catalogue in the same order. Parts and pins are visited in ascending
        // order, which makes the first entry of a node its earliest part and pin; probeCaption
        // relies on this for a stable name. A part with two pins on one node is entered there
        // twice.
        built.partsByNetlist[part.netlist].push_back(static_cast<int>(i));
        for (size_t pin = 0; pin < part.pins.size(); ++pin)
            built.pinsByNode[part.pins[pin].node].emplace_back(static_cast<int>(i), static_cast<int>(pin));
    }
    return built;
}

const ProbeNodeMap& ProbeNodeMap::get()
{
    // Built from the same catalogue that probeCaption indexes with the results, so the two must
    // stay paired.
    static const ProbeNodeMap map = of(partsCatalogue());
    return map;
}

juce::String timeText(float msPerDivision)
{
    // Below one millisecond the value is shown in whole microseconds: 0.1 gives "100 us".
    if (msPerDivision < 1.0f)
        return juce::String(juce::roundToInt(msPerDivision * 1000.0f)) + " us";
    const float whole = std::round(msPerDivision);
    // The tolerance lets a step that is whole but for float rounding print without a decimal; 2.5
    // is 0.5 away from a whole number and keeps one.
    if (std::abs(msPerDivision - whole) <= 0.001f)
        return juce::String(static_cast<int>(whole)) + " ms";
    return fixedText(msPerDivision, 1) + " ms";
}

juce::String voltsText(int voltsIndex)
{
    // An index outside the table is held to its nearest end, so a bad setting shows the first or
    // last step instead of reading past the array.
    const double step = voltsSteps[juce::jlimit(0, voltsStepCount - 1, voltsIndex)];
    if (step >= 1.0)
        return juce::String(static_cast<int>(step)) + " V/div";
    // Rounding, not truncating, keeps a product such as 0.05 * 1000 at 50 even if it falls
    // slightly short. The steps from 1 V up are whole numbers, so the plain cast above loses
    // nothing.
    return juce::String(juce::roundToInt(step * 1000.0)) + " mV/div";
}

juce::String probeCaption(const juce::String& probe)
{
    if (probe.isEmpty())
        return "off";
    // The first match wins, from here down to the circuit nodes. A probe point that is also a
    // trimmer's test point is therefore called by its test point's name and not by a part's pin.
    for (const auto& setUp : trimmerSetups)
        if (probe == setUp.probe)
            return setUp.testPoint;
    for (const auto& voice : scopeVoices)
    {
        // Voice probes are a prefix and the voice's key: "jack.cp" reads "CP MULTI OUT" and
        // "data.cp" reads "CP DATA (PE0)".
        if (probe == juce::String("jack.") + voice.key)
            return juce::String(voice.caption) + " MULTI OUT";
        if (probe == juce::String("data.") + voice.key)
            return juce::String(voice.caption) + " DATA (" + voice.cpuPin + ")";
    }
    for (const auto& output : masterOutputProbes)
        if (probe == output.name)
            return output.caption;
    for (const auto& line : triggerLineProbes)
        if (probe == line.name)
            return line.caption;

    const auto& pins = ProbeNodeMap::get().pinsByNode;
    // A node usually joins several pins; the caption names the first one in catalogue order. The
    // lookup uses find, as the map is const and an unknown name must not add an entry.
    if (const auto found = pins.find(probe.toStdString()); found != pins.end() && !found->second.empty())
    {
        const auto [partIndex, pinIndex] = found->second.front();
        const auto& part = partsCatalogue()[static_cast<size_t>(partIndex)];
        return juce::String(part.ref) + " " + juce::String(part.pins[static_cast<size_t>(pinIndex)].name);
    }
    // A name found nowhere is shown as it stands, so the title is never blank while a probe is
    // set.
    return probe;
}

juce::String scopeTitle(const juce::String& probe, const juce::String& caption)
{
    if (probe.isEmpty())
        return "SCOPE  probe off";
    // The set-up's caption takes precedence; an empty one falls back to the probe's own name.
    return "SCOPE  on " + (caption.isNotEmpty() ? caption : probeCaption(probe));
}

juce::String triggerText(int trigger)
{
    // -2 is automatic triggering and 0 to 10 select a voice, so 6 gives "trig CP". Every other
    // value, -1 included, reads as free run.
    if (trigger == -2)
        return "auto";
    if (trigger >= 0 && trigger < scopeVoiceCount)
        return juce::String("trig ") + scopeVoices[trigger].caption;
    return "free run";
}

Measurement measurementFor(const juce::String& probe)
{
    // Matches exact node names. A probe not listed here gets measures = false, which leaves the
    // right-hand readout without unit, caption or value.
    if (probe == "tp2" || probe == "tp3" || probe == "o1" || probe == "o2")
        return {"PERIOD", "ms", true};
    if (probe == "wn")
        return {"AC VOLTS", "mVrms", true};
    if (probe == "cp.o19")
        return {"PEAK-PEAK", "Vp-p", true};
    return {"MEASURE", {}, false};
}

juce::String peakToPeakText(bool probeSet, float peakToPeak)
{
    return probeSet ? fixedText(peakToPeak, 2) : juce::String("----");
}

juce::String measurementText(const juce::String& probe, double reading)
{
    const auto measurement = measurementFor(probe);
    // Written as a negated comparison so that NaN is caught along with zero and negative readings;
    // all of them show dashes.
    if (!measurement.measures || !(reading > 0.0))
        return "----";
    // Noise volts are shown whole: with the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    if (probe == "wn")
        return fixedText(std::nearbyint(reading), 0); // half-way to even
    // Two decimals below 10 and one from there up, so 9.87 and 12.3 both carry three figures.
    return fixedText(reading, reading < 10.0 ? 2 : 1);
}

juce::String scopeHintText(const ServiceInput& in, bool probeSet)
{
    // An active set-up decides the text whether or not a probe is set; -1 or any other negative
    // row means no set-up.
    if (in.scope.setUpRow >= 0)
        return setUpProcedureText(in.processor, in.unit, in.scope.setUpRow);
    if (probeSet)
        return "Click the caption to move the probe, the time base or the trigger to change them.";
    return "Click the caption to clip the probe on: a jack, a trigger line, a test point, any part's pin. "
           "SET UP: a trimmer's procedure.";
}

// ---- Shared drawing -----------------------------------------------------------------

void drawPanelBox(juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setColour(juce::Colour(0xff1d2026));
    g.fillRoundedRectangle(box, 7.0f);
    g.setColour(juce::Colour(0xff2a2f37));
    // Inset by half a pixel so the one-pixel border lies inside the filled box. The limits at zero
    // keep a very small box from giving a negative size.
    g.drawRoundedRectangle(box.getX() + 0.5f, box.getY() + 0.5f, std::max(box.getWidth() - 1.0f, 0.0f),
                           std::max(box.getHeight() - 1.0f, 0.0f), 7.0f, 1.0f);
}

void drawBoxHeader(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour dot, const juce::String& title,
                   const juce::String& right, bool titleLit, bool rightLit)
{
    g.setColour(dot);
    g.fillEllipse(box.getX() + 12.0f, box.getY() + 10.0f, 7.0f, 7.0f);
    // Starts to the right of the dot and ends 12 pixels before the box's edge, matching the dot's
    // own inset on the left.
    const juce::Rectangle<float> line(box.getX() + 25.0f, box.getY() + 6.0f, box.getWidth() - 37.0f, 14.0f);
    drawLine(g, title, line, viewFont(10.5f, 2), titleLit ? highlightColour : titleTextColour,
             juce::Justification::centredLeft);
    drawLine(g, right, line, viewFont(10.0f, 0), rightLit ? highlightColour : quietTextColour,
             juce::Justification::centredRight);
}

void drawReadout(juce::Graphics& g, juce::Point<float> topLeft, float width, juce::Colour background, juce::Colour text,
                 const juce::String& value, const juce::String& unit)
{
    // Offsets the display 10 pixels in and 22 down, below the header that drawBoxHeader puts at
    // the top of the same box.
    const float x = topLeft.x + 10.0f;
    const float y = topLeft.y + 22.0f;
    g.setColour(background);
    g.fillRoundedRectangle(x, y, width - 20.0f, 27.0f, 3.0f);
    // Room kept on the right for the unit, so that the value ends before it. "ms" takes the narrow
    // gap of 26 and "Vp-p" or "mVrms" the wide one of 46; a longer unit would need a third case.
    const float gap = unit.length() < 3 ? 26.0f : 46.0f;
    drawLine(g, value, {x, y, std::max(width - 20.0f - gap, 0.0f), 27.0f}, viewFont(18.0f, 2), text,
             juce::Justification::centredRight);
    drawLine(g, unit, {x, y, std::max(width - 26.0f, 0.0f), 27.0f}, viewFont(11.0f, 1), text,
             juce::Justification::centredRight);
}

void drawSmallButton(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text, bool active, bool hovered)
{
    // Active takes precedence over hovered, so pointing at an active button does not change it.
    g.setColour(juce::Colour(active ? 0xff2a1e12 : hovered ? 0xff2c323b : 0xff23272e));
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(active ? highlightColour : juce::Colour(0xff3a414c));
    g.drawRoundedRectangle(box.getX() + 0.5f, box.getY() + 0.5f, std::max(box.getWidth() - 1.0f, 0.0f),
                           std::max(box.getHeight() - 1.0f, 0.0f), 5.0f, 1.0f);
    g.setFont(viewFont(9.0f, 1));
    g.setColour(active ? highlightColour : titleTextColour);
    // Keeps to one line and narrows the letters to 80 per cent at most before shortening the text,
    // so "TESTING" and "SET UP" can share one button size.
    g.drawFittedText(text, box.toNearestInt(), juce::Justification::centred, 1, 0.8f);
}

// ---- The column -------------------------------------------------------------------

void drawScope(const ServiceInput& in, juce::Graphics& g)
{
    const auto& processor = in.processor;
    const auto& scope = in.scope;
    g.setColour(juce::Colour(0xff15171a));
    // Covers the whole column first; everything below is painted over it.
    g.fillRect(scopeColumn);

    juce::String probe, second;
    processor.scopeCapture().copyNames(probe, second);
    const bool probeSet = probe.isNotEmpty();

    // The scope panel and its caption fields.
    drawPanelBox(g, scopePanel);
    // The hover indices are the scope's field numbers: 0 for the caption, 2 for the time base and,
    // further down, 3 for the volts and 5 for the trigger. They must agree with the view's hit
    // test.
    drawBoxHeader(
        g, scopePanel, channelColour, scopeTitle(probe, scope.caption),
        timeText(static_cast<float>(timeBaseSteps[juce::jlimit(0, timeBaseStepCount - 1, scope.timeBaseIndex)]))
            + "/div",
        isHit(in.hover, HitKind::ScopeField, 0), isHit(in.hover, HitKind::ScopeField, 2));

    // The screen: ten by eight divisions; the second vertical line marks the trigger
    // point, the middle horizontal one zero volts.
    const auto& screen = scopeScreen;
    const float gx = screen.getX(), gy = screen.getY(), gw = screen.getWidth(), gh = screen.getHeight();
    g.setColour(juce::Colour(0xff07120c));
    g.fillRoundedRectangle(screen, 4.0f);
    g.setColour(juce::Colour(0xff0f2a1a));
    g.drawRoundedRectangle(screen, 4.0f, 1.0f);
    for (int i = 1; i <= 9; ++i)
    {
        g.setColour(juce::Colour(i == 1 ? 0xff1d4433 : 0xff16382a));
        // Rounded to a whole pixel so that each line stays sharp instead of spreading over two
        // columns.
        g.fillRect(juce::Rectangle<float>(std::round(gx + static_cast<float>(i) * gw / 10.0f), gy, 1.0f, gh));
    }
    for (int j = 1; j <= 7; ++j)
    {
        g.setColour(juce::Colour(j == 4 ? 0xff1d4433 : 0xff16382a));
        g.fillRect(juce::Rectangle<float>(gx, std::round(gy + static_cast<float>(j) * gh / 8.0f), gw, 1.0f));
    }

    // The trace: one rectangle per pixel column from its minimum to its maximum.
    {
        juce::String probeNow;
        processor.scopeCapture().copyNames(probeNow, second);
        // The shorter of the two arrays sets the column count, so neither is read past its end.
        // With no columns nothing is drawn, which also avoids dividing by zero below.
        const size_t n = std::min(scope.traceMin.size(), scope.traceMax.size());
        if (n > 0 && probeNow.isNotEmpty())
        {
            // Restores the clip region at the end of this block; without it the texts and panels
            // drawn later would be clipped to the screen.
            juce::Graphics::ScopedSaveState saved(g);
            // A signal beyond four divisions either way would otherwise be painted over the header
            // and the readouts.
            g.reduceClipRegion(screen.toNearestInt());
            const float c = gy + gh / 2.0f;
            // Pixels per volt. On a screen 160 pixels high a division is 20 pixels, so 0.5 V per
            // division gives 40 pixels to the volt. The index is limited as in voltsText, so scale
            // and caption agree.
            const float s =
                static_cast<float>((gh / 8.0f) / voltsSteps[juce::jlimit(0, voltsStepCount - 1, scope.voltsIndex)]);
            const float columnWidth = gw / static_cast<float>(n);
            juce::Path trace;
            for (size_t i = 0; i < n; ++i)
            {
                // Screen y grows downwards, so volts are subtracted and the column's maximum
                // becomes its top edge.
                const float top = c - scope.traceMax[i] * s;
                const float bottom = c - scope.traceMin[i] * s;
                // Half a pixel is added above and below, so a column whose minimum equals its
                // maximum still shows as a line one pixel high, centred on its value. The extra
                // 0.3 of width overlaps the next column and hides the seams.
                trace.addRectangle(gx + static_cast<float>(i) * columnWidth, top - 0.5f, columnWidth + 0.3f,
                                   std::max(bottom - top + 1.0f, 1.0f));
            }
            // The same path is filled twice: first faintly and 0.8 of a pixel lower as a glow,
            // then brightly on top. Reversing the two would lay the glow over the trace.
            g.setColour(juce::Colour(0x387dffa8));
            g.fillPath(trace, juce::AffineTransform::translation(0.0f, 0.8f));
            g.setColour(juce::Colour(0xffb9ffd0));
            g.fillPath(trace);
        }
    }

    // Drawn after the trace so that a tall signal cannot cover the trigger and volts texts.
    drawLine(g, triggerText(scope.trigger), {gx + 4.0f, gy + 2.0f, 110.0f, 16.0f}, viewFont(10.0f, 0),
             isHit(in.hover, HitKind::ScopeField, 5) ? highlightColour : juce::Colour(0xff7dffa8),
             juce::Justification::centredLeft);
    drawLine(g, voltsText(scope.voltsIndex), {gx + gw - 70.0f, gy + 2.0f, 66.0f, 16.0f}, viewFont(10.0f, 0),
             isHit(in.hover, HitKind::ScopeField, 3) ? highlightColour : juce::Colour(0xff4f9a6a),
             juce::Justification::centredRight);

    g.setFont(plainFont(10.5f));
    g.setColour(juce::Colour(0xffaab2bd));
    // The area is given in fixed view pixels, not derived from the screen's rectangle, so moving
    // the scope panel means moving this too. Up to three lines fit, narrowed to 90 per cent at
    // most.
    g.drawFittedText(scopeHintText(in, probeSet), juce::Rectangle<int>(936, 153, 264, 38),
                     juce::Justification::centredLeft, 3, 0.9f);

    // The readouts: the channel's peak-to-peak, and what the probe is measured by.
    drawReadoutBox(g, scopeBoxLeft, {channelColour, juce::Colour(0xff160707), juce::Colour(0xffff3b2f)}, "PEAK-PEAK",
                   "CH1", peakToPeakText(probeSet, scope.shownPeakToPeak), "Vp-p");

    // One lookup supplies the name, unit and caption, while measurementText repeats it for the
    // value; a new kind of measurement is therefore added in measurementFor.
    const auto measurement = measurementFor(probe);
    drawReadoutBox(g, scopeBoxRight, {measureColour, juce::Colour(0xff0b1710), juce::Colour(0xff7dffa8)},
                   measurement.name, measurement.measures ? probeCaption(probe) : juce::String(),
                   measurementText(probe, scope.reading), measurement.unit);

    drawTrimmerPanel(in, g);
    drawSerialPanel(in, g);
}

// ---- TRIMMERS and CIRCUIT -----------------------------------------------------------

juce::String serialRangeText(const std::vector<int>& steps, int r)
{
    if (r < 0 || r >= static_cast<int>(steps.size()))
        return {};
    // The steps are the first serial numbers of their rows in ascending order. With steps 100 and
    // 500, row 0 reads "SN 000100 - 000499", one less than the next step, and the last row reads
    // "SN 000500 up".
    const int lo = steps[static_cast<size_t>(r)];
    if (r + 1 < static_cast<int>(steps.size()))
        return "SN " + sixDigits(lo) + " - " + sixDigits(steps[static_cast<size_t>(r) + 1] - 1);
    return "SN " + sixDigits(lo) + " up";
}

juce::String serialNoteText(int r)
{
    // The notes are tied to the row's number and not to the steps, so a change in the order or
    // count of the serial steps must be matched here. Any index other than 0 and 1 gets the late
    // board's note.
    if (r == 0)
        return "INT C11 .068, R49 150k; cowbell C6 .01, R44 390k, R45 330k";
    if (r == 1)
        return "CP R346 1k, R332 22k; the first noise gen.; gates 22k; R101 (not modelled)";
    return "the late board, as in the reference unit, serial number 103852";
}

juce::String thisSerialText(int serial)
{
    return "this: " + sixDigits(serial);
}

int serialRowOf(const std::vector<int>& steps, int serial)
{
    int row = -1;
    // Runs through all steps and keeps the last one not above the number, which needs them in
    // ascending order. With steps 100 and 500, 499 gives row 0, 500 gives row 1, and 99 leaves -1,
    // so that no row is marked current.
    for (size_t r = 0; r < steps.size(); ++r)
        if (serial >= steps[r])
            row = static_cast<int>(r);
    return row;
}

bool trimmerAtTrim(double value, double trim)
{
    // The margin absorbs small rounding differences: 0.50005 counts as at a trim of 0.5, while
    // 0.502 does not.
    return std::abs(static_cast<float>(value) - static_cast<float>(trim)) < 0.0001f;
}

juce::String setUpButtonText(const ScopeSettings& scope, int k)
{
    // The range is checked before the table is read, so an index outside it safely gives the plain
    // text.
    if (k < 0 || k >= trimmerCount || !trimmerSetups[static_cast<size_t>(k)].playClap)
        return "SET UP";
    // TESTING needs both conditions: this row's set-up is active and the clap is being played. An
    // active set-up with the clap stopped reads TEST again.
    return scope.setUpRow == k && scope.playClap ? "TESTING" : "TEST";
}

bool trimmerRowLit(const Hit& hover, const Hit& pressed, const ScopeSettings& scope, int k)
{
    // The pressed item counts as well as the hovered one, so a row stays lit when a drag carries
    // the pointer off it. A hit on the trimmer drawn on the board lights its row in the list too.
    for (const auto* hit : {&hover, &pressed})
        if ((hit->kind == HitKind::TrimmerRow || hit->kind == HitKind::BoardTrimmer) && hit->index == k)
            return true;
    return scope.setUpRow == k;
}

void drawTrimmerPanel(const ServiceInput& in, juce::Graphics& g)
{
    const auto& box = trimmerPanel;
    const float x = box.getX(), w = box.getWidth();
    drawTitledPanel(g, box, "TRIMMERS", "SN p.14  tick: the unit's trim");

    const auto& processor = in.processor;
    for (int k = 0; k < trimmerCount; ++k)
    {
        // The same k indexes the set-ups, the parameter ids and the unit's trims, so all three
        // must keep one order.
        const auto& setUp = trimmerSetups[static_cast<size_t>(k)];
        const auto row = trimmerRowArea(k);
        const float top = row.getY();
        // Lit follows the pointer as well as the set-up, whereas active below means the set-up
        // alone; the button uses active, so pointing at a row does not make its button look
        // switched on.
        const bool lit = trimmerRowLit(in.hover, in.pressed, in.scope, k);
        const bool active = in.scope.setUpRow == k;

        g.setColour(juce::Colour(lit ? 0xff2b2620 : 0xff21252b));
        g.fillRoundedRectangle(row, 5.0f);
        if (lit)
            drawLitRow(g, row);

        const double value = paramValue(processor, trimmerParamIds[k]);
        const double trim = in.unit.unitTrims.positions[static_cast<size_t>(k)];
        // Decides both the dot and the reading's colour: green and near white at the trim, orange
        // and amber away from it.
        const bool atTrim = trimmerAtTrim(value, trim);

        g.setColour(atTrim ? measureColour : highlightColour);
        g.fillEllipse(x + 15.0f, top + 8.0f, 7.0f, 7.0f);

        drawLine(g, setUp.ref, {x + 27.0f, top + 3.0f, 34.0f, 16.0f}, viewFont(11.0f, 2), juce::Colour(0xffeef1f5),
                 juce::Justification::centredLeft);
        drawLine(g, setUp.caption, {x + 58.0f, top + 3.0f, 110.0f, 16.0f}, plainFont(10.5f), titleTextColour,
                 juce::Justification::centredLeft);
        drawLine(g, setUp.board, {x + 162.0f, top + 3.0f, 50.0f, 16.0f}, plainFont(10.5f), juce::Colour(0xff8f98a5),
                 juce::Justification::centredLeft);

        drawSmallButton(g, setUpButtonArea(k), setUpButtonText(in.scope, k), active,
                        isHit(in.hover, HitKind::SetUpButton, k));

        // The track starts 30 pixels in and ends 98 from the panel's right edge, two pixels short
        // of the reading's box.
        const float length = w - 128.0f;
        g.setColour(juce::Colour(0xff3a414c));
        g.fillRoundedRectangle(x + 30.0f, top + 24.0f, length, 4.0f, 2.0f);
        // Tick and trimmer use the same mapping, with 0 at the left end of the track and 1 at the
        // right, so the trimmer covers its tick exactly when set to the trim. The tick is drawn
        // first and stays visible above and below the track.
        const float tickX = x + 30.0f + static_cast<float>(trim) * length;
        g.setColour(titleTextColour);
        g.drawLine(tickX, top + 20.0f, tickX, top + 32.0f, 1.2f);
        drawTrimmer(g, {x + 30.0f + static_cast<float>(value) * length, top + 26.0f}, 6.5f, static_cast<float>(value));

        // The position is turned into the trimmer's own quantity with the unit's data before it is
        // written out, so the reading depends on the unit as well as on the position.
        drawLine(g, trimmerReadingText(k, trimmerQuantity(in.unit, k, value)),
                 {x + w - 96.0f, top + 18.0f, 84.0f, 14.0f}, viewFont(11.0f, 1),
                 juce::Colour(atTrim ? 0xffe9ecf1 : 0xffffb866), juce::Justification::centredRight);
    }
}

void drawSerialPanel(const ServiceInput& in, juce::Graphics& g)
{
    const auto& box = serialPanel;
    const float x = box.getX(), y = box.getY(), w = box.getWidth();
    drawTitledPanel(g, box, "CIRCUIT", "serial number  (SN p.15)");

    const int serial = in.unit.serial;
    const auto steps = serialSteps();
    // Found once before the loop, so at most one row is marked; -1 equals no r and marks none.
    const int currentRow = serialRowOf(steps, serial);
    for (int r = 0; r < static_cast<int>(steps.size()); ++r)
    {
        const auto row = serialRowArea(r);
        const float top = row.getY();
        const bool current = r == currentRow;
        // The current row keeps its colour under the pointer; only the other rows react to
        // hovering.
        g.setColour(juce::Colour(current                                  ? 0xff2b2620
                                 : isHit(in.hover, HitKind::SerialRow, r) ? 0xff262a31
                                                                          : 0xff21252b));
        g.fillRoundedRectangle(row, 5.0f);
        if (current)
            drawLitRow(g, row);
        g.setColour(current ? highlightColour : juce::Colour(0xff3a414c));
        g.fillEllipse(x + 17.0f, top + 7.0f, 7.0f, 7.0f);

        drawLine(g, serialRangeText(steps, r), {x + 30.0f, top + 2.0f, w - 42.0f, 16.0f}, viewFont(11.0f, 2),
                 juce::Colour(0xffeef1f5), juce::Justification::centredLeft);
        // Shares the range's line, aligned to the right, so it must stay short enough not to meet
        // the range text on the left.
        if (current)
            drawLine(g, thisSerialText(serial), {x + 30.0f, top + 2.0f, w - 44.0f, 16.0f}, viewFont(10.0f, 0),
                     quietTextColour, juce::Justification::centredRight);

        g.setFont(plainFont(10.0f));
        g.setColour(juce::Colour(current ? 0xffd6dbe2 : 0xff8f98a5));
        // One line, narrowed to 80 per cent at most, since the next row follows directly below.
        g.drawFittedText(serialNoteText(r),
                         juce::Rectangle<float>(x + 30.0f, top + 17.0f, w - 42.0f, 14.0f).toNearestInt(),
                         juce::Justification::centredLeft, 1, 0.8f);
    }

    // The snare-and-clap portion, below the third row whatever the number of rows.
    g.setColour(juce::Colour(0xff21252b));
    g.fillRoundedRectangle(x + 6.0f, y + 134.0f, w - 12.0f, 25.0f, 5.0f);
    drawLine(g, "SNARE + CLAP", {x + 16.0f, y + 134.0f, 100.0f, 25.0f}, viewFont(10.5f, 2), juce::Colour(0xffeef1f5),
             juce::Justification::centredLeft);
    // Read from its own setting and not worked out from the serial number. Exactly one of the two
    // buttons is active: false lights EARLY and true lights LATE.
    const bool late = in.unit.portion;
    drawSmallButton(g, portionButtonArea(0), "EARLY", !late, isHit(in.hover, HitKind::PortionChoice, 0));
    drawSmallButton(g, portionButtonArea(1), "LATE", late, isHit(in.hover, HitKind::PortionChoice, 1));
}

} // namespace vo808
