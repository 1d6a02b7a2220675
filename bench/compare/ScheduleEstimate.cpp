// schedule_estimate: what the worker pool can make of a pattern, measured on one
// thread. The engine renders the pattern with no pool, so that every stage of each
// stretch (the shared stage, the ten rows, the mixer stage) runs alone and its
// time is its own work; the stretches' stage times are then scheduled the way the
// pool runs them, on 1 + workers threads: the tasks are taken in the pool's order
// (shared stage, rows slowest first, mixer), each by the first free thread, and a
// stage of the pipeline cannot finish before the stages it reads from. The ratio
// of the one-thread time to the scheduled time is the speed-up the schedule
// allows; it leaves out the pool's wake-ups and the caches, so it is an upper
// bound, and it does not depend on how busy the machine is (as long as it is
// evenly busy during the run).
//
//   schedule_estimate [--pattern dense|realistic] [--seconds S] [--block N] [--cut sample|stretch]
//
// Prints, per worker count 1..7, the estimated speed-up, and the share of the
// one-thread time each stage took.

#include "Patterns.h"

#include "engine/voices/StretchScheduleParts.h"
#include "engine/voices/ProgramName.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int rows = vo808::CircuitSet::rowCount;
using StageTimes = std::array<double, rows + 2>;

// One stretch scheduled on threads threads: the finish time of its mixer stage.
double scheduled(const StageTimes& t, const std::array<int, rows>& order, int threads)
{
    std::vector<double> free(static_cast<std::size_t>(threads), 0.0);
    const auto take = [&](double duration, double notBefore) {
        auto thread = std::min_element(free.begin(), free.end());
        const double finish = std::max(*thread + duration, notBefore);
        *thread = finish;
        return finish;
    };
    const double shared = take(t[vo808::StretchPipeline::sharedStage], 0.0);
    double lastRow = shared;
    for (const int row : order)
        lastRow = std::max(lastRow, take(t[static_cast<std::size_t>(row)], shared));
    return take(t[vo808::StretchPipeline::mixerStage], lastRow);
}

} // namespace

int main(int argc, char** argv)
{
    vo808::setProgramName("schedule_estimate");
    std::string pattern = "dense";
    double seconds = 2;
    int block = 128;
    bool sampleCut = false;
    const char* const usage =
        "usage: schedule_estimate [--pattern dense|realistic] [--seconds S] [--block N] [--cut sample|stretch]\n";
    bool known = true;
    for (int k = 1; k < argc && known; k += 2)
    {
        const std::string key = argv[k];
        if (key == "--help" || key == "-h")
        {
            std::fputs(usage, stdout);
            return 0;
        }
        known = k + 1 < argc;
        if (!known)
            break;
        if (key == "--pattern")
            pattern = argv[k + 1];
        else if (key == "--seconds")
            seconds = std::atof(argv[k + 1]);
        else if (key == "--block")
            block = std::atoi(argv[k + 1]);
        else if (key == "--cut")
            sampleCut = std::string(argv[k + 1]) == "sample";
        else
            known = false;
    }
    vo808::patterns::Bar bar;
    if (!known || !vo808::patterns::barNamed(pattern, bar) || seconds <= 0 || block < 1)
    {
        std::fputs(usage, stderr);
        return 2;
    }

    const double rate = 48000;
    auto engine = std::make_unique<vo808::VoiceEngine>();
    engine->useCalibration(vo808::unitCalibration());
    engine->setMaximumBlockSize(block);
    engine->build(rate);
    std::vector<float> main(static_cast<std::size_t>(block));
    std::vector<std::vector<float>> buses(11, std::vector<float>(static_cast<std::size_t>(block)));
    vo808::StretchPipeline& pipeline =
        vo808::StretchScheduleParts::pipeline(vo808::VoiceEngineInsides::schedule(*engine));
    pipeline.measureThreadCpu(true);

    // Warm-up of one bar, then the measured stretches.
    const long warmup = static_cast<long>(2 * rate);
    const long total = warmup + static_cast<long>(seconds * rate);
    std::vector<StageTimes> stretches;
    std::vector<std::array<int, rows>> orders;
    long position = 0;
    int inBlock = 0;
    for (const vo808::patterns::Segment& segment :
         vo808::patterns::cutPattern(bar, rate, 120, 0, total, block, sampleCut))
    {
        if (segment.lower)
            engine->setPulse(false, 0);
        if (segment.raise)
            engine->setPulse(true, segment.bits);
        if (segment.disarm)
            engine->setPulse(false, segment.bits);
        float* outputs[11];
        for (int bus = 0; bus < 11; ++bus)
            outputs[bus] = buses[static_cast<std::size_t>(bus)].data() + inBlock;
        pipeline.clearStageSeconds();
        engine->render(main.data() + inBlock, segment.length, outputs);
        const std::array<int, rows> order = pipeline.rowOrder(); // as the stretch used it
        if (position >= warmup && segment.length * engine->factor() >= 16)
        {
            // A stretch the block path rendered (shorter ones go sample by sample).
            stretches.push_back(pipeline.stageSeconds());
            orders.push_back(order);
        }
        position += segment.length;
        inBlock = (inBlock + segment.length) % block;
    }

    double oneThread = 0;
    StageTimes shares{};
    for (const StageTimes& t : stretches)
        for (std::size_t s = 0; s < t.size(); ++s)
        {
            oneThread += t[s];
            shares[s] += t[s];
        }
    std::printf("%s pattern, %zu stretches, one thread %.3f s of stage time\n", pattern.c_str(), stretches.size(),
                oneThread);
    for (int workers = 1; workers <= 7; ++workers)
    {
        double pooled = 0;
        for (std::size_t k = 0; k < stretches.size(); ++k)
            pooled += scheduled(stretches[k], orders[k], workers + 1);
        std::printf("workers %d: estimated speed-up %.2f\n", workers, oneThread / pooled);
    }
    std::printf("shares: shared stage %.1f %%, mixer stage %.1f %%, rows", 100 * shares[rows] / oneThread,
                100 * shares[rows + 1] / oneThread);
    for (int row = 0; row < rows; ++row)
        std::printf(" %d:%.1f %%", row, 100 * shares[static_cast<std::size_t>(row)] / oneThread);
    std::printf("\n");
    return 0;
}
