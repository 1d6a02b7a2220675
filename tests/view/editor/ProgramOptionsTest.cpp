// The standalone program's command line checked as a whole before its window
// opens: its own options start it, "--help" answers, anything else is refused
// with one line, and JUCE's own helper invocations are left to JUCE.
#include "view/editor/ProgramOptions.h"

#include <gtest/gtest.h>

namespace testkit {
namespace {

using Outcome = vo808::ProgramArgumentsCheck::Outcome;

TEST(ProgramArguments, StartHelpOrRefuse)
{
    struct Case
    {
        juce::StringArray arguments;
        Outcome outcome;
        const char* message; // the refusal's line; unchecked for the others
    };
    const Case cases[] = {
        {{}, Outcome::Start, ""},
        {{"--snapshot", "a.png", "--scale", "0.5", "--run"}, Outcome::Start, ""},
        {{"--run", "--snapshot", "a.png"}, Outcome::Start, ""},
        {{"--snapshot", "--run"}, Outcome::Start, ""},            // a file named "--run", as the snapshot mode reads it
        {{"--snapshot", "a.png", "--scale"}, Outcome::Start, ""}, // no number: the scale stays 1
        {{"--scale", "0.5"}, Outcome::Start, ""},
        {{"--help"}, Outcome::Help, ""},
        {{"-h"}, Outcome::Help, ""},
        {{"--snapshot", "a.png", "--help"}, Outcome::Help, ""},
        {{"--juce-gtkwebkitfork-child", "1", "2"}, Outcome::Start, ""},
        {{"--snapshott", "build/examples/typo.png"},
         Outcome::Refused,
         "kestrum: unknown option --snapshott (--help shows the options)"},
        {{"--run", "-x"}, Outcome::Refused, "kestrum: unknown option -x (--help shows the options)"},
        {{"--snapshot", "a.png", "b.png"},
         Outcome::Refused,
         "kestrum: unexpected argument \"b.png\" (--help shows the options)"},
        {{"--bogus", "--help"}, Outcome::Refused, "kestrum: unknown option --bogus (--help shows the options)"},
        {{"--run", "--snapshot"}, Outcome::Refused, "kestrum: --snapshot takes the file to write the picture to"},
        {{"--snapshot", "x.png", "--scale", "abc"},
         Outcome::Refused,
         "kestrum: --scale takes a number from 0.5 to 2, \"abc\" is none"},
        {{"--snapshot", "x.png", "--scale", "3"}, Outcome::Start, ""}, // held to 2, with a line as it starts
        // The picture is a PNG: a name that promises another format is refused.
        {{"--snapshot", "x.jpg", "--run"},
         Outcome::Refused,
         "kestrum: --snapshot x.jpg ends in .jpg, but the snapshot is a PNG picture: name it x.png (or - for "
         "standard output)"},
        // A scale that is no number is refused without a snapshot too.
        {{"--scale", "abc"}, Outcome::Refused, "kestrum: --scale takes a number from 0.5 to 2, \"abc\" is none"},
        {{"--run", "--scale", "nan"},
         Outcome::Refused,
         "kestrum: --scale takes a number from 0.5 to 2, \"nan\" is none"},
        {{"--scale", ""}, Outcome::Refused, "kestrum: --scale takes a number from 0.5 to 2, \"\" is none"},
        {{"--run", "--juce-gtkwebkitfork-child"},
         Outcome::Refused,
         "kestrum: unknown option --juce-gtkwebkitfork-child (--help shows the options)"}, // JUCE's only first
    };
    for (const auto& c : cases)
    {
        const auto check = vo808::checkProgramArguments(c.arguments);
        const auto what = c.arguments.joinIntoString(" ");
        EXPECT_EQ(check.outcome, c.outcome) << what;
        if (c.outcome == Outcome::Refused)
        {
            EXPECT_EQ(check.message, juce::String(c.message)) << what;
        }
        if (c.outcome == Outcome::Help)
        {
            EXPECT_EQ(check.message, vo808::programUsage()) << what;
        }
    }
}

// "--scale" and "--run" serve the snapshot: without "--snapshot" the program starts
// all the same and says, for each, that it changes nothing there.
TEST(ProgramArguments, SnapshotOptionsWithoutASnapshotStartWithANote)
{
    const juce::String scaleNote = "kestrum: --scale sizes the --snapshot picture only; the window opens at the size "
                                   "it was left at (drag its corner to change it)";
    const juce::String runNote = "kestrum: --run serves --snapshot only; in the window START/STOP (or Space) runs "
                                 "the rhythm when the CPU ROM is loaded (voice mode has no sequencer)";
    const struct
    {
        juce::StringArray arguments;
        juce::StringArray notes;
    } cases[] = {
        {{"--scale", "0.5"}, {scaleNote}},
        {{"--run"}, {runNote}},
        {{"--run", "--scale", "2"}, {scaleNote, runNote}},
        {{"--scale"}, {scaleNote}},
        {{"--snapshot", "a.png", "--scale", "0.5", "--run"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases)
    {
        const auto check = vo808::checkProgramArguments(c.arguments);
        EXPECT_EQ(check.outcome, Outcome::Start) << c.arguments.joinIntoString(" ");
        EXPECT_EQ(check.notes, c.notes) << c.arguments.joinIntoString(" ");
    }
}

// What --help points at is there: each file of the source tree it names exists,
// and the switches' document speaks of every switch the usage lists.
TEST(ProgramArguments, HelpPointsAtDocumentsThatAreThere)
{
    const juce::String usage = vo808::programUsage();
    juce::StringArray named;
    juce::StringArray switches;
    for (auto word : juce::StringArray::fromTokens(usage, " \n,=:()\"", ""))
    {
        word = word.trimCharactersAtEnd(".");
        if (word.startsWith("docs/") || word.startsWith("README"))
            named.addIfNotAlreadyThere(word);
        if (word.startsWith("VO808_"))
            switches.addIfNotAlreadyThere(word);
    }
    ASSERT_EQ(named.joinIntoString(" ").toStdString(), "docs/switches.md") << usage;
    const juce::File document = juce::File(KESTRUM_SOURCE_DIR).getChildFile(named[0]);
    ASSERT_TRUE(document.existsAsFile()) << document.getFullPathName();
    const juce::String text = document.loadFileAsString();
    EXPECT_TRUE(text.startsWith("# Environment switches"));
    EXPECT_GT(switches.size(), 20);
    for (const auto& name : switches)
        EXPECT_TRUE(text.contains("`" + name + "`")) << name;
}

} // namespace
} // namespace testkit
