/*
 * Replaces a file from a block of memory or from a stream and hands the outcome back as text. The
 * block goes to the writer in one call; the stream is copied in chunks and committed only once its
 * length proves right. A warning goes to standard error, not into the result.
 */
#include "host/WholeFile.h"

#include "files/OutputFile.h"

#include <cstdio>
#include <string>

namespace karvo {

namespace {

// A file in place whose folder could not be synced is written: the warning says
// what is at stake, in one line on standard error.
void sayWarning(const std::string& warning)
{
    if (warning.empty())
        return;
    std::fprintf(stderr, "kestrum: %s\n", warning.c_str());
    std::fflush(stderr);
}

} // namespace

juce::String replaceWholeFile(const juce::File& file, const void* bytes, size_t size)
{
    std::string warning;
    const auto why = kestrum::files::writeWholeFile(file.getFullPathName().toStdString(), bytes, size, &warning);
    sayWarning(warning);
    return juce::String::fromUTF8(why.c_str());
}

juce::String replaceWholeFile(const juce::File& file, juce::InputStream& content, std::int64_t size)
{
    try
    {
        kestrum::files::OutputFile out(file.getFullPathName().toStdString(), kestrum::files::Streams::Refused);
        juce::HeapBlock<char> buffer(65536);
        std::int64_t copied = 0;
        for (;;)
        {
            const int got = content.read(buffer, 65536);
            if (got <= 0)
                break;
            copied += got;
            // Stops before the surplus is written: with a size of 70000, chunks of 65536 and 5000
            // make 70536, so the second is dropped.
            if (copied > size)
                break;
            out.write(buffer, static_cast<size_t>(got));
        }
        // Returning here skips the commit. A failed read ends the loop like the end of the stream,
        // so it is reported as "shorter".
        if (copied != size)
            return "what was read is " + juce::String(copied > size ? "longer" : "shorter") + " than "
                   + juce::String(size) + " bytes";
        sayWarning(out.commit());
    }
    catch (const kestrum::files::OutputFileError& error)
    {
        return juce::String::fromUTF8(error.reason.c_str());
    }
    return {};
}

} // namespace karvo
