#include "host/WholeFile.h"

#include "files/OutputFile.h"

namespace karvo {

juce::String replaceWholeFile(const juce::File& file, const void* bytes, size_t size)
{
    return juce::String::fromUTF8(
        kestrum::files::writeWholeFile(file.getFullPathName().toStdString(), bytes, size).c_str());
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
            if (copied > size)
                break;
            out.write(buffer, static_cast<size_t>(got));
        }
        if (copied != size)
            return "what was read is " + juce::String(copied > size ? "longer" : "shorter") + " than "
                   + juce::String(size) + " bytes";
        out.commit();
    }
    catch (const kestrum::files::OutputFileError& error)
    {
        return juce::String::fromUTF8(error.reason.c_str());
    }
    return {};
}

} // namespace karvo
