// netlist_parts: prints how netlists divide into parts.
//
//   netlist_parts [--models FILE] [NETLIST ...]
//
// With no netlist named it shows the machine's own sixteen netlists, the texts
// built into the program. Each part is read back with the netlist reader after the
// machine's models text (or the text of --models in its place), so a division that
// would not load is reported here.

#include "engine/circuit/Netlist.h"
#include "engine/circuit/NetlistPartition.h"
#include "engine/voices/NetlistRegistry.h"
#include "tools/Printable.h"
#include "tools/ReadFile.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vo808::circuit;
using vo808::tools::readFile;

const char* const usage = "usage: netlist_parts [--models FILE] [NETLIST ...]\n"
                          "\n"
                          "Prints how each netlist divides into parts (its .part lines), and for each part\n"
                          "(or the whole netlist, when it has none) the nodes, elements, inputs, controls\n"
                          "and outputs it has when read after the models text. A part that would not load\n"
                          "is reported with the reader's message. With no NETLIST, the machine's own\n"
                          "sixteen netlists are shown: the texts built into the program. No file read is\n"
                          "larger than 64 MiB; a netlist divides into at most 64 parts.\n"
                          "\n"
                          "  --models FILE   reads this models text instead of the machine's own\n"
                          "  --help          shows this text\n"
                          "\n"
                          "Exit status: 0 when every netlist loads, 1 when one does not, 2 for a usage error.\n"
                          "\n"
                          "Examples:\n"
                          "  netlist_parts                              the machine's sixteen netlists\n"
                          "  netlist_parts resources/netlists/bd.cir    one netlist file\n";

void describe(const std::string& label, const Netlist& netlist)
{
    std::printf("  %-15s %3zu nodes %3zu elements %2zu inputs %2zu controls %2zu outputs\n", label.c_str(),
                netlist.nodes.size() - 1, netlist.elements.size(), netlist.inputs.size(), netlist.controls.size(),
                netlist.outputs.size());
}

// A netlist to show: its label and where its text comes from.
struct Source
{
    std::string label;
    std::string path;          // a file to read, or empty
    std::string_view embedded; // the built-in text when path is empty
};

bool show(const Source& source, const std::string& models)
{
    std::printf("%s\n", vo808::tools::printable(source.label).c_str());
    try
    {
        const std::string text = source.path.empty() ? std::string(source.embedded) : readFile(source.path);
        const std::vector<NetlistPart> parts = partitionNetlist(text);
        if (parts.empty())
        {
            describe("(whole)", parseNetlist(models + "\n" + text, {}));
            return true;
        }
        for (const NetlistPart& part : parts)
            describe(part.name + (part.sleep ? " (sleeps)" : ""), parseNetlist(models + "\n" + part.text, {}));
        return true;
    }
    catch (const std::exception& error)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "netlist_parts: %s: %s\n", vo808::tools::printable(source.label).c_str(),
                     vo808::tools::printable(error.what()).c_str());
        return false;
    }
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "netlist_parts: %s\n%s", vo808::tools::printable(message).c_str(), usage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    vo808::setProgramName("netlist_parts");
    std::string models(vo808::modelsText());
    // Opened as it is named, read once the arguments are known to be good, so that
    // a mistake in them is heard of without waiting for a pipe's writer.
    std::optional<vo808::tools::InputFile> modelsFile;
    const auto modelsFailed = [](const std::exception& error) {
        std::fprintf(stderr, "netlist_parts: %s\n", vo808::tools::printable(error.what()).c_str());
        return 2;
    };
    std::vector<Source> sources;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
        {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument == "--models")
        {
            if (i + 1 >= argc)
                return usageError("--models needs a file");
            try
            {
                modelsFile.emplace(argv[++i]);
            }
            catch (const std::exception& error)
            {
                return modelsFailed(error);
            }
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-')
            return usageError("unknown option " + argument);
        sources.push_back({argument, argument, {}});
    }

    if (modelsFile)
    {
        try
        {
            models = modelsFile->read();
        }
        catch (const std::exception& error)
        {
            return modelsFailed(error);
        }
    }
    if (sources.empty())
        for (const vo808::NetlistEntry& entry : vo808::netlistRegistry())
            sources.push_back(
                {std::string(entry.key) + " (built in, " + std::string(entry.fileName) + ".cir)", {}, entry.text});

    bool allRead = true;
    for (const Source& source : sources)
        allRead = show(source, models) && allRead;
    return allRead ? 0 : 1;
}
