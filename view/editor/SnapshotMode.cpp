#include "view/editor/SnapshotMode.h"

#include "driver/NumberText.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vo808 {

namespace {

std::optional<double> finiteScale(std::optional<double> value)
{
    if (!value.has_value() || !std::isfinite(*value))
        return std::nullopt;
    return juce::jlimit(smallestEditorScale, largestEditorScale, *value);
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
    options.target = workingFolder.getChildFile(arguments[snapshot + 1]);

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
            options.problems.add("kestrum: --scale takes a number, \"" + text + "\" is none; the scale stays 1");
        }
    }
    options.run = arguments.contains("--run");
    return options;
}

juce::Result writeSnapshotPng(const juce::Image& picture, const juce::File& target)
{
    const auto fail = [&target](const juce::String& why) {
        return juce::Result::fail("the snapshot " + target.getFullPathName() + " was not written: " + why);
    };
    if (!picture.isValid())
        return fail("there was nothing to draw");

    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile(), 16384);
        if (!out.openedOk())
            return fail(out.getStatus().getErrorMessage());
        juce::PNGImageFormat png;
        if (!png.writeImageToStream(picture, out))
            return fail("the PNG encoder failed");
        out.flush();
        if (out.getStatus().failed())
            return fail(out.getStatus().getErrorMessage());
        if (temporary.getFile().getSize() != out.getPosition())
            return fail("the file came out short");
    }
    if (std::rename(temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail(std::strerror(errno));
    return juce::Result::ok();
}

} // namespace vo808
