/*
 * Draws a trimmer, turns its position into a quantity and a reading, words each set-up procedure
 * and switches the scope to a chosen set-up. The table trimmerSetups drives all but the drawing: a
 * row index picks the measure, target, knobs and presets. Quantities flow from the published unit
 * through trimmerQuantity into display units, which the reading and reach texts then format. Only
 * applySetUp changes anything, namely the processor's probes and the shared scope settings; the
 * text and quantity functions just read what they are given.
 */
#include "view/service/Trimmers.h"

#include "view/panel/ParamValue.h"

#include "driver/NumberText.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

namespace {

// A rounded rectangle of half-width hw and half-height hh about the origin, turned by
// `angle` (clockwise on the screen) and moved to `centre`.
juce::Path turnedRoundedBox(float hw, float hh, float corner, float angle, juce::Point<float> centre)
{
    juce::Path path;
    path.addRoundedRectangle(-hw, -hh, 2.0f * hw, 2.0f * hh, corner);
    // The box is built around the origin, so it has to be turned before it is moved; the other
    // order would swing it around the origin.
    path.applyTransform(juce::AffineTransform::rotation(angle).translated(centre));
    return path;
}

void fillUnlessEmpty(juce::Graphics& g, const juce::Path& path)
{
    if (!path.isEmpty())
        g.fillPath(path);
}

} // namespace

void drawTrimmer(juce::Graphics& g, juce::Point<float> centre, float radius, float position)
{
    // Written as a negated comparison so that a NaN radius is turned away along with zero and
    // negative ones.
    if (g.getClipBounds().isEmpty() || !(radius > 0.0f))
        return;
    const float r = radius;
    const float x = centre.x;
    const float y = centre.y;
    const float theta = (270.0f * position - 135.0f) * 0.017453292f;

    g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x52)));
    g.fillEllipse(x - r + 0.12f * r, y - r + 0.25f * r, 2.0f * r, 2.0f * r);

    const juce::Rectangle<float> body(x - r, y - r, 2.0f * r, 2.0f * r);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff3f0e8), x - 0.5f * r, y - 0.6f * r,
                                           juce::Colour(0xffb1aea6), x + r, y + r, true));
    g.fillEllipse(body);
    g.setColour(juce::Colour(0x999f9c96));
    g.drawEllipse(body, 0.05f * r);

    // The rotor's half side: its corners lie at most 0.62 * 1.414 = 0.88 of the radius from the
    // centre, so it stays inside the body at any angle.
    const float m = 0.62f * r;
    const auto rotor = turnedRoundedBox(m, m, 0.22f * m, theta, centre);
    g.setColour(juce::Colour(0x80a4a29b));
    // The shift is applied after the turn, so the shadow falls down and to the right whatever the
    // position.
    if (!rotor.isEmpty())
        g.fillPath(rotor, juce::AffineTransform::translation(0.06f * r, 0.1f * r));
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(0xfff4f1eb), x - m, y - m, juce::Colour(0xffcfccc3), x + m, y + m, false));
    fillUnlessEmpty(g, rotor);

    const float v = 0.17f * m;
    g.setColour(juce::Colour(0xff9b968a));
    // The cross slot's arms differ in length, 0.95 against 0.8 of the half side; the longer one
    // shows the position and is vertical at 0.5.
    fillUnlessEmpty(g, turnedRoundedBox(v, 0.95f * m, 0.6f * v, theta, centre));
    fillUnlessEmpty(g, turnedRoundedBox(v, 0.8f * m, 0.6f * v, theta + juce::MathConstants<float>::halfPi, centre));
}

double trimmerQuantity(const UnitSnapshot& unit, int k, double position)
{
    if (k < 0 || k >= trimmerCount)
        return 0.0;
    const auto index = static_cast<size_t>(k);
    const auto& trims = unit.unitTrims;
    // Narrowing both sides lets a position that has passed through a float still match: 0.1 and
    // 0.1f differ as doubles.
    const bool atTrim = static_cast<float>(position) == static_cast<float>(trims.positions[index]);
    const double raw =
        atTrim && trims.exact[index] ? trims.quantities[index] : knobQuantity(k, position, unit.clockParts);
    switch (trimmerSetups[index].measure)
    {
        case TrimmerMeasure::ClockPeriod: return raw * 1000.0;
        case TrimmerMeasure::ClapOffset: return raw;
        case TrimmerMeasure::NoiseLevel: return raw * unit.noiseRms * 1000.0;
        // Period from frequency, so the order of values reverses: 800 Hz gives 1.25 ms, 500 Hz
        // gives 2 ms.
        case TrimmerMeasure::CowbellPeriod: return 1000.0 / raw;
    }
    return 0.0;
}

juce::String fixedText(double value, int decimals)
{
    auto result = karvo::fixedPointText(value, decimals);
    // A value that rounds to zero from below would read "-0.00".
    if (result.startsWithChar('-') && result.containsOnly("-0."))
        result = result.substring(1);
    return result;
}

juce::String trimmerReadingText(int k, double quantity)
{
    if (k < 0 || k >= trimmerCount)
        return {};
    switch (trimmerSetups[static_cast<size_t>(k)].measure)
    {
        case TrimmerMeasure::ClockPeriod:
        case TrimmerMeasure::CowbellPeriod: return fixedText(quantity, quantity < 10.0 ? 2 : 1) + " ms";
        // Position 0 reads -15.00 V, 0.5 reads -7.50 V and 1 reads 0.00 V.
        case TrimmerMeasure::ClapOffset: return fixedText(15.0 * (quantity - 1.0), 2) + " V";
        case TrimmerMeasure::NoiseLevel: return fixedText(std::nearbyint(quantity), 0) + " mV"; // half-way to even
    }
    return {};
}

juce::String setUpProcedureText(int row, const SetUpReadings& readings)
{
    if (row < 0 || row >= trimmerCount)
        return {};
    const auto& setUp = trimmerSetups[static_cast<size_t>(row)];

    // The target as the notes write it: "1.9 ms", not the reading's "1.90 ms".
    juce::String text(setUp.procedure);
    text = text.replace("{target}", karvo::generalPointText(setUp.target) + " ms");
    // The 0.999 leaves room for rounding in a knob that is fully up. One knob below it is enough
    // to print both: 0.5 and 1.0 give "5.0" and "10.0".
    if (setUp.knobs == SetUpKnobs::TempoAndFine && (readings.tempo < 0.999 || readings.fine < 0.999))
        text << " TEMPO is at " << fixedText(readings.tempo * 10.0, 1) << ", FINE at "
             << fixedText(readings.fine * 10.0, 1) << ".";
    if (setUp.knobs == SetUpKnobs::CpLevel && readings.cpLevel < 0.999)
        text << " CP LEVEL is at " << fixedText(readings.cpLevel * 10.0, 1) << ": the notes have it fully clockwise.";

    if (setUp.target > 0.0)
    {
        // Either end may hold the larger quantity, so they are sorted first. Just the two ends are
        // looked at, which relies on the quantity moving one way between them. Ends of 2.4 and 1.9
        // ms with a target of 1.85 give "1.90 ms to 2.40 ms".
        const double lo = std::min(readings.atZero, readings.atOne);
        const double hi = std::max(readings.atZero, readings.atOne);
        if (setUp.target < lo || setUp.target > hi)
        {
            text << " This board's " << setUp.ref << " can't reach it (" << trimmerReadingText(row, lo) << " to "
                 << trimmerReadingText(row, hi);
            if (*setUp.reachCaveat != '\0')
                text << "; " << setUp.reachCaveat;
            text << ").";
        }
    }
    return text;
}

juce::String setUpProcedureText(const VO808Processor& processor, const UnitSnapshot& unit, int row)
{
    if (row < 0 || row >= trimmerCount)
        return {};
    SetUpReadings readings;
    // The tempo trimmer's quantity is taken at TEMPO and FINE fully clockwise whatever
    // the knobs show: knobQuantity's kind 1 is defined that way.
    readings.atZero = trimmerQuantity(unit, row, 0.0);
    readings.atOne = trimmerQuantity(unit, row, 1.0);
    readings.tempo = paramValue(processor, "tempo");
    readings.fine = paramValue(processor, "fine");
    readings.cpLevel = paramValue(processor, "cp_level");
    return setUpProcedureText(row, readings);
}

void applySetUp(ServiceInput& in, int row)
{
    auto& scope = in.scope;
    // Compared before the row is clamped. A click on the active row with no clap playing falls
    // through and restores its presets, which for C.P. OFFSET starts the clap again.
    if (row == scope.setUpRow && scope.playClap)
    {
        // The C.P. OFFSET button's second click: the clap stops, the set-up stays.
        scope.playClap = false;
        return;
    }

    // An outside row is clamped here, not ignored as in the text functions: -1 selects row 0, 9
    // selects row 5.
    const int r = juce::jlimit(0, trimmerCount - 1, row);
    const auto& setUp = trimmerSetups[static_cast<size_t>(r)];
    in.processor.setProbe(0, setUp.probe);
    in.processor.setProbe(1, {});
    scope.caption = juce::String(setUp.testPoint) + "  " + setUp.caption;
    scope.timeBaseIndex = setUp.timeBase;
    scope.voltsIndex = setUp.volts;
    scope.trigger = setUp.trigger;
    scope.setUpRow = r;
    // Set from the table on every change, so leaving C.P. OFFSET for another row also ends its
    // clap.
    scope.playClap = setUp.playClap;
    // Nothing measured so far belongs to the new probe: no trace until the next capture.
    scope.lastTriggerSample.reset();
    scope.reading = 0.0;
    scope.traceMin.clear();
    scope.traceMax.clear();
}

} // namespace vo808
