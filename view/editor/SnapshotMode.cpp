#include "view/editor/SnapshotMode.h"

#include "driver/NumberText.h"
#include "files/OutputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace vo808 {

namespace {

std::optional<double> finiteScale(std::optional<double> value)
{
    if (!value.has_value() || !std::isfinite(*value))
        return std::nullopt;
    return juce::jlimit(smallestEditorScale, largestEditorScale, *value);
}

// The bad option for a snapshot file named for another format than the PNG it
// gets, or an empty text. given is the name as the command line has it, path the
// file it names.
juce::String otherFormatThanPng(const juce::String& given, const juce::String& path)
{
    const auto extension = juce::String::fromUTF8(kestrum::files::foreignExtension(path.toStdString(), ".png").c_str());
    if (extension.isEmpty())
        return {};
    return "kestrum: --snapshot " + given + " ends in " + extension + ", but the snapshot is a PNG picture: name it "
           + given.dropLastCharacters(extension.length()) + ".png (or - for standard output)";
}

} // namespace

double editorScaleOf(const juce::var& stored)
{
    std::optional<double> value;
    if (stored.isDouble() || stored.isInt() || stored.isInt64())
        value = static_cast<double>(stored);
    else if (stored.isString())
        value = karvo::readNumber(stored.toString());
    return finiteScale(value).value_or(1.0);
}

double openingEditorScale(const juce::var& stored, bool inProgram)
{
    const double scale = editorScaleOf(stored);
    return inProgram ? scale : std::max(scale, readableEditorScale);
}

SnapshotOptions parseSnapshotOptions(const juce::StringArray& arguments, const juce::File& workingFolder)
{
    SnapshotOptions options;
    const int snapshot = arguments.indexOf("--snapshot");
    if (snapshot < 0)
        return options;
    // Without its file the program would open and run on, and whoever asked for a
    // picture would wait for one that never comes.
    if (snapshot + 1 >= arguments.size())
    {
        options.badOption = "kestrum: --snapshot takes the file to write the picture to";
        return options;
    }
    options.asked = true;
    const auto& output = arguments[snapshot + 1];
    options.output = output == "-" ? output : workingFolder.getChildFile(output).getFullPathName();
    options.badOption = otherFormatThanPng(output, options.output);
    if (options.badOption.isNotEmpty())
        return options;

    const int scale = arguments.indexOf("--scale");
    if (scale >= 0 && scale + 1 < arguments.size())
    {
        const auto& text = arguments[scale + 1];
        const auto read = karvo::readNumber(text);
        if (const auto value = finiteScale(read))
        {
            options.scale = *value;
            if (*value != *read)
                options.problems.add("kestrum: --scale goes from 0.5 to 2, \"" + text + "\" is outside; the scale is "
                                     + juce::String(*value == largestEditorScale ? "2" : "0.5"));
        }
        else
        {
            // Nothing can be made of it: a picture at a size nobody asked for would
            // pass for the one asked for.
            options.badOption = "kestrum: --scale takes a number from 0.5 to 2, \"" + text + "\" is none";
            return options;
        }
    }
    options.run = arguments.contains("--run");
    return options;
}

juce::Result writeSnapshotPng(const juce::Image& picture, const juce::String& output)
{
    const auto fail = [&output](const juce::String& why) {
        return juce::Result::fail("the snapshot " + (output == "-" ? juce::String("for standard output") : output)
                                  + " was not written: " + why);
    };
    if (!picture.isValid())
        return fail("there was nothing to draw");

    juce::MemoryOutputStream png;
    if (!juce::PNGImageFormat().writeImageToStream(picture, png))
        return fail("the PNG encoder failed");
    try
    {
        kestrum::files::OutputFile file(output.toStdString());
        file.write(png.getData(), png.getDataSize());
        if (const std::string warning = file.commit(); !warning.empty())
            std::fprintf(stderr, "kestrum: %s\n", warning.c_str());
    }
    catch (const kestrum::files::OutputFileError& error)
    {
        return fail(juce::String::fromUTF8(error.reason.c_str()));
    }
    return juce::Result::ok();
}

} // namespace vo808
