#pragma once

// The editor's size, remembered as a scale in the machine's state, and the
// standalone program's snapshot mode: started with "--snapshot FILE", the editor
// draws itself into a PNG file 2.5 seconds after it opened and ends the program.
//
//   --snapshot FILE  the PNG to write, absolute or relative to the working folder,
//                    or "-" for standard output; a name that ends in another
//                    extension than .png is refused
//   --scale S        the editor at 1220 S x 772 S first (S from 0.5 to 2)
//   --run            START/STOP pressed and released once, so the rhythm runs

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace vo808 {

// The editor's scale limits: half and double the view's logical size.
inline constexpr double smallestEditorScale = 0.5;
inline constexpr double largestEditorScale = 2.0;

// The editor scale a stored "scale" value gives. It comes from a host project, so
// it is checked: a finite number (or a text that is one) is held to 0.5 .. 2; none,
// a value that is not finite, or anything that is no number gives 1.
double editorScaleOf(const juce::var& stored);

// The smallest scale a plug-in's editor opens at: below it the panel's labels can
// no longer be read. A plug-in's state may carry any scale (one the program was
// left at, through a state file; one another host's window forced), and a host
// opens the editor at the size it asks for.
inline constexpr double readableEditorScale = 0.8;

// The scale an editor opens at for a stored "scale" value (editorScaleOf): in the
// program the one it was left at, however small; in a plug-in at least
// readableEditorScale. Either can be made smaller afterwards.
double openingEditorScale(const juce::var& stored, bool inProgram);

struct SnapshotOptions
{
    bool asked = false;  // "--snapshot" followed by a file
    juce::String output; // the file to write, a full path, or "-" for standard output
    double scale = 1.0;
    bool run = false;
    juce::StringArray problems; // one line each, for standard error
    juce::String badOption;     // the line for standard error when the options ask for
                                // what cannot be done; the program then ends with status 2
};

// The options of an argument list (the arguments after the program's name): the
// first "--snapshot" and the first "--scale" count, each with the argument after
// it; "--run" anywhere. A "--snapshot" with no argument after it is a bad option, and
// so is one whose file ends in an extension other than .png (any case; a pipe or a
// device that is there goes by any name), and a "--scale" argument that is not a
// finite number; a finite one is held to 0.5 .. 2, with a problem line when it lay
// outside.
SnapshotOptions parseSnapshotOptions(const juce::StringArray& arguments, const juce::File& workingFolder);

// Writes the picture as a PNG to the output: a file is written whole or not at
// all (a failure leaves an existing file as it was; a link is followed to the file
// it names), while a pipe, a device or standard output ("-") is written straight.
// The error says what went wrong, in one line.
juce::Result writeSnapshotPng(const juce::Image& picture, const juce::String& output);

} // namespace vo808
