// Stands in for xdg-open in the opener's tests: writes the number of arguments it
// was given and each argument, every one followed by a NUL byte, to the file
// named by KESTRUM_ARGUMENT_PROBE_OUTPUT. The file appears complete at once (it is
// written beside and renamed), so a test that waits for it never reads half.

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* output = std::getenv("KESTRUM_ARGUMENT_PROBE_OUTPUT");
    if (output == nullptr || *output == '\0')
        return 2;

    std::string text = std::to_string(argc - 1);
    text.push_back('\0');
    for (int i = 1; i < argc; ++i)
    {
        text += argv[i];
        text.push_back('\0');
    }

    const std::string partial = std::string(output) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        return 1;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        return 1;
    return std::rename(partial.c_str(), output) == 0 ? 0 : 1;
}
