// The status bar as the user reads it: the status line and the voice line for the
// machine's and the view's states (also under a comma LC_NUMERIC), the bar's
// geometry, the hint bubbles, the help overlay, and the goldens of the front view
// with its bar and with the help over it.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/GoldenImage.h"
#include "view/editor/StatusBar.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ViewFonts.h"
#include "view/panel/ViewStyle.h"
#include "view/editor/HardwareViewInsides.h"

#include <clocale>
#include <locale>
#include <string>

namespace testkit {
using namespace vo808;
namespace {

// A comma for the decimal point, for C's formatting (where the locale is installed)
// and for C++ streams, as a host may set it; the previous ones come back at the end.
struct CommaDecimalPoint : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds the group size as a char value, not the digit 3. Groups are three digits
    // long, so a stream under this locale writes 1234.5 as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};

// Both locales are global to the process, so everything that formats text while an object of this
// class lives is affected, not just the view under test. Keep its scope as small as the checks
// that need it.
class ScopedCommaLocale
{
public:
    // setlocale with a null pointer just asks for the current name, and a later call may overwrite
    // the text it returns, hence the copy into a string. The new std::locale owns the facet and
    // deletes it. A locale built from a facet has no name, so installing it doesn't reliably reach
    // C's formatting, which is why the body sets LC_NUMERIC by itself.
    ScopedCommaLocale()
        : savedC(std::setlocale(LC_NUMERIC, nullptr)),
          savedCpp(std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint)))
    {
        // Where the locale isn't installed this returns null and changes nothing. The result isn't
        // looked at, so the tests then run with the comma for streams alone.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~ScopedCommaLocale()
    {
        std::setlocale(LC_NUMERIC, savedC.c_str());
        std::locale::global(savedCpp);
    }

private:
    // Members are initialised in the order they are declared, so the C name is read before the
    // global C++ locale is swapped. Keep savedC first.
    std::string savedC;
    std::locale savedCpp;
};

const juce::String allQuiet = juce::String().paddedRight(' ', 33); // eleven blanks of two, each and a space
// What the SERVICE view says with nothing special under the pointer, for the serial number 300.
// The number is filled up with zeros to six digits.
const juce::String serviceDefault300 = "SN 000300   wheel: zoom, drag: move";
const juce::String latchedStep1And5 = "1, 5 held: click them or Esc to release";

// Each test gets a fresh fixture: a machine with a CPU ROM and its view, in Play, powered, stopped
// at 120 BPM. Tests change the view's state through a snapshot they hand it, while the mode and
// the cables are set on the processor and are expected in the texts without a new snapshot.
class StatusBar : public ::testing::Test
{
protected:
    StatusBar()
    {
        setMode(4); // Play
        // The snapshot is read, changed and handed back, so the fields not named here keep what
        // the view already had.
        auto state = HardwareViewInsides::snapshot(view);
        state.power = true;
        state.running = false;
        state.hostSynced = false;
        state.tempo = 120.0;
        HardwareViewInsides::showSnapshot(view, state);
    }

    // ASSERT_NE returns from the function it stands in, which a constructor doesn't allow. That is
    // why the check sits in a void helper that the constructor calls.
    void setMode(int index)
    {
        auto* mode = dynamic_cast<juce::AudioParameterChoice*>(processor->parameter("mode"));
        ASSERT_NE(mode, nullptr);
        *mode = index;
    }

    // A right-button press latches the key, and the release that follows leaves it held. Without
    // the release the key would be held by the mouse as well as by the latch.
    void latch(const juce::String& param)
    {
        view.panelKeys().mousePress(keyElement(param), juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                                    true);
        view.panelKeys().mouseRelease(keyElement(param));
    }

    // Pulls every cable first, so the list is the whole set afterwards and an empty list leaves
    // none. The numbers are the voices in the order of the status line: 0 is BD, 6 is CP/MA, 10 is
    // CH.
    void plug(std::initializer_list<int> voices)
    {
        for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
            processor->plugCable(voice, false);
        for (int v : voices)
            processor->plugCable(v, true);
    }

    // The bar as painted, at the view's logical size.
    juce::Image paintedView() { return view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f); }

    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse. The platform is in place before a processor or a view is made, the ROM exists
    // before the processor that takes its address, and the view goes before the processor it
    // refers to.
    FakePlatform fake;
    ScopedViewPlatform scoped{fake.platform()};
    const juce::MemoryBlock rom = idleRom();
    std::unique_ptr<VO808Processor> processor = makeProcessor(&rom);
    // A machine without a CPU ROM, for the voice mode. Tests that need a view of it make their
    // own.
    std::unique_ptr<VO808Processor> voiceOnly = makeProcessor();
    HardwareView view{*processor};
};

// One row of the status line table. Rows are written as plain lists of values, so the order of the
// fields is part of every row, and a new field belongs at the end or in all the rows.
struct MachineCase
{
    const char* what;
    bool rom = true, power = true, running = false, synced = false;
    double tempo = 120.0;
    // An initializer_list doesn't own its values. They live as long as the array of cases they are
    // written in, so a row copied out of that array must not outlive it.
    std::initializer_list<int> cables{};
    int picture = 0; // 0 front, 1 REAR
    const char* status;
};

// Runs the whole table twice, with the decimal point and with the comma, and expects the same
// text: formatting that follows the locale would give "120,0 BPM" in the second pass.
TEST_F(StatusBar, TheStatusLineFollowsTheMachineAndTheViewAlsoUnderACommaLocale)
{
    // The rows also fix what wins. Power off hides tempo and mode, a missing ROM hides run, sync
    // and tempo, and sync shows HOST even while running. Cables are named in both pictures, but
    // "no cables" is said just for REAR. RUN has two spaces after it where HOST and STOP have one,
    // so the tempo starts at the sixth character in all three.
    const MachineCase cases[] = {
        {"power off", true, false, true, false, 120.0, {}, 0, "POWER OFF"},
        {"power off, cables", true, false, true, false, 120.0, {0, 6}, 0, "POWER OFF   MULTI OUT: BD CP/MA"},
        {"power off, REAR",
         true,
         false,
         false,
         false,
         120.0,
         {},
         1,
         "POWER OFF   MULTI OUT: no cables, all on the main out"},
        {"no CPU ROM", false, true, true, true, 120.0, {}, 0, "VOICE MODE (no CPU ROM): MIDI plays the voices"},
        {"no CPU ROM, cable",
         false,
         true,
         false,
         false,
         120.0,
         {10},
         0,
         "VOICE MODE (no CPU ROM): MIDI plays the voices   MULTI OUT: CH"},
        {"running", true, true, true, false, 120.0, {}, 0, "RUN  120.0 BPM   PLAY"},
        {"synced", true, true, true, true, 120.0, {}, 0, "HOST 120.0 BPM   PLAY"},
        {"stopped", true, true, false, false, 120.0, {}, 0, "STOP 120.0 BPM   PLAY"},
        {"a tempo with a fraction", true, true, true, false, 133.46, {}, 0, "RUN  133.5 BPM   PLAY"},
        {"a slow tempo", true, true, false, false, 30.04, {}, 0, "STOP 30.0 BPM   PLAY"},
        {"a tempo rounding up to the next whole", true, true, true, false, 299.96, {}, 0, "RUN  300.0 BPM   PLAY"},
        {"every cable",
         true,
         true,
         true,
         false,
         120.0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         0,
         "RUN  120.0 BPM   PLAY   MULTI OUT: BD SD LT/LC MT/MC HT/HC RS/CL CP/MA CB CY OH CH"},
        {"REAR, no cable",
         true,
         true,
         false,
         false,
         120.0,
         {},
         1,
         "STOP 120.0 BPM   PLAY   MULTI OUT: no cables, all on the main out"},
        {"REAR, two cables", true, true, false, false, 120.0, {2, 9}, 1, "STOP 120.0 BPM   PLAY   MULTI OUT: LT/LC OH"},
    };
    HardwareView voiceView{*voiceOnly};
    {
        auto* mode = dynamic_cast<juce::AudioParameterChoice*>(voiceOnly->parameter("mode"));
        *mode = 4;
    }
    for (bool comma : {false, true})
    {
        // Held by pointer so that the first pass can do without it. It is destroyed at the end of
        // the pass, which puts the earlier locales back even when an expectation has failed.
        std::unique_ptr<ScopedCommaLocale> locale;
        if (comma)
            locale = std::make_unique<ScopedCommaLocale>();
        for (const auto& c : cases)
        {
            auto& v = c.rom ? view : voiceView;
            auto& p = c.rom ? *processor : *voiceOnly;
            // The rows share two machines, so the cables of the row before must come out first.
            // Otherwise the row after "every cable" would still name eleven voices.
            for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
                p.plugCable(voice, false);
            for (int voice : c.cables)
                p.plugCable(voice, true);
            auto state = HardwareViewInsides::snapshot(v);
            state.power = c.power;
            state.running = c.running;
            state.hostSynced = c.synced;
            state.tempo = c.tempo;
            HardwareViewInsides::showSnapshot(v, state);
            v.showRear(c.picture == 1);
            const auto texts = HardwareViewInsides::statusTexts(v);
            // One digit after the point, rounded: 133.46 gives 133.5, 30.04 gives 30.0, and 299.96
            // carries over to 300.0.
            EXPECT_EQ(texts.status, juce::String(c.status)) << c.what << (comma ? " (comma locale)" : "");
            // Whole in the room the bar has for it, never cut.
            EXPECT_LE(viewFont(11.0f, 0).getStringWidthFloat(texts.status),
                      HardwareViewInsides::barLayout(v).statusLine.getWidth())
                << c.what;
            EXPECT_FALSE(texts.latched) << c.what;
            if (!c.power)
            {
                EXPECT_EQ(texts.voices, allQuiet) << c.what;
            }
        }
        // The SERVICE view's serial number, too.
        processor->changeUnit(300, processor->copyUnit().portion, false);
        // The SERVICE view is left again below, because the next pass starts with the machine's
        // lines, which this view doesn't show.
        view.showService(true);
        EXPECT_EQ(HardwareViewInsides::statusTexts(view).status, serviceDefault300) << (comma ? "comma locale" : "");
        view.showService(false);
    }
}

TEST_F(StatusBar, TheModeIsTheParametersTextInCapitals)
{
    auto state = HardwareViewInsides::snapshot(view);
    state.running = true;
    HardwareViewInsides::showSnapshot(view, state);
    // No new snapshot is shown after the mode changes, so the text has to come from the parameter
    // as it is now. The choices count from 0: 1 is the first part, 3 manual play, 4 play.
    setMode(1);
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).status, "RUN  120.0 BPM   1ST PART");
    setMode(3);
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).status, "RUN  120.0 BPM   MANUAL PLAY");
}

TEST_F(StatusBar, LatchedKeysReplaceTheLineInTheLatchedColourInEveryView)
{
    // The cable would add "MULTI OUT: BD" to the usual line. Its absence below shows that the
    // latched text takes the place of the whole line, and it comes back at the end of the test.
    plug({0});
    latch("clear");
    auto texts = HardwareViewInsides::statusTexts(view);
    EXPECT_EQ(texts.status, "CLEAR held: click it or Esc to release");
    EXPECT_TRUE(texts.latched);

    view.panelKeys().releaseAll();
    // Latched as 5 and then 1, but expected as "1, 5": the line doesn't follow the order of the
    // clicks.
    latch("step5");
    latch("step1");
    for (int picture = 0; picture < 2; ++picture)
    {
        view.showRear(picture == 1);
        texts = HardwareViewInsides::statusTexts(view);
        EXPECT_EQ(texts.status, latchedStep1And5) << picture;
        EXPECT_TRUE(texts.latched);
    }
    // SERVICE: the line says what is under the pointer, still in the latched colour.
    view.showService(true);
    processor->changeUnit(300, processor->copyUnit().portion, false);
    texts = HardwareViewInsides::statusTexts(view);
    EXPECT_EQ(texts.status, serviceDefault300);
    EXPECT_TRUE(texts.latched);

    // Keys held without a latch change nothing.
    view.panelKeys().releaseAll();
    view.showService(false);
    // A plain press that isn't released: the key is down, but by the mouse and not by a latch, so
    // the usual line stays.
    view.panelKeys().mousePress(keyElement("step3"), {}, true);
    EXPECT_FALSE(HardwareViewInsides::statusTexts(view).latched);
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).status, "STOP 120.0 BPM   PLAY   MULTI OUT: BD");
}

TEST_F(StatusBar, TheServiceLineSaysWhatIsUnderThePointer)
{
    view.showService(true);
    processor->changeUnit(300, processor->copyUnit().portion, false);
    const juce::String controls = "the panel's controls, on the boards: they work as on the panel";
    // Shared by the row in the list and the trimmer on the board: index 0 is the same trimmer in
    // both, so both give the same words.
    const juce::String tm1Drag =
        "TM1 100k(B) (main) INT CLOCK: drag across (shift: finer), double-click: back to the unit's trim";
    struct Case
    {
        Hit hover;
        juce::String status;
    };
    // The index counts the trimmers across both boards and isn't the TM number. Indices 0 to 3 are
    // on the main board and 4 and 5 on the voicing board, where the numbering starts again, so 0
    // and 4 are both a TM1 and the board's name in brackets tells them apart. The rows from the
    // empty hit on have no text of their own and fall back to the serial number, Power among them
    // although it is a panel control.
    const Case cases[] = {
        {{HitKind::Knob, 365}, controls},
        {{HitKind::RotarySwitch, 309}, controls},
        {{HitKind::SlideSwitch, 387}, controls},
        {{HitKind::LeverSwitch, 397}, controls},
        {{HitKind::Key, 346}, controls},
        {{HitKind::SerialRow, 1}, "the circuit as Roland built it from that serial number on (SN p.15)"},
        {{HitKind::PortionChoice, 0},
         "the snare and clap as first drawn, or with the later values of the notes' PORTION CHANGED box (SN p.9, no "
         "serial given)"},
        {{HitKind::SetUpButton, 0}, "TM1 INT CLOCK: the notes' procedure, the probe on TP2"},
        {{HitKind::SetUpButton, 2}, "TM3 C.P. OFFSET: the notes' procedure, the probe on TP5, CP played"},
        {{HitKind::SetUpButton, 5}, "TM2 COWBELL FREQ.2: the notes' procedure, the probe on TP7"},
        {{HitKind::TrimmerRow, 0}, tm1Drag},
        {{HitKind::BoardTrimmer, 0}, tm1Drag},
        {{HitKind::BoardTrimmer, 3},
         "TM4 22k(B) (main) W.N. LEVEL: drag across (shift: finer), double-click: back to the unit's trim"},
        {{HitKind::TrimmerRow, 4},
         "TM1 220k(B) (voicing) COWBELL FREQ.1: drag across (shift: finer), double-click: back to the unit's trim"},
        {{}, serviceDefault300},
        {{HitKind::Power, 304}, serviceDefault300},
        {{HitKind::SyncButton, -1}, serviceDefault300},
        {{HitKind::HelpButton, -1}, serviceDefault300},
        {{HitKind::RearButton, -1}, serviceDefault300},
        {{HitKind::ServiceButton, -1}, serviceDefault300},
        {{HitKind::BoardArea, -1}, serviceDefault300},
        {{HitKind::ScopeColumn, -1}, serviceDefault300},
        {{HitKind::ScopeField, 2}, serviceDefault300},
    };
    for (const auto& c : cases)
    {
        HardwareViewInsides::showPointer(view, c.hover);
        EXPECT_EQ(HardwareViewInsides::statusTexts(view).status, c.status)
            << static_cast<int>(c.hover.kind) << ", " << c.hover.index;
    }
    // The empty hit takes the pointer off everything, so the checks below read the default line.
    // 103852 already has six digits and gets no zeros in front.
    HardwareViewInsides::showPointer(view, {});
    processor->changeUnit(103852, processor->copyUnit().portion, false);
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).status, "SN 103852   wheel: zoom, drag: move");
    // Power, ROM and cables say nothing in the SERVICE view.
    auto state = HardwareViewInsides::snapshot(view);
    // On the front view this state would read "POWER OFF" and name the SD cable.
    state.power = false;
    HardwareViewInsides::showSnapshot(view, state);
    plug({1});
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).status, "SN 103852   wheel: zoom, drag: move");
}

TEST_F(StatusBar, TheVoiceLineNamesTheVoicesSounding)
{
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).voices, allQuiet);
    auto state = HardwareViewInsides::snapshot(view);
    // A voice counts as sounding above 0.05, so 0.051 shows and exactly 0.05 doesn't. A level over
    // 1 gives the plain name like any other.
    state.voiceLevels[0] = 0.5f;   // BD
    state.voiceLevels[6] = 0.051f; // CP
    state.voiceLevels[10] = 0.05f; // CH, not above the threshold
    state.voiceLevels[9] = 2.0f;   // OH
    HardwareViewInsides::showSnapshot(view, state);
    // Each voice its name or two blanks, and one blank after each.
    const juce::String expected =
        "BD " + juce::String::repeatedString("   ", 5) + "CP " + juce::String::repeatedString("   ", 2) + "OH " + "   ";
    // Silent voices keep their place, so a name doesn't move when others start or stop. Here BD is
    // followed by five blank places (1 to 5), CP by two (7 and 8), and OH by one for CH, which
    // makes 11 places of 3 characters, 33 in all.
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).voices, expected);
    // In every view.
    view.showService(true);
    EXPECT_EQ(HardwareViewInsides::statusTexts(view).voices, expected);
}

TEST_F(StatusBar, TheBarsButtonsAndLinesLieWhereTheyAreDrawn)
{
    // The buttons run from x = 10 with 8 px between them: 10 + 110 + 8 = 128, 128 + 64 + 8 = 200,
    // and the last ends at 282, so the status line starts at 282 + 14 = 296. In height they are
    // centred in the bar: 732 + (40 - 26) / 2 = 739.
    const auto layout = HardwareViewInsides::barLayout(view);
    EXPECT_EQ(layout.bar, juce::Rectangle<float>(0.0f, 732.0f, 1220.0f, 40.0f));
    ASSERT_EQ(layout.buttons.size(), 3u);
    EXPECT_EQ(layout.buttons[static_cast<size_t>(HardwareViewInsides::syncButton)],
              juce::Rectangle<float>(10.0f, 739.0f, 110.0f, 26.0f));
    EXPECT_EQ(layout.buttons[static_cast<size_t>(HardwareViewInsides::rearButton)],
              juce::Rectangle<float>(128.0f, 739.0f, 64.0f, 26.0f));
    EXPECT_EQ(layout.buttons[static_cast<size_t>(HardwareViewInsides::serviceButton)],
              juce::Rectangle<float>(200.0f, 739.0f, 82.0f, 26.0f));
    EXPECT_EQ(layout.helpButton, juce::Rectangle<float>(1176.0f, 739.0f, 34.0f, 26.0f));
    // The status line from 14 px after the last button to 14 px before the voice
    // names at their widest, all eleven sounding, which end at 1164.
    const float allVoices = viewFont(11.0f, 0).getStringWidthFloat("BD SD LT MT HT RS CP CB CY OH CH ");
    EXPECT_EQ(layout.statusLine.getX(), 296.0f);
    // Compared with a tolerance because the text width needn't be a whole number. The other
    // positions are sums of whole numbers and are compared exactly.
    EXPECT_FLOAT_EQ(layout.statusLine.getRight(), 1164.0f - allVoices - 14.0f);
    EXPECT_GT(layout.statusLine.getRight(), 900.0f);
    EXPECT_EQ(layout.statusLine.getY(), 732.0f);
    EXPECT_EQ(layout.statusLine.getHeight(), 40.0f);
    // This rectangle begins at 714, left of where the status line ends, so the two areas overlap.
    // What keeps the texts apart is the measured width of the names, not the rectangles.
    EXPECT_EQ(layout.voiceLine, juce::Rectangle<float>(714.0f, 732.0f, 450.0f, 40.0f));
    EXPECT_EQ(layout.voiceLine.getRight(), 1164.0f);
    EXPECT_LE(layout.voiceLine.getRight(), layout.helpButton.getX());

    // The hints of the buttons the view made.
    EXPECT_EQ(HardwareViewInsides::barButtons(view)[static_cast<size_t>(HardwareViewInsides::syncButton)].hint,
              "OFF: the 808's own clock. HOST: run from the DAW's transport (DIN sync)");
    EXPECT_EQ(HardwareViewInsides::barButtons(view)[static_cast<size_t>(HardwareViewInsides::rearButton)].hint,
              "The rear panel: the MULTI OUT jacks");

    // A further button goes 8 px after the last; the status line starts 14 px after it.
    const int extra = HardwareViewInsides::addBarButton(view, 40.0f, "x");
    EXPECT_EQ(HardwareViewInsides::barLayout(view).buttons[static_cast<size_t>(extra)],
              juce::Rectangle<float>(290.0f, 739.0f, 40.0f, 26.0f));
    EXPECT_EQ(HardwareViewInsides::barLayout(view).statusLine.getX(), 344.0f);
}

// Checks the painted pixels, since the layout alone can't show that the text is really cut.
// Anything in the bar that isn't its fill colour counts as drawn.
TEST_F(StatusBar, ALongStatusLineIsCutBeforeTheVoiceNamesAndTheVoicesEndBefore1164)
{
    // Every key but START/STOP latched, and a wide further button that leaves the
    // line less room than it needs.
    for (int step = 1; step <= 16; ++step)
        latch("step" + juce::String(step));
    latch("clear");
    latch("tap");
    HardwareViewInsides::addBarButton(view, 300.0f, {});
    const auto line = HardwareViewInsides::barLayout(view).statusLine;
    // The premise of the test: if the text fitted, nothing would be cut and the empty gap below
    // would prove nothing.
    ASSERT_GT(viewFont(11.0f, 0).getStringWidthFloat(HardwareViewInsides::statusTexts(view).status), line.getWidth());
    // With all voices sounding the names reach furthest left, which is the narrowest the gap can
    // get.
    auto allSounding = HardwareViewInsides::snapshot(view);
    for (auto& level : allSounding.voiceLevels)
        level = 1.0f;
    HardwareViewInsides::showSnapshot(view, allSounding);

    const auto image = paintedView();
    const auto background = viewPalette::barFill;
    const int end = static_cast<int>(std::floor(line.getRight()));
    const int voicesStart = static_cast<int>(
        std::ceil(1164.0f - viewFont(11.0f, 0).getStringWidthFloat(HardwareViewInsides::statusTexts(view).voices)));
    int textPixelsBeforeTheEnd = 0, inTheGap = 0, voicePixels = 0;
    for (int y = 734; y < 772; ++y)
    {
        // The last 100 px of the line must hold text, so a line that is cut far too early fails as
        // well.
        for (int x = end - 100; x < end; ++x)
            textPixelsBeforeTheEnd += image.getPixelAt(x, y) != background ? 1 : 0;
        // One pixel is left out on either side, as the ends of both texts can fall between whole
        // pixels and smooth into the next column.
        for (int x = end + 1; x < voicesStart - 1; ++x)
            inTheGap += image.getPixelAt(x, y) != background ? 1 : 0;
        for (int x = voicesStart; x < 1164; ++x)
            voicePixels += image.getPixelAt(x, y) != background ? 1 : 0;
        // The 12 px between the voice names and the ? button at 1176 have to be empty too, and are
        // added to the same count.
        for (int x = 1164; x < 1176; ++x)
            inTheGap += image.getPixelAt(x, y) != background ? 1 : 0;
    }
    EXPECT_GT(textPixelsBeforeTheEnd, 100);
    EXPECT_GT(voicePixels, 100);
    EXPECT_EQ(inTheGap, 0);
}

TEST_F(StatusBar, AButtonsBubbleLiesJustAboveTheBarInsideTheView)
{
    // The view's 1220 by 772 less 4 px on every side, which puts the right limit at 1216 and the
    // bottom one at 768.
    const juce::Rectangle<float> inside{4.0f, 4.0f, 1212.0f, 764.0f};
    struct Case
    {
        HitKind kind;
        juce::String hint;
    };
    const Case cases[] = {
        {HitKind::SyncButton, "OFF: the 808's own clock. HOST: run from the DAW's transport (DIN sync)"},
        {HitKind::RearButton, "The rear panel: the MULTI OUT jacks"},
        {HitKind::ServiceButton, "Take the panel off: every part on the boards, the six trimmers and a scope"},
        {HitKind::HelpButton, "The computer keys and what the mouse does"},
    };
    for (const auto& c : cases)
    {
        HardwareViewInsides::showPointer(view, {c.kind, -1});
        const auto bubble = HardwareViewInsides::hintBubble(view);
        ASSERT_TRUE(bubble.has_value()) << static_cast<int>(c.kind);
        EXPECT_EQ(bubble->text, c.hint);
        // The bubble is 22 px high and ends at 731, one pixel above the bar's top edge at 732. Its
        // width is that of the text plus 16 px.
        EXPECT_EQ(bubble->area.getY(), 709.0f);
        EXPECT_EQ(bubble->area.getBottom(), 731.0f);
        EXPECT_TRUE(inside.contains(bubble->area)) << bubble->area.toString();
        EXPECT_NEAR(bubble->area.getWidth(), viewFont(12.0f, 1).getStringWidthFloat(c.hint) + 16.0f, 0.01f);
    }
    // The ? bubble is held inside the view's right edge.
    HardwareViewInsides::showPointer(view, {HitKind::HelpButton, -1});
    EXPECT_EQ(HardwareViewInsides::hintBubble(view)->area.getRight(), 1216.0f);

    // None while a mouse button is held (on anything) or the help is shown, and none
    // over anything that is not a bar button.
    HardwareViewInsides::showPointer(view, {HitKind::HelpButton, -1}, {HitKind::Knob, 365});
    EXPECT_FALSE(HardwareViewInsides::hintBubble(view).has_value());
    // Lets go of the button again, so that the help is the one thing left that can hide the
    // bubble. In the same way the help is closed before the loop, which leaves the kind of hit as
    // the reason there.
    HardwareViewInsides::showPointer(view, {HitKind::HelpButton, -1});
    view.showHelp(true);
    EXPECT_FALSE(HardwareViewInsides::hintBubble(view).has_value());
    view.showHelp(false);
    for (const Hit other : {Hit{}, Hit{HitKind::Knob, 365}, Hit{HitKind::Jack, 3}, Hit{HitKind::TrimmerRow, 1}})
    {
        HardwareViewInsides::showPointer(view, other);
        EXPECT_FALSE(HardwareViewInsides::hintBubble(view).has_value());
    }
}

TEST_F(StatusBar, TheServiceButtonsHintFollowsTheServiceView)
{
    HardwareViewInsides::showPointer(view, {HitKind::ServiceButton, -1});
    view.showService(true);
    // The pointer is set again after the view has switched, so the bubble is asked for with the
    // button surely under it, whatever the switch does to the pointer.
    HardwareViewInsides::showPointer(view, {HitKind::ServiceButton, -1});
    EXPECT_EQ(HardwareViewInsides::hintBubble(view)->text, "Put the panel back");
    // The bubble's text is expected right without a paint, while the hint stored with the button
    // is read after one. Leave the paint in front of that check.
    paintedView();
    EXPECT_EQ(HardwareViewInsides::barButtons(view)[static_cast<size_t>(HardwareViewInsides::serviceButton)].hint,
              "Put the panel back");

    view.showService(false);
    HardwareViewInsides::showPointer(view, {HitKind::ServiceButton, -1});
    EXPECT_EQ(HardwareViewInsides::hintBubble(view)->text,
              "Take the panel off: every part on the boards, the six trimmers and a scope");
    paintedView();
    EXPECT_EQ(HardwareViewInsides::barButtons(view)[static_cast<size_t>(HardwareViewInsides::serviceButton)].hint,
              "Take the panel off: every part on the boards, the six trimmers and a scope");
}

TEST(Help, TwentyTwoLinesCentredOnThePanelArea)
{
    const auto& lines = helpLines();
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines[0], "1 2 3 4 5 6 7 8               step keys 1-8   (BASIC RHYTHM 1-8)");
    EXPECT_EQ(lines[1], "Q W E R T Y U I               step keys 9-16  (BASIC RHYTHM 9-12, INTRO/FILL IN 1-4)");
    EXPECT_EQ(lines[2], "Backspace, Delete             CLEAR");
    EXPECT_EQ(lines[3], "Return                        TAP (INTRO SET / FILL IN TRIGGER)");
    EXPECT_EQ(lines[4], "Space                         START/STOP");
    EXPECT_EQ(lines[5],
              "F1-F6                         MODE: pattern clear, 1st part, 2nd part, manual play, play, compose");
    // The two empty lines set the groups of the help apart. They take a full line of height and
    // count among the 22.
    EXPECT_TRUE(lines[6].isEmpty());
    EXPECT_TRUE(lines[18].isEmpty());
    EXPECT_EQ(lines[12],
              "REAR: the back panel. In a DAW a cable in a MULTI OUT jack takes its voice to its own output.");
    EXPECT_EQ(lines[21],
              "Space: standalone only (in a DAW it is the DAW's transport). Any click, ? or Escape closes this.");

    // The height adds up from 24 px above the title, 24 for the title, 16 below it, 22 lines of 21
    // and 20 at the bottom: 84 + 462 = 546. Centred on the 732 px above the bar, the panel starts
    // at (732 - 546) / 2 = 93. In width it is 980 centred in 1220, with the text 24 px in from
    // either side.
    const auto layout = helpLayout(lines.size());
    EXPECT_EQ(layout.panel, juce::Rectangle<float>(120.0f, 93.0f, 980.0f, 546.0f));
    EXPECT_EQ(layout.title, juce::Rectangle<float>(144.0f, 117.0f, 932.0f, 24.0f));
    ASSERT_EQ(layout.lines.size(), 22u);
    EXPECT_EQ(layout.lines[0], juce::Rectangle<float>(144.0f, 157.0f, 932.0f, 21.0f));
    EXPECT_EQ(layout.lines[21], juce::Rectangle<float>(144.0f, 157.0f + 21.0f * 21.0f, 932.0f, 21.0f));
    EXPECT_EQ(layout.lineFontHeight, 12.5f);

    // Many lines: they get lower and smaller to stay on the panel.
    const auto crowded = helpLayout(40);
    EXPECT_FLOAT_EQ(crowded.lines[1].getY() - crowded.lines[0].getY(), 628.0f / 40.0f);
    EXPECT_FLOAT_EQ(crowded.lineFontHeight, 628.0f / 40.0f - 6.0f);
    EXPECT_FLOAT_EQ(crowded.panel.getCentreY(), 366.0f);
}

TEST(ElementLabels, LineBreaksBecomeSpaces)
{
    EXPECT_EQ(oneLineLabel("INSTRUMENT\nSELECT"), "INSTRUMENT SELECT");
    // A carriage return with its line feed is one break and gives one space, as does a carriage
    // return alone. Two line feeds are two breaks and give two spaces.
    EXPECT_EQ(oneLineLabel("A\r\nB\rC\n\nD"), "A B C  D");
    EXPECT_EQ(oneLineLabel("CLEAR"), "CLEAR");
    EXPECT_EQ(elementLabel(keyElement("step5")), "5");
    EXPECT_EQ(elementLabel(keyElement("start")), "START/STOP");
    // Both ends of the range: -1, which hits without an element carry, and the first index past
    // the last element give an empty label instead of reading outside the list.
    EXPECT_EQ(elementLabel(-1), "");
    EXPECT_EQ(elementLabel(static_cast<int>(panelElements().size())), "");
}

// The front view of a machine switched off: the machine renders a block with its
// power off and the view's timer takes the machine's snapshot.
TEST_F(StatusBar, PowerOffGolden)
{
    // SYNC on HOST and a cable in: "POWER OFF   MULTI OUT: BD", no voices, the POWER
    // key out.
    processor->parameter("sync")->setValueNotifyingHost(1.0f);
    plug({0});
    // The power goes off before the block is rendered, because the view learns of it from what the
    // machine reports and not from this call.
    processor->setPower(false);
    processor->prepareToPlay(48000.0, 64);
    {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }
    // Called by hand so the test needn't wait for the timer. It replaces the snapshot the fixture
    // made up, which says the power is on.
    view.timerCallback();
    // Stops here if the machine's snapshot didn't arrive, as the picture would then be that of the
    // fixture's own state and the mismatch would be hard to read.
    ASSERT_FALSE(HardwareViewInsides::snapshot(view).power);
    EXPECT_TRUE(testkit::matchesGolden(paintedView(), "machine_view_power_off"));
}

// The front view as the user sees it: the bar in two more states, and the help.
TEST_F(StatusBar, FrontViewGoldens)
{
    // Voice mode with three voices sounding and the pointer on REAR (its bubble).
    HardwareView voiceView{*voiceOnly};
    auto state = HardwareViewInsides::snapshot(voiceView);
    // All three levels are above 0.05, so the picture has BD, CP and CH in the voice line, with
    // blanks between them.
    state.voiceLevels[0] = 0.8f;
    state.voiceLevels[6] = 0.3f;
    state.voiceLevels[10] = 0.2f;
    HardwareViewInsides::showSnapshot(voiceView, state);
    HardwareViewInsides::showPointer(voiceView, {HitKind::RearButton, -1});
    EXPECT_TRUE(testkit::matchesGolden(voiceView.createComponentSnapshot(voiceView.getLocalBounds(), true, 1.0f),
                                       "machine_view_voice_mode"));

    // Running, step keys 1 and 5 latched: the line in the latched colour.
    auto running = HardwareViewInsides::snapshot(view);
    running.running = true;
    HardwareViewInsides::showSnapshot(view, running);
    latch("step1");
    latch("step5");
    EXPECT_TRUE(testkit::matchesGolden(paintedView(), "machine_view_two_latched"));

    // The help over the panel (no bubble over the ? button while it is shown).
    view.panelKeys().releaseAll();
    // The latches were released first, so the bar under the help shows the running line again in
    // its usual colour.
    view.showHelp(true);
    HardwareViewInsides::showPointer(view, {HitKind::HelpButton, -1});
    EXPECT_TRUE(testkit::matchesGolden(paintedView(), "machine_view_help"));
}

} // namespace
} // namespace testkit
