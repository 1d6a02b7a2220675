#include "engine/circuit/QuietRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vo808::circuit;

// A run fed a sequence of samples: 'L' a loud sample, 'q' a quiet one, 'd' a quiet
// one after which, should the run end there, the capacitors have drifted.
// Returns, per sample, the run's length after it, and '*' where it fell asleep;
// and at which samples the two references were taken.
struct Trace
{
    std::string lengths;
    std::string outputsTaken;
    std::string capacitorsTaken;
};

Trace follow(RunStart start, int limit, const std::string& samples)
{
    Trace trace;
    std::int32_t run = 0;
    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        const char sample = samples[k];
        char outputs = '.';
        char capacitors = '.';
        const bool asleep = quietRunEnds(
            run, start, limit, [&] { outputs = 'o'; }, [&] { return sample == 'L'; }, [&] { capacitors = 'c'; },
            [&] { return sample == 'd'; });
        trace.lengths += asleep ? '*' : static_cast<char>('0' + run);
        trace.outputsTaken += outputs;
        trace.capacitorsTaken += capacitors;
    }
    return trace;
}

TEST(QuietRun, PartAndVoiceStartTheirRunsWhereTheyShould)
{
    struct Case
    {
        const char* name;
        RunStart start;
        const char* samples;
        const char* lengths;
        const char* outputsTaken;
        const char* capacitorsTaken;
    };
    const std::vector<Case> cases = {
        // A part's run starts at a quiet sample, whose outputs and capacitors are
        // the references; a loud sample only ends the run.
        {"part, quiet from the start", RunStart::AfterLoudSample, "qqqq", "123*", "o...", "c..."},
        {"part, loud in the run", RunStart::AfterLoudSample, "qLqqqq", "10123*", "o.o...", "c.c..."},
        {"part, capacitors drifted", RunStart::AfterLoudSample, "qqqdqq", "123012", "o...o.", "c...c."},
        // A voice's run starts at a loud sample, or the first after a wake, which
        // counts; its capacitors are taken at the first quiet sample after it.
        {"voice, quiet from the start", RunStart::AtLoudSample, "qqqq", "123*", "o...", ".c.."},
        {"voice, loud in the run", RunStart::AtLoudSample, "qqLqqq", "12123*", "o.o...", ".c.c.."},
        {"voice, capacitors drifted", RunStart::AtLoudSample, "qqqdqq", "123012", "o...o.", ".c...c"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const Trace trace = follow(test.start, 4, test.samples);
        EXPECT_EQ(trace.lengths, test.lengths);
        EXPECT_EQ(trace.outputsTaken, test.outputsTaken);
        EXPECT_EQ(trace.capacitorsTaken, test.capacitorsTaken);
    }
}

} // namespace
