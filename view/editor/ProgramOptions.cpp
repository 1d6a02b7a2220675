/*
 * Judges the command line in two passes and returns the verdict; printing and ending the program
 * are left to the caller. The first pass walks the words from left to right and stops at the first
 * help request or unknown word. The second hands the whole list to parseSnapshotOptions, so a
 * missing file or a bad scale is judged by the parser the snapshot mode has. A new option
 * therefore has to be added to the walk and to the usage text, and to the parser if the snapshot
 * reads it.
 */
#include "view/editor/ProgramOptions.h"

#include "view/editor/SnapshotMode.h"

namespace vo808 {

namespace {

// Begins with a blank because it is appended straight to a refusal. As a namespace-scope String it
// is built during static initialisation, so the check must not be called from another file's
// static initialiser.
const juce::String seeHelp = " (--help shows the options)";

} // namespace

// The first decisive word wins: "--bogus --help" is refused, while "--help --bogus" shows the
// usage.
ProgramArgumentsCheck checkProgramArguments(const juce::StringArray& arguments)
{
    ProgramArgumentsCheck check;
    if (arguments.isEmpty() || arguments[0].startsWith("--juce-"))
        return check;

    // Fills the outer check by reference and returns a copy, so a caller can refuse in one return
    // statement. No refusal carries notes, since those are added after the last possible refusal.
    const auto refuse = [&check](const juce::String& line) {
        check.outcome = ProgramArgumentsCheck::Outcome::Refused;
        check.message = line;
        return check;
    };
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
        {
            check.outcome = ProgramArgumentsCheck::Outcome::Help;
            check.message = programUsage();
            return check;
        }
        // The skipped word is not examined here: in "--scale --run" the second word counts as the
        // number and is refused further down. When the option is the last word, the extra step
        // simply ends the loop.
        if (argument == "--snapshot" || argument == "--scale")
            ++i; // its file or number, whatever it looks like
        else if (argument.startsWith("-") && argument != "--run")
            return refuse("kestrum: unknown option " + argument + seeHelp);
        else if (argument != "--run")
            return refuse("kestrum: unexpected argument \"" + argument + "\"" + seeHelp);
    }
    // A "--snapshot" without its file (the first one counts, as the snapshot mode
    // reads them); a "--scale" without its number leaves the scale at 1.
    const auto snapshot = parseSnapshotOptions(arguments, juce::File::getCurrentWorkingDirectory());
    // Has to come before the test of asked: a "--snapshot" without its file sets badOption but
    // leaves asked false.
    if (snapshot.badOption.isNotEmpty())
        return refuse(snapshot.badOption);
    if (!snapshot.asked)
    {
        // A --scale that is no number is a mistake whether or not a snapshot is
        // asked for: refused as the snapshot mode refuses it, by the same reading.
        const int scale = arguments.indexOf("--scale");
        if (scale >= 0 && scale + 1 < arguments.size())
        {
            // The "-" fills the file's place so that the parser goes on to the scale, and it is
            // not resolved against a folder, so an empty File will do. "--scale big" is read as
            // "--snapshot - --scale big" and refused; "--scale 5" is merely out of range, so the
            // program starts with the note below.
            juce::StringArray alone{"--snapshot", "-", "--scale"};
            alone.add(arguments[scale + 1]);
            if (const auto read = parseSnapshotOptions(alone, {}); read.badOption.isNotEmpty())
                return refuse(read.badOption);
        }
        if (scale >= 0)
            check.notes.add("kestrum: --scale sizes the --snapshot picture only; the window opens at the size it "
                            "was left at (drag its corner to change it)");
        if (arguments.contains("--run"))
            check.notes.add("kestrum: --run serves --snapshot only; in the window START/STOP (or Space) runs "
                            "the rhythm when the CPU ROM is loaded (voice mode has no sequencer)");
    }
    return check;
}

// The limits and times in this text are typed in by hand, not taken from constants such as
// smallestEditorScale, so a change to one needs a change to the other.
juce::String programUsage()
{
    return "usage: kestrum [--snapshot FILE [--scale S] [--run]]\n"
           "\n"
           "The TR-808 emulation as a program of its own: it opens its window and plays\n"
           "through the audio and MIDI devices chosen under Options.\n"
           "\n"
           "  --snapshot FILE  draw the editor into FILE, a PNG at twice the editor's size,\n"
           "                   2.5 seconds after the window opens, then end (FILE absolute\n"
           "                   or relative to the working folder; - is standard output;\n"
           "                   a name with another extension than .png is refused)\n"
           "  --scale S        with --snapshot: the editor at 1220 S x 772 S first, S from\n"
           "                   0.5 to 2 (default 1)\n"
           "  --run            with --snapshot: START/STOP pressed once, so the rhythm runs\n"
           "                   (with the CPU ROM; voice mode has no sequencer to run)\n"
           "  --help           print this and end\n"
           "\n"
           "Exit status: 0; 1 when no snapshot is written, or when a kestrum already\n"
           "running with the same settings does not answer (one that answers comes to\n"
           "the front, and this one ends with 0); 2 for a bad option; 3 without an X11\n"
           "display (xvfb-run -a kestrum gives it a virtual one).\n"
           "\n"
           "Environment switches tune the circuit engine. They are read once, as the\n"
           "program starts; a flag is on when its variable is set at all; a number switch\n"
           "whose text is no number (\"\", \"abc\", \" 5\") keeps its default, said in a\n"
           "line on standard error. What each does: docs/switches.md in the source tree.\n"
           "  VO808_WORKERS=N     worker threads beside the audio thread, 0 to 16\n"
           "  VO808_NETLISTS=DIR  DIR/<name>.cir replaces the built-in netlist <name>\n"
           "  VO808_FACTOR=N      oversampling factor: 1, 2, 4 or 8\n"
           "  VO808_GROUP=N       1 or 2: the metallic voices at twice the internal rate\n"
           "  VO808_TOL=X         Newton tolerance of every circuit (default 1e-5)\n"
           "  VO808_EDGEBE=N      backward-Euler quarter steps after a trigger edge (8)\n"
           "  VO808_LINWINDOW=X, VO808_LINTOL=X, VO808_PLAIN=N, VO808_CHORD=X: the solver\n"
           "  flags: VO808_INTERLEAVED, VO808_FULL, VO808_NOPARTSLEEP, VO808_NONOISE,\n"
           "         VO808_POLE_BE, VO808_NOLINEAR, VO808_NOJUMP\n"
           "  diagnostics on standard error: VO808_FAILDEBUG, VO808_LINDEBUG,\n"
           "         VO808_CHECKJAC, VO808_TRACE=N, VO808_DEBUG, VO808_SLEEPDEBUG,\n"
           "         VO808_PROFILE, VO808_STATUS=a,b,c,d, VO808_RAMTRACE, VO808_RAMHIST=N\n";
}

} // namespace vo808
