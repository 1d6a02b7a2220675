// The SERVICE view's right-hand column on real processors: the trimmers' quantities,
// readings and procedures, what a SET UP click does, the scope's and the readouts'
// texts, the TRIMMERS rows and the CIRCUIT rows as drawn, goldens of the whole column,
// and the W.N. LEVEL reading against the noise the machine renders.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/CommaLocale.h"
#include "tests/support/GoldenImage.h"
#include "view/panel/ParamValue.h"
#include "view/panel/ViewStyle.h"
#include "view/service/ProbeMenus.h"
#include "view/service/ScopeColumn.h"
#include "view/service/Trimmers.h"
#include "machine/VO808ProcessorInsides.h"
#include "view/editor/HardwareViewInsides.h"

#include <algorithm>
#include <cmath>

namespace testkit {
using namespace vo808;
namespace {

// Drives the service column through a real processor and its editor view, and reads the result
// back as state, text or pixels. The fixture's helpers write parameters to the processor and paint
// the column into an image, whose colours the tests then sample. The purely textual functions are
// checked from tables without a processor. For real captures a derived fixture renders audio
// blocks, and the view's timer callback, called by hand, turns the captured samples into the
// trace. There the order matters: probe first, then audio, then the timer.
class ServiceColumn : public ProcessorWithEditor
{
protected:
    // setValueNotifyingHost takes the normalised position from 0 to 1, not a reading in ms or mV,
    // so the trims in unitTrims.positions can be passed straight in.
    void setTrimmer(int k, float value) { processor->parameter(trimmerParamIds[k])->setValueNotifyingHost(value); }

    void setParameter(const char* id, float value) { processor->parameter(id)->setValueNotifyingHost(value); }

    // Gives the first channel's probe name. A test that cares about the second channel has to call
    // copyNames itself, as the clap test does.
    juce::String probe() const
    {
        juce::String first, second;
        processor->scopeCapture().copyNames(first, second);
        return first;
    }

    // The column as drawScope paints it, cut out of the view's 1220 x 732 panel area.
    juce::Image column() const
    {
        // The image is the size of the whole panel because drawScope paints in view coordinates.
        // The column is cut out afterwards, which is why the pixel helpers subtract its left edge.
        juce::Image image(juce::Image::RGB, HardwareView::viewWidth, HardwareViewInsides::panelHeight, true);
        {
            juce::Graphics g(image);
            HardwareViewInsides::drawScope(view, g);
        }
        return image.getClippedImage(scopeColumn.toNearestInt());
    }

    // The colour at a view point of the column picture.
    static juce::Colour at(const juce::Image& picture, float x, float y)
    {
        // Tests keep using view coordinates; 916 is the column's left edge, since 916 + 304 =
        // 1220. A view x of 928 therefore reads pixel 12 of the picture. The column starts at the
        // top, so y needs no shift.
        return picture.getPixelAt(juce::roundToInt(x) - 916, juce::roundToInt(y));
    }

    static bool hasColour(const juce::Image& picture, juce::Rectangle<float> area, juce::Colour colour)
    {
        // One pixel of exactly this colour is enough. Blended pixels at smoothed edges don't
        // match, so the area must hold at least one fully covered pixel for text to be found.
        const auto box = area.toNearestInt().translated(-916, 0);
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (picture.getPixelAt(x, y) == colour)
                    return true;
        return false;
    }
};

// ---- Trimmers -----------------------------------------------------------------------

TEST(TrimmerReading, TextsByTrimmer)
{
    // The decimals follow the value before rounding: 9.999 still gets two and reads 10.00, while
    // 10.0 gets one. For trimmer 2 the position p reads as 15 * (p - 1) volts, so 0.5 gives -7.50,
    // and a hair under 1 must not print a minus sign. Millivolts ending in a half go to the even
    // number: 128.5 to 128, 129.5 to 130.
    struct Case
    {
        int k;
        double quantity;
        const char* text;
    };
    const Case cases[] = {
        {0, 1.9, "1.90 ms"},   {0, 9.999, "10.00 ms"},   {0, 10.0, "10.0 ms"}, {1, 12.54, "12.5 ms"},
        {4, 1.849, "1.85 ms"}, {5, 1.25, "1.25 ms"},     {2, 1.0, "0.00 V"},   {2, 0.0, "-15.00 V"},
        {2, 0.5, "-7.50 V"},   {2, 0.9999999, "0.00 V"}, {3, 128.5, "128 mV"}, {3, 129.5, "130 mV"},
        {3, 130.4, "130 mV"},  {3, 0.0, "0 mV"},         {6, 1.0, ""},         {-1, 1.0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmerReadingText(c.k, c.quantity), juce::String(c.text)) << c.k << " " << c.quantity;
}

TEST(TrimmerReading, ReadingsAndScopeTimesKeepThePointInACommaLocale)
{
    // Holds the comma locale for the rest of the test. A formatter that asked the C locale would
    // now write "1,90 ms".
    const testkit::ScopedCommaLocale comma;
    EXPECT_EQ(trimmerReadingText(0, 1.9), juce::String("1.90 ms"));
    EXPECT_EQ(trimmerReadingText(1, 1234.56), juce::String("1234.6 ms"));
    EXPECT_EQ(trimmerReadingText(2, 0.5), juce::String("-7.50 V"));
    EXPECT_EQ(timeText(2.5f), juce::String("2.5 ms"));
}

TEST_F(ServiceColumn, AtTheUnitsTrimTheExactQuantityOneFloatStepAwayTheCurve)
{
    // The edits below go to this local snapshot, so the position, quantity and exact flag can be
    // chosen freely.
    UnitSnapshot unit = processor->copyUnit();
    auto& trims = unit.unitTrims;
    // Position and quantity belong together: while exact is set, a knob at 0.4321 reads the stored
    // 0.00191 s, shown as 1.91 ms, instead of what the curve gives there.
    trims.positions[0] = 0.4321;
    trims.quantities[0] = 0.00191;
    trims.exact[0] = true;
    const double curveAt = 1000.0 * knobQuantity(0, 0.4321, unit.clockParts);
    // If the curve also gave 1.91 here, the checks below could not tell the stored quantity from
    // the computed one.
    ASSERT_GT(std::abs(curveAt - 1.91), 1e-6);

    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 0, 0.4321), 1.91);
    // Another double that is the same 32-bit float is still the unit's trim.
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 0, 0.4321 + 1e-12), 1.91);
    // The next 32-bit float above 0.4321 is about 3e-8 away, the smallest move a float parameter
    // can make there. That is already off the trim, while the 1e-12 above vanishes when rounded to
    // float.
    const double away = std::nextafter(0.4321f, 1.0f);
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 0, away), 1000.0 * knobQuantity(0, away, unit.clockParts));
    trims.exact[0] = false;
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 0, 0.4321), curveAt);

    // Display units: the position itself, millivolts rms, the oscillators' periods.
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 2, 0.25), 0.25);
    // For trimmer 3 the knob's quantity is a factor on the noise source's rms voltage; times 1000
    // it reads in millivolts.
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 3, 0.25), knobQuantity(3, 0.25, unit.clockParts)
                                                         * VO808ProcessorInsides::voiceEngine(*processor).noiseRms()
                                                         * 1000.0);
    // Here the knob's quantity is a frequency in hertz, so 1000 divided by it is the period in
    // milliseconds. For trimmer 0 above it is a time in seconds and is multiplied instead.
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 4, 0.25), 1000.0 / knobQuantity(4, 0.25, unit.clockParts));
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, 6, 0.25), 0.0);
    EXPECT_DOUBLE_EQ(trimmerQuantity(unit, -1, 0.25), 0.0);
}

TEST(SetUpProcedure, KnobNotesAndReachNotes)
{
    // The readings are, in order, the two ends of the trimmer's reach in ms, then the TEMPO, FINE
    // and CP LEVEL positions from 0 to 1. The texts show positions times ten, so 0.25 reads 2.5,
    // and 0.9995 still counts as fully up. The ends may come in either order: 3.4 and 2.1 are
    // written as 2.10 ms to 3.40 ms.
    struct Case
    {
        int row;
        SetUpReadings readings;
        const char* ending;
    };
    const Case cases[] = {
        {0, {1.5, 2.5, 1, 1, 1}, "TM1 for 1.9 ms a cycle."},
        {0, {2.1, 3.4, 1, 1, 1}, "TM1 for 1.9 ms a cycle. This board's TM1 can't reach it (2.10 ms to 3.40 ms)."},
        {0, {3.4, 2.1, 1, 1, 1}, " can't reach it (2.10 ms to 3.40 ms)."},
        {1, {7.0, 9.0, 1.0, 0.5, 1}, "reads 65 +-5 ms. TEMPO is at 10.0, FINE at 5.0."},
        {1, {7.0, 9.0, 1.0, 1.0, 1}, "reads 65 +-5 ms."},
        {1, {7.0, 9.0, 0.9995, 1.0, 1}, "reads 65 +-5 ms."},
        {1,
         {9.0, 12.0, 0.25, 1.0, 1},
         "TEMPO is at 2.5, FINE at 10.0. This board's TM2 can't reach it (9.00 ms to 12.0 ms)."},
        {2, {0, 1, 1, 1, 0.5}, "a 0.5 Vp-p step at its start. CP LEVEL is at 5.0: the notes have it fully clockwise."},
        {2, {0, 0, 1, 1, 1}, "a 0.5 Vp-p step at its start."},
        {3, {0, 1, 1, 1, 1}, "TM4 for 130 mV rms."},
        {4,
         {2.0, 3.0, 1, 1, 1},
         " This board's TM1 can't reach it (2.00 ms to 3.00 ms; C5's early value isn't known)."},
        {5,
         {0.5, 1.0, 1, 1, 1},
         " This board's TM2 can't reach it (0.50 ms to 1.00 ms; C5's early value isn't known)."},
        {5, {1.0, 1.5, 1, 1, 1}, "TP7, the second: TM2 for 1.25 ms."},
    };
    for (const auto& c : cases)
    {
        const auto text = setUpProcedureText(c.row, c.readings);
        // Comparing the ending also proves that a note is absent: a row expected to stop at "for
        // 130 mV rms." would fail if anything followed.
        EXPECT_TRUE(text.endsWith(c.ending)) << c.row << ": " << text;
    }
    EXPECT_EQ(setUpProcedureText(0, SetUpReadings{1.5, 2.5, 1, 1, 1}),
              juce::String("TP2, IC1's INT clock: TM1 for 1.9 ms a cycle."));
    // Rows outside the table, on either side, give an empty text.
    EXPECT_EQ(setUpProcedureText(-1, SetUpReadings{}), juce::String());
    EXPECT_EQ(setUpProcedureText(6, SetUpReadings{}), juce::String());
}

TEST_F(ServiceColumn, TheUnitsOwnProcedureTextsAndTheEarlyCowbell)
{
    // The reference unit's trimmers reach every target; TEMPO at its default gets the note.
    for (int row = 0; row < trimmerCount; ++row)
        EXPECT_FALSE(setUpProcedureText(*processor, processor->copyUnit(), row).contains("can't reach")) << row;
    // Both knobs have to be fully up for the note to go away. Turning FINE alone back to 0.5
    // brings it back, and it then names both positions.
    setParameter("tempo", 1.0f);
    setParameter("fine", 1.0f);
    EXPECT_FALSE(setUpProcedureText(*processor, processor->copyUnit(), 1).contains("TEMPO is at"));
    setParameter("fine", 0.5f);
    EXPECT_TRUE(setUpProcedureText(*processor, processor->copyUnit(), 1).contains(" TEMPO is at 10.0, FINE at 5.0."));

    // Serial 299 is the last one of the first range, 1 to 299. On that unit the trimmers of rows 4
    // and 5 miss their targets, so both texts end with the reach note and its remark on C5.
    processor->changeUnit(299, processor->copyUnit().portion, true);
    for (int row : {4, 5})
        EXPECT_TRUE(
            setUpProcedureText(*processor, processor->copyUnit(), row).endsWith("; C5's early value isn't known)."))
            << row;
}

TEST_F(ServiceColumn, TheClapRowsSetUpButtonTogglesTheClapAndOtherRowsSetUpAgain)
{
    // The first click sets everything at once: probe, caption, time base, volts, trigger and row,
    // and starts the clap. Trigger 6 is the clap's own.
    view.applySetUp(2);
    EXPECT_EQ(probe(), juce::String("cp.o19"));
    EXPECT_EQ(HardwareViewInsides::scope(view).caption, juce::String("TP5  C.P. OFFSET"));
    EXPECT_EQ(HardwareViewInsides::scope(view).timeBaseIndex, 6);
    EXPECT_EQ(HardwareViewInsides::scope(view).voltsIndex, 4);
    EXPECT_EQ(HardwareViewInsides::scope(view).trigger, 6);
    EXPECT_EQ(HardwareViewInsides::scope(view).setUpRow, 2);
    EXPECT_TRUE(HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(setUpButtonText(HardwareViewInsides::scope(view), 2), juce::String("TESTING"));

    // The second click stops the clap and keeps everything else.
    HardwareViewInsides::scope(view).timeBaseIndex = 7;
    // Time base 7 differs from the 6 that the set-up chooses, and the one-column trace stands in
    // for a capture. If the second click set up again, both would be lost.
    HardwareViewInsides::scope(view).traceMin = {0.0f};
    HardwareViewInsides::scope(view).traceMax = {1.0f};
    view.applySetUp(2);
    EXPECT_FALSE(HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(HardwareViewInsides::scope(view).setUpRow, 2);
    EXPECT_EQ(probe(), juce::String("cp.o19"));
    EXPECT_EQ(HardwareViewInsides::scope(view).caption, juce::String("TP5  C.P. OFFSET"));
    EXPECT_EQ(HardwareViewInsides::scope(view).timeBaseIndex, 7);
    EXPECT_EQ(HardwareViewInsides::scope(view).traceMin.size(), 1u);
    EXPECT_EQ(setUpButtonText(HardwareViewInsides::scope(view), 2), juce::String("TEST"));

    // The third sets up again, from scratch.
    view.applySetUp(2);
    // Time base 6 and the empty trace show that this click ran the whole set-up, not just the
    // switch that starts the clap.
    EXPECT_TRUE(HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(HardwareViewInsides::scope(view).timeBaseIndex, 6);
    EXPECT_TRUE(HardwareViewInsides::scope(view).traceMin.empty());

    // Another row while the clap plays: that row, and the clap stops.
    processor->setProbe(1, "wn");
    // A leftover reading and trigger sample, along with the second channel's probe, must all be
    // cleared by the next set-up. Otherwise the new row would start out showing the old row's
    // measurement.
    HardwareViewInsides::scope(view).reading = 3.0;
    HardwareViewInsides::scope(view).lastTriggerSample = 1234u;
    view.applySetUp(0);
    EXPECT_EQ(HardwareViewInsides::scope(view).setUpRow, 0);
    EXPECT_FALSE(HardwareViewInsides::scope(view).playClap);
    EXPECT_EQ(probe(), juce::String("tp2"));
    juce::String first, second;
    // The set-up for row 0 uses one channel, so the "wn" put on the other must be gone.
    processor->scopeCapture().copyNames(first, second);
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(HardwareViewInsides::scope(view).caption, juce::String("TP2  INT CLOCK"));
    EXPECT_EQ(
        (std::array<int, 3>{HardwareViewInsides::scope(view).timeBaseIndex, HardwareViewInsides::scope(view).voltsIndex,
                            HardwareViewInsides::scope(view).trigger}),
        (std::array<int, 3>{2, 5, -2}));
    EXPECT_EQ(HardwareViewInsides::scope(view).reading, 0.0);
    EXPECT_FALSE(HardwareViewInsides::scope(view).lastTriggerSample.has_value());
    EXPECT_EQ(setUpButtonText(HardwareViewInsides::scope(view), 2), juce::String("TEST"));
    EXPECT_EQ(setUpButtonText(HardwareViewInsides::scope(view), 0), juce::String("SET UP"));

    // Rows other than the clap's set up again on every click.
    HardwareViewInsides::scope(view).voltsIndex = 0;
    // The row is already active, yet the click restores volts index 5. Only row 2 treats a
    // repeated click as a switch.
    view.applySetUp(0);
    EXPECT_EQ(HardwareViewInsides::scope(view).voltsIndex, 5);
}

// ---- The scope's texts --------------------------------------------------------------

TEST(ScopeTexts, TimeTextAndVoltsText)
{
    // Below 1 ms the time is written in microseconds, so 0.1 reads 100 us. From there it is in
    // milliseconds, with a decimal where the value needs one: 2.5 keeps it, but 10.0005 is close
    // enough to a whole number to read 10 ms.
    EXPECT_EQ(timeText(0.1f), juce::String("100 us"));
    EXPECT_EQ(timeText(0.5f), juce::String("500 us"));
    EXPECT_EQ(timeText(1.0f), juce::String("1 ms"));
    EXPECT_EQ(timeText(200.0f), juce::String("200 ms"));
    EXPECT_EQ(timeText(2.5f), juce::String("2.5 ms"));
    EXPECT_EQ(timeText(10.0005f), juce::String("10 ms"));
    EXPECT_EQ(voltsText(0), juce::String("50 mV/div"));
    EXPECT_EQ(voltsText(3), juce::String("500 mV/div"));
    EXPECT_EQ(voltsText(5), juce::String("2 V/div"));
    EXPECT_EQ(voltsText(7), juce::String("10 V/div"));
}

TEST(ScopeTexts, ProbeCaptions)
{
    // Names are matched with their case: "out" is the master jack, but "Out" matches nothing and
    // is shown as it stands, like other unknown names. The empty name means the probe is off.
    struct Case
    {
        const char* probe;
        const char* caption;
    };
    const Case cases[] = {
        {"", "off"},
        {"tp2", "TP2"},
        {"tp3", "TP3"},
        {"cp.o19", "TP5"},
        {"wn", "TP4"},
        {"o1", "TP6"},
        {"o2", "TP7"},
        {"data.ch", "CH DATA (PD0)"},
        {"data.bd", "BD DATA (PF2)"},
        {"jack.rs", "RS MULTI OUT"},
        {"out", "MASTER OUT HI"},
        {"mix.lo", "MASTER OUT LO"},
        {"acc", "ACCENT DATA (PF3)"},
        {"trig", "COMMON TRIG"},
        {"ntrig", "IC2a: THE NARROWED TRIG"},
        {"mono", "IC6 PIN 10: THE 1 MS"},
        {"Out", "Out"},
        {"nothing.here", "nothing.here"},
        {"accent.b1", "VR3 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probeCaption(c.probe), juce::String(c.caption)) << c.probe;
}

TEST(ScopeTexts, TitlesTriggersAndReadouts)
{
    // An empty probe wins over a caption, so a caption left from an earlier set-up cannot claim
    // that something is being measured. With a probe but no caption, the probe's own caption is
    // used.
    EXPECT_EQ(scopeTitle({}, "TP2  INT CLOCK"), juce::String("SCOPE  probe off"));
    EXPECT_EQ(scopeTitle("tp2", "TP2  INT CLOCK"), juce::String("SCOPE  on TP2  INT CLOCK"));
    EXPECT_EQ(scopeTitle("jack.cp", {}), juce::String("SCOPE  on CP MULTI OUT"));
    // The negative triggers are modes, -2 for auto and -1 for free run; from 0 up the number is a
    // voice, and 6 is CP.
    EXPECT_EQ(triggerText(-2), juce::String("auto"));
    EXPECT_EQ(triggerText(-1), juce::String("free run"));
    EXPECT_EQ(triggerText(6), juce::String("trig CP"));

    struct Case
    {
        const char* probe;
        double reading;
        const char* name;
        const char* unit;
        const char* value;
    };
    // The dashes have two causes: the probe has no measurement of its own, whatever the reading
    // (5.0 on jack.bd), or it has one but the reading is still 0.0, as for o1.
    const Case cases[] = {
        {"", 5.0, "MEASURE", "", "----"},          {"jack.bd", 5.0, "MEASURE", "", "----"},
        {"wn", 130.4, "AC VOLTS", "mVrms", "130"}, {"wn", 128.5, "AC VOLTS", "mVrms", "128"},
        {"tp3", 8.333, "PERIOD", "ms", "8.33"},    {"tp3", 12.34, "PERIOD", "ms", "12.3"},
        {"o1", 0.0, "PERIOD", "ms", "----"},       {"cp.o19", 6.02, "PEAK-PEAK", "Vp-p", "6.02"},
    };
    for (const auto& c : cases)
    {
        const auto measurement = measurementFor(c.probe);
        EXPECT_EQ(measurement.name, juce::String(c.name)) << c.probe;
        EXPECT_EQ(measurement.unit, juce::String(c.unit)) << c.probe;
        EXPECT_EQ(measurementText(c.probe, c.reading), juce::String(c.value)) << c.probe << " " << c.reading;
    }
    // The flag says whether there is a peak-to-peak value to show; when it is false the number is
    // ignored.
    EXPECT_EQ(peakToPeakText(false, 3.0f), juce::String("----"));
    EXPECT_EQ(peakToPeakText(true, 3.256f), juce::String("3.26"));
}

// ---- TRIMMERS and CIRCUIT -----------------------------------------------------------

TEST(SerialRows, StepsRangesAndNotes)
{
    // Each step is the first serial of a row, so a row ends one below the next step: 300 - 1 gives
    // 000299. The last row has no next step and reads "up".
    const auto steps = serialSteps();
    ASSERT_EQ(steps, (std::vector<int>{1, 300, 10600}));
    EXPECT_EQ(serialRangeText(steps, 0), juce::String("SN 000001 - 000299"));
    EXPECT_EQ(serialRangeText(steps, 1), juce::String("SN 000300 - 010599"));
    EXPECT_EQ(serialRangeText(steps, 2), juce::String("SN 010600 up"));
    EXPECT_EQ(serialRowOf(steps, 103852), 2);
    EXPECT_EQ(serialRowOf(steps, 299), 0);
    EXPECT_EQ(serialRowOf(steps, 300), 1);
    EXPECT_EQ(serialRowOf(steps, 10599), 1);
    // Serial 0 lies below the first step and belongs to no row, hence -1.
    EXPECT_EQ(serialRowOf(steps, 0), -1);
    EXPECT_EQ(thisSerialText(103852), juce::String("this: 103852"));
    EXPECT_EQ(thisSerialText(299), juce::String("this: 000299"));
    EXPECT_TRUE(serialNoteText(2).startsWith("the late board"));
    EXPECT_TRUE(serialNoteText(2).contains("103852"));
    // A row past the last gets the last row's note.
    EXPECT_EQ(serialNoteText(3), serialNoteText(2));
}

TEST_F(ServiceColumn, TheCurrentSerialRowIsLit)
{
    const auto lit = juce::Colour(0xff2b2620);
    const auto plain = juce::Colour(0xff21252b);
    struct Case
    {
        int serial;
        int row;
    };
    // The three serials light each row once, and 299 and 300 sit on both sides of a step, where an
    // off-by-one in the row lookup would show.
    for (const auto c : {Case{103852, 2}, Case{299, 0}, Case{300, 1}})
    {
        processor->changeUnit(c.serial, processor->copyUnit().portion, false);
        const auto picture = column();
        for (int r = 0; r < 3; ++r)
        {
            const auto row = serialRowArea(r);
            EXPECT_EQ(at(picture, row.getX() + 12.0f, row.getY() + 25.0f), r == c.row ? lit : plain)
                << c.serial << " row " << r;
            // Comparing two booleans checks both ways: the current row's dot must have the
            // highlight colour and the other rows' dots must not.
            EXPECT_EQ(at(picture, row.getX() + 14.5f, row.getY() + 10.5f) == highlightColour, r == c.row)
                << c.serial << " dot " << r;
        }
    }
}

TEST_F(ServiceColumn, ATrimmerOffItsTrimTurnsDotAndReadingOrange)
{
    const int k = 3;
    // The parameter keeps a 32-bit float, so the trim is narrowed the same way before it is set
    // and compared.
    const float trim = static_cast<float>(processor->copyUnit().unitTrims.positions[k]);
    setTrimmer(k, trim);
    // If the parameter did not come back as the trim, the colours below would say nothing about
    // being on or off it.
    ASSERT_TRUE(trimmerAtTrim(paramValue(*processor, trimmerParamIds[k]), trim));
    const auto row = trimmerRowArea(k);
    const juce::Rectangle<float> reading(trimmerPanel.getRight() - 96.0f, row.getY() + 18.0f, 84.0f, 14.0f);
    const juce::Point<float> dot(trimmerPanel.getX() + 18.5f, row.getY() + 11.5f);

    auto picture = column();
    EXPECT_EQ(at(picture, dot.x, dot.y), measureColour);
    EXPECT_TRUE(hasColour(picture, reading, juce::Colour(0xffe9ecf1)));
    // Both colours are looked for each time, so a reading drawn in neither, or partly in each,
    // fails too.
    EXPECT_FALSE(hasColour(picture, reading, juce::Colour(0xffffb866)));

    setTrimmer(k, trim + 0.1f);
    picture = column();
    EXPECT_EQ(at(picture, dot.x, dot.y), highlightColour);
    EXPECT_TRUE(hasColour(picture, reading, juce::Colour(0xffffb866)));
    EXPECT_FALSE(hasColour(picture, reading, juce::Colour(0xffe9ecf1)));

    // Going back to the trim must restore the first colours: they follow the present position, not
    // the fact that the knob was moved.
    setTrimmer(k, trim);
    picture = column();
    EXPECT_EQ(at(picture, dot.x, dot.y), measureColour);
    EXPECT_TRUE(hasColour(picture, reading, juce::Colour(0xffe9ecf1)));
}

TEST_F(ServiceColumn, HoverDragAndTheActiveSetUpLightARowAlikeAndOnlyTheActiveButtonIsActive)
{
    // Three reasons to light a row, each on a different one: the pointer over row 1, a drag on the
    // board's trimmer 4, and the active set-up on row 3. Rows 0, 2 and 5 stay plain as the
    // contrast.
    HardwareViewInsides::showPointer(view, {HitKind::TrimmerRow, 1}, {HitKind::BoardTrimmer, 4});
    HardwareViewInsides::scope(view).setUpRow = 3;
    const auto picture = column();
    for (int k = 0; k < trimmerCount; ++k)
    {
        const auto row = trimmerRowArea(k);
        const bool lit = k == 1 || k == 3 || k == 4;
        // The rule is checked by itself as well as in the pixels, so a failure shows whether the
        // decision or the drawing is wrong.
        EXPECT_EQ(trimmerRowLit(HardwareViewInsides::hovered(view), HardwareViewInsides::pressed(view),
                                HardwareViewInsides::scope(view), k),
                  lit)
            << k;
        EXPECT_EQ(at(picture, row.getX() + 12.0f, row.getY() + 30.0f), juce::Colour(lit ? 0xff2b2620 : 0xff21252b))
            << k;
        // The accent bar at the row's left edge.
        EXPECT_EQ(at(picture, row.getX() + 1.0f, row.getY() + 16.0f), lit ? highlightColour : juce::Colour(0xff21252b))
            << k;
        // The active fill belongs to row 3's button alone. Hovering or dragging lights rows 1 and
        // 4 but must leave their buttons as they are.
        const auto button = setUpButtonArea(k);
        EXPECT_EQ(at(picture, button.getX() + 3.0f, button.getY() + 3.0f) == juce::Colour(0xff2a1e12), k == 3) << k;
    }
    // A hovered SET UP button that is not active gets the hover fill.
    HardwareViewInsides::showPointer(view, {HitKind::SetUpButton, 5}, HardwareViewInsides::pressed(view));
    // Painted again because the pointer has moved to another button. The pressed item was passed
    // back unchanged, so only the hover differs from the first picture.
    const auto hovered = column();
    const auto button = setUpButtonArea(5);
    EXPECT_EQ(at(hovered, button.getX() + 3.0f, button.getY() + 3.0f), juce::Colour(0xff2c323b));
}

// ---- The whole column ---------------------------------------------------------------

TEST_F(ServiceColumn, WithNoProbeMatchesItsGolden)
{
    setParameter("tempo", 1.0f);
    setParameter("fine", 1.0f);
    const auto picture = column();
    EXPECT_EQ(picture.getWidth(), 304);
    EXPECT_EQ(picture.getHeight(), 732);
    EXPECT_TRUE(testkit::matchesGolden(picture, "service_column_no_probe"));
    // No trace on the screen: only the screen's fill and its lines.
    const auto screen = scopeScreen.reduced(2.0f);
    // The 2-pixel inset leaves out the screen's edge. The colour looked for is the trace's own, so
    // a single fully lit trace pixel would fail this.
    EXPECT_FALSE(hasColour(picture, screen, juce::Colour(0xffb9ffd0)));
}

TEST_F(ServiceColumn, AFlatAndAnInvertedTraceColumnEachLightOnePixelRow)
{
    processor->setProbe(0, "wn");
    auto& scope = HardwareViewInsides::scope(view);
    // Volts index 2 is 200 mV a division and trigger -1 is free run. The trace is written straight
    // into the scope's state, so no audio is rendered and the picture depends on these numbers
    // alone.
    scope.timeBaseIndex = 3;
    scope.voltsIndex = 2;
    scope.trigger = -1;
    for (int i = 0; i < scopeTraceWidth; ++i)
    {
        // The wave swings 0.25 V and its band adds 0.05 V on each side, so it stays within 0.3 V
        // of zero, 1.5 divisions, and its peak to peak is the 0.6 V set below.
        const float wave = 0.25f * std::sin(static_cast<float>(i) * 0.12f);
        scope.traceMin.push_back(wave - 0.05f);
        scope.traceMax.push_back(wave + 0.05f);
    }
    // A flat column and an inverted one.
    scope.traceMin[40] = scope.traceMax[40] = 0.3f;
    // The minimum lies above the maximum here. The column must be drawn as one thin mark at the
    // maximum, 0.2 V, not as a bar from 0.2 to 0.4 V.
    scope.traceMin[200] = 0.4f;
    scope.traceMax[200] = 0.2f;
    scope.shownPeakToPeak = 0.6f;
    const auto picture = column();

    // Those two columns light one pixel row, or two where it straddles them (their
    // edges are smoothed), and nothing else.
    const auto lit = [&picture](int i) {
        // Collects from top to bottom the rows whose green is above half, so the first entry is
        // the upper edge of the mark. The trace's green is 0xff, and a row that smoothing leaves
        // fainter than half is not counted.
        std::vector<int> rows;
        const float x = scopeScreen.getX() + static_cast<float>(i) + 0.5f;
        for (int y = static_cast<int>(scopeScreen.getY()) + 18; y < static_cast<int>(scopeScreen.getBottom()); ++y)
            if (at(picture, x, static_cast<float>(y)).getGreen() > 0x80)
                rows.push_back(y);
        return rows;
    };
    // The screen is eight divisions tall at 0.2 V each, with 0 V at its centre. So 0.3 V must
    // appear 1.5 divisions above the centre and 0.2 V one division above; y grows downwards, hence
    // the minus sign below.
    const float pixelsPerVolt = (scopeScreen.getHeight() / 8.0f) / 0.2f;
    const float zero = scopeScreen.getCentreY();
    for (const auto& [i, volts] : {std::pair{40, 0.3f}, std::pair{200, 0.2f}})
    {
        const auto rows = lit(i);
        // An empty list would make rows.front() undefined, so the test stops here when nothing is
        // lit.
        ASSERT_GE(rows.size(), 1u) << i;
        EXPECT_LE(rows.size(), 2u) << i;
        EXPECT_NEAR(rows.front(), zero - volts * pixelsPerVolt, 1.0f) << i;
    }
}

// ---- Real captures ------------------------------------------------------------------
//
// The machine renders at 48 kHz in 64-sample blocks, on the serial number of the
// reference unit; the probe is set, and the hit lands at the first sample of a block
// after a second of quiet: the same capture on every run.

class ServiceColumnCapture : public ServiceColumn
{
protected:
    ServiceColumnCapture()
    {
        VO808ProcessorInsides::applySerial(*processor, true); // the default unit's trimmer positions
        // The same rate and block size that render uses. It must come before the first
        // processBlock call.
        processor->prepareToPlay(48000.0, 64);
        setParameter("tempo", 1.0f);
        setParameter("fine", 1.0f);
        view.showService(true);
    }

    // Renders `seconds`, with a MIDI note played at the first sample when one is given.
    void render(double seconds, int note = 0, int velocity = 0)
    {
        // Works in whole blocks and rounds up: 1.0 s is exactly 750 blocks, but 0.25 s is 12000
        // samples and runs 188 blocks, or 12032 samples. The audio itself is thrown away; the
        // tests look at the scope capture.
        juce::AudioBuffer<float> buffer(2, 64);
        for (int done = 0; done < seconds * 48000.0; done += 64)
        {
            // A fresh MIDI buffer for each block keeps the note from being played again in the
            // next one.
            juce::MidiBuffer midi;
            if (done == 0 && note > 0)
                midi.addEvent(juce::MidiMessage::noteOn(10, note, static_cast<juce::uint8>(velocity)), 0);
            processor->processBlock(buffer, midi);
        }
    }

    // The trace's column at the trigger: one division in.
    static constexpr int hitColumn = scopeTraceWidth / 10;

    // The largest distance from 0 V of the trace's columns from .. to - 1, in volts.
    float largestSwing(int from, int to) const
    {
        // Takes in both edges of each column, since the trace may reach further below 0 V than
        // above it. The trace must already be filled up to column `to`.
        float largest = 0.0f;
        for (int x = from; x < to; ++x)
            largest = std::max({largest, std::abs(HardwareViewInsides::scope(view).traceMin[static_cast<size_t>(x)]),
                                std::abs(HardwareViewInsides::scope(view).traceMax[static_cast<size_t>(x)])});
        return largest;
    }

    // The frequency of the trace on screen after `from` pixel columns, from its rising
    // crossings of 0 V, in hertz.
    double traceFrequency(int from) const
    {
        const auto& lo = HardwareViewInsides::scope(view).traceMin;
        const auto& hi = HardwareViewInsides::scope(view).traceMax;
        // Ten divisions span the trace, so at 10 ms a division its whole width is 100 ms.
        const double msPerPixel =
            timeBaseSteps[HardwareViewInsides::scope(view).timeBaseIndex] * 10.0 / scopeTraceWidth;
        int first = -1, last = -1, crossings = 0;
        for (int x = from + 1; x < scopeTraceWidth; ++x)
        {
            // A column holds a minimum and a maximum, so its middle stands for the signal when
            // looking for crossings.
            const auto mid = [&](int i) { return 0.5f * (lo[static_cast<size_t>(i)] + hi[static_cast<size_t>(i)]); };
            // Less than zero before and zero or more after: a column exactly at 0 V is counted
            // once, not twice.
            if (mid(x - 1) < 0.0f && mid(x) >= 0.0f)
            {
                first = first < 0 ? x : first;
                last = x;
                ++crossings;
            }
        }
        // n crossings enclose n - 1 periods. Five of them spread over 72.7 ms give 1000 * 4 /
        // 72.7, about 55 Hz. With fewer than two there is no period, and the result is 0, which
        // also avoids dividing by zero.
        return crossings < 2 ? 0.0 : 1000.0 * (crossings - 1) / ((last - first) * msPerPixel);
    }
};

TEST_F(ServiceColumnCapture, TheBassDrumsJackOnItsOwnTriggerMatchesItsGolden)
{
    // From the menus: the BD MULTI OUT jack, 10 ms and 500 mV a division, triggered by
    // the bass drum's trigger. Then a hit without accent.
    HardwareViewInsides::applyScopeChoice(view, 0, probeMenuId::jack + 0);
    // Menu ids count from 1. Volts id 4 is index 3, 500 mV a division, and trigger id 3 is trigger
    // 0, the bass drum, after auto and free run.
    HardwareViewInsides::applyScopeChoice(view, 2, 7);
    HardwareViewInsides::applyScopeChoice(view, 3, 4);
    HardwareViewInsides::applyScopeChoice(view, 5, 3);
    ASSERT_EQ(probe(), juce::String("jack.bd"));
    // The quiet second comes after the probe is set, so the stretch shown before the hit holds
    // captured silence.
    render(1.0);
    render(0.25, 36, 64);
    // The timer is called by hand once the audio is rendered; this is the step that fills the
    // trace from the capture.
    view.timerCallback();
    // largestSwing and traceFrequency index columns up to the full width, so a shorter trace must
    // stop the test here.
    ASSERT_EQ(HardwareViewInsides::scope(view).traceMax.size(), static_cast<size_t>(scopeTraceWidth));

    // Nothing before the hit, one division in; then a decaying sine of about 55 Hz and
    // 1.9 V peak to peak.
    EXPECT_LT(largestSwing(0, hitColumn - 1), 0.001f);
    EXPECT_NEAR(HardwareViewInsides::scope(view).shownPeakToPeak, 1.9f, 0.2f);
    EXPECT_NEAR(traceFrequency(hitColumn), 55.0, 5.0);
    // The decay: the swing up to column 140 must exceed the swing after it by more than a fifth,
    // which a steady tone would not do.
    EXPECT_GT(largestSwing(hitColumn, 140), 1.2f * largestSwing(140, scopeTraceWidth));
    EXPECT_TRUE(testkit::matchesGolden(column(), "service_column_bass_drum_jack"));
}

TEST_F(ServiceColumnCapture, TheClapSetUpOnItsOwnNodeMatchesItsGolden)
{
    // The SET UP click, then the view's timer: the set-up's first clap is queued, played
    // and caught on the clap's own trigger, and its peak to peak read.
    view.applySetUp(2);
    ASSERT_EQ(probe(), juce::String("cp.o19"));
    render(1.0);
    // This first call queues the clap, so it must come before the next render. The second call
    // picks up what that render captured.
    view.timerCallback();
    render(0.25);
    view.timerCallback();
    ASSERT_EQ(HardwareViewInsides::scope(view).traceMax.size(), static_cast<size_t>(scopeTraceWidth));

    EXPECT_LT(largestSwing(0, hitColumn - 1), 0.001f);
    EXPECT_GT(HardwareViewInsides::scope(view).shownPeakToPeak, 3.0f);
    // On this probe the measurement is the peak to peak itself, so the two numbers must be
    // identical, not merely close.
    EXPECT_EQ(HardwareViewInsides::scope(view).reading, HardwareViewInsides::scope(view).shownPeakToPeak);
    EXPECT_TRUE(testkit::matchesGolden(column(), "service_column_set_up_clap"));
}

// ---- W.N. LEVEL end to end ----------------------------------------------------------

TEST_F(ServiceColumn, TheWnLevelReadingAgreesWithTheNoiseTheMachineRenders)
{
    // Preparation comes before the readings are taken and before any block is processed.
    processor->prepareToPlay(48000.0, 64);
    // The machine starts at the unit's own trim, which the service notes set to 130 mV.
    ASSERT_EQ(paramValue(*processor, trimmerParamIds[3]),
              static_cast<float>(processor->copyUnit().unitTrims.positions[3]));
    EXPECT_EQ(
        trimmerReadingText(3, trimmerQuantity(processor->copyUnit(), 3, processor->copyUnit().unitTrims.positions[3])),
        juce::String("130 mV"));
    view.applySetUp(3);
    ASSERT_EQ(probe(), juce::String("wn"));
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    // Half a second, 375 blocks, well beyond the 0.2 s window measured below.
    for (int done = 0; done < 24000; done += 64)
        processor->processBlock(buffer, midi);

    // The RMS about the mean of the newest 0.2 s of the capture, in millivolts.
    const auto& scope = processor->scopeCapture();
    // The count points one past the newest sample, so the window runs from end - count to end - 1.
    const std::uint32_t end = scope.writeCount.load();
    // The capture runs at the voice engine's internal rate, so 0.2 s is counted in those samples,
    // not in samples at 48 kHz.
    const int count = static_cast<int>(0.2 * VO808ProcessorInsides::voiceEngine(*processor).internalRate());
    // Both numbers are unsigned in the subtraction below; with fewer samples written it would wrap
    // round to a huge index.
    ASSERT_GE(end, static_cast<std::uint32_t>(count));
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double v = scope.read(0, end - static_cast<std::uint32_t>(count) + static_cast<std::uint32_t>(i));
        sum += v;
        squares += v * v;
    }
    const double mean = sum / count;
    // The variance is the mean square less the squared mean, which takes out any constant offset.
    // Rounding can leave a tiny negative number, and the max with 0 keeps it away from the square
    // root.
    const double rmsMillivolts = 1000.0 * std::sqrt(std::max(squares / count - mean * mean, 0.0));

    const double reading = trimmerQuantity(processor->copyUnit(), 3, paramValue(*processor, trimmerParamIds[3]));
    ASSERT_GT(reading, 0.0);
    // Noise over a finite window never gives its exact rms, so 5 % is allowed: about 6.5 mV at a
    // reading of 130 mV.
    EXPECT_NEAR(rmsMillivolts, reading, 0.05 * reading);
}

} // namespace
} // namespace testkit
