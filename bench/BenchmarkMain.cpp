// The main function of the Google Benchmark programs: benchmark_main's, except
// that "-h" answers as "--help" does (Google Benchmark knows only the long form)
// and the options' list is headed by a usage line naming the program.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
        {
            const char* name = std::strrchr(argv[0], '/');
            std::printf("usage: %s [--benchmark_filter=REGEX] [Google Benchmark's options below]\n\n"
                        "Runs this program's benchmarks (all of them, or those whose names match REGEX)\n"
                        "and prints their times.\n\n",
                        name != nullptr ? name + 1 : argv[0]);
            std::fflush(stdout);
            char help[] = "--help";
            char* arguments[] = {argv[0], help, nullptr};
            int count = 2;
            // Prints Google Benchmark's options and ends the program with status 0.
            benchmark::Initialize(&count, arguments);
            return 0;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
