// netlist_parts: reads netlist files and prints how each one divides into parts.
//
//   netlist_parts [--models FILE] [NETLIST ...]
//
// With no netlist named it reads the example netlists that ship with the tests.
// Each part is read back with the netlist reader (after the models text, when one
// is given), so a division that would not load is reported here.

#include "engine/circuit/Netlist.h"
#include "engine/circuit/NetlistPartition.h"
#include "tools/ReadFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vo808::tools::readFile;

using namespace vo808::circuit;

void describe(const std::string& label, const Netlist& netlist)
{
    std::printf("  %-12s %3zu nodes %3zu elements %2zu inputs %2zu controls %2zu outputs\n", label.c_str(),
                netlist.nodes.size() - 1, netlist.elements.size(), netlist.inputs.size(), netlist.controls.size(),
                netlist.outputs.size());
}

bool show(const std::filesystem::path& path, const std::string& models)
{
    std::printf("%s\n", path.string().c_str());
    try
    {
        const std::string text = readFile(path);
        const std::vector<NetlistPart> parts = partitionNetlist(text);
        if (parts.empty())
        {
            describe("(whole)", parseNetlist(models + "\n" + text, {}));
            return true;
        }
        for (const NetlistPart& part : parts)
        {
            describe(part.name + (part.sleep ? " (sleeps)" : ""), parseNetlist(models + "\n" + part.text, {}));
        }
        return true;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "%s: %s\n", path.string().c_str(), error.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string models;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
        {
            std::printf("usage: netlist_parts [--models FILE] [NETLIST ...]\n");
            return 0;
        }
        if (argument == "--models")
        {
            if (i + 1 >= argc)
            {
                std::fprintf(stderr, "netlist_parts: --models needs a file\n");
                return 2;
            }
            try
            {
                models = readFile(argv[++i]);
            }
            catch (const std::exception& error)
            {
                std::fprintf(stderr, "netlist_parts: %s\n", error.what());
                return 2;
            }
            continue;
        }
        files.emplace_back(argument);
    }

    if (files.empty())
    {
        for (const auto& entry : std::filesystem::directory_iterator(KESTRUM_EXAMPLE_NETLISTS))
            if (entry.path().extension() == ".cir")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    }

    bool allRead = true;
    for (const auto& file : files)
        allRead = show(file, models) && allRead;
    return allRead ? 0 : 1;
}
