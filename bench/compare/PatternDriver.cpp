// engine_pattern: plays a step pattern through the voice engine and prints what it
// cost, for bench/compare.sh, which compiles this one source against the engine of
// an older revision and of the present tree and runs both in turn.
//
// It uses nothing but the engine's public interface (VoiceEngine, WorkerPool,
// unitCalibration), so that it builds against every revision that has them.
//
//   engine_pattern [--pattern dense|realistic|idle] [--rate HZ] [--workers N]
//                  [--seconds S] [--warmup S] [--block N] [--bpm B] [--cut sample|stretch]
//
// One line of "key=value" pairs: thread_cpu (seconds of the calling thread),
// process_cpu, wall (each summed over the engine's calls alone), median_wall (the
// engine's wall time in the median host block, times the blocks), audio (seconds of
// sound), worst_block and late (host blocks slower than their duration), and
// hash, an FNV-1a hash of every output sample
// (main and the eleven buses), which is equal between two builds exactly when their
// renders are. The measured stretch runs inside kestrumMeasuredRender, so that
// valgrind --tool=callgrind --toggle-collect=kestrumMeasuredRender counts only it.

#include "Patterns.h"

#include "engine/voices/ProgramName.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// The driver is built against the engine of an older revision too, whose render
// entry and pulse call have other names (processBlock, stepPulse) and whose
// calibration is a public field: these call whichever the engine has.
template <class Engine>
void setEnginePulse(Engine& engine, bool high, std::uint16_t bits)
{
    if constexpr (requires { engine.setPulse(high, bits); })
        engine.setPulse(high, bits);
    else
        engine.stepPulse(high, bits);
}

template <class Engine>
void renderEngine(Engine& engine, float* main, int n, float* const* outputs)
{
    if constexpr (requires { engine.render(main, n, outputs); })
        engine.render(main, n, outputs);
    else
        engine.processBlock(main, n, outputs);
}

template <class Engine>
void useEngineCalibration(Engine& engine, const vo808::Calibration& unit)
{
    if constexpr (requires { engine.useCalibration(unit); })
        engine.useCalibration(unit);
    else
        engine.calibration = unit;
}

struct Options
{
    std::string pattern = "dense";
    double rate = 48000;
    int workers = 0;
    double seconds = 2;
    double warmup = 2;
    int block = 128;
    double bpm = 120;
    bool sampleCut = true;
};

struct Result
{
    double threadCpu = 0;
    double processCpu = 0;
    double wall = 0;
    double worstBlock = 0;
    int late = 0;
    int blocks = 0;
    std::vector<double> blockWalls; // the engine's wall time per host block
    std::uint64_t hash = 1469598103934665603ull;
};

double clockSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void hashValues(std::uint64_t& hash, const float* values, int count)
{
    for (int k = 0; k < count; ++k)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &values[k], sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            hash ^= (bits >> (8 * b)) & 0xFF;
            hash *= 1099511628211ull;
        }
    }
}

struct Player
{
    vo808::VoiceEngine& engine;
    const Options& options;
    std::vector<float> main;
    std::vector<std::vector<float>> buses;

    Player(vo808::VoiceEngine& e, const Options& o)
        : engine(e), options(o), main(static_cast<std::size_t>(o.block)),
          buses(11, std::vector<float>(static_cast<std::size_t>(o.block)))
    {
    }

    // Renders host samples [from, from + count), host block by host block.
    void play(const vo808::patterns::Bar& bar, long from, long count, Result* result)
    {
        const std::vector<vo808::patterns::Segment> segments =
            vo808::patterns::cutPattern(bar, options.rate, options.bpm, from, count, options.block, options.sampleCut);
        const double deadline = options.block / options.rate;
        long position = from;
        int inBlock = 0;
        auto blockStart = std::chrono::steady_clock::now();
        double blockWall = 0;
        for (const vo808::patterns::Segment& segment : segments)
        {
            if (segment.lower)
                setEnginePulse(engine, false, 0);
            if (segment.raise)
                setEnginePulse(engine, true, segment.bits);
            if (segment.disarm)
                setEnginePulse(engine, false, segment.bits);
            float* outputs[11];
            for (int bus = 0; bus < 11; ++bus)
                outputs[bus] = buses[static_cast<std::size_t>(bus)].data() + inBlock;
            // Only the engine's own calls are timed (not the hashing below).
            const double thread0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
            const double process0 = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const auto wall0 = std::chrono::steady_clock::now();
            renderEngine(engine, main.data() + inBlock, segment.length, outputs);
            if (result != nullptr)
            {
                const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
                result->wall += wall;
                blockWall += wall;
                result->processCpu += clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
                result->threadCpu += clockSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
            }
            inBlock += segment.length;
            position += segment.length;
            if (position % options.block == 0 || position == from + count)
            {
                const auto now = std::chrono::steady_clock::now();
                if (result != nullptr)
                {
                    const double seconds = std::chrono::duration<double>(now - blockStart).count();
                    result->worstBlock = std::max(result->worstBlock, seconds);
                    result->late += seconds > deadline ? 1 : 0;
                    ++result->blocks;
                    result->blockWalls.push_back(blockWall);
                    hashValues(result->hash, main.data(), inBlock);
                    for (const std::vector<float>& bus : buses)
                        hashValues(result->hash, bus.data(), inBlock);
                }
                inBlock = 0;
                blockStart = now;
                blockWall = 0;
            }
        }
    }
};

const char* const usage = "usage: engine_pattern [--pattern dense|realistic|idle] [--rate HZ] [--workers N] "
                          "[--seconds S] [--warmup S] [--block N] [--bpm B] [--cut sample|stretch]\n";

bool parse(int argc, char** argv, Options& options)
{
    for (int k = 1; k < argc; ++k)
    {
        const std::string key = argv[k];
        if (key == "--help" || key == "-h")
        {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (k + 1 >= argc)
            return false;
        const char* value = argv[++k];
        if (key == "--pattern")
            options.pattern = value;
        else if (key == "--rate")
            options.rate = std::atof(value);
        else if (key == "--workers")
            options.workers = std::atoi(value);
        else if (key == "--seconds")
            options.seconds = std::atof(value);
        else if (key == "--warmup")
            options.warmup = std::atof(value);
        else if (key == "--block")
            options.block = std::atoi(value);
        else if (key == "--bpm")
            options.bpm = std::atof(value);
        else if (key == "--cut")
        {
            const std::string cut = value;
            if (cut != "sample" && cut != "stretch")
                return false;
            options.sampleCut = cut == "sample";
        }
        else
            return false;
    }
    vo808::patterns::Bar bar;
    return vo808::patterns::barNamed(options.pattern, bar) && options.rate >= 8000 && options.rate <= 384000
           && options.workers >= 0 && options.workers <= 64 && options.seconds > 0 && options.warmup >= 0
           && options.block >= 1 && options.block <= 8192 && options.bpm > 0;
}

} // namespace

// The measured render, a function of its own for callgrind's --toggle-collect.
extern "C" __attribute__((noinline)) void kestrumMeasuredRender(void* player, const void* bar, long from, long count,
                                                                void* result)
{
    static_cast<Player*>(player)->play(*static_cast<const vo808::patterns::Bar*>(bar), from, count,
                                       static_cast<Result*>(result));
}

int main(int argc, char** argv)
{
    vo808::setProgramName("engine_pattern");
    Options options;
    if (!parse(argc, argv, options))
    {
        std::fputs(usage, stderr);
        return 2;
    }
    vo808::patterns::Bar bar;
    vo808::patterns::barNamed(options.pattern, bar);

    auto engine = std::make_unique<vo808::VoiceEngine>();
    useEngineCalibration(*engine, vo808::unitCalibration());
    engine->setMaximumBlockSize(options.block);
    engine->build(options.rate);
    std::unique_ptr<vo808::WorkerPool> pool;
    if (options.workers > 0)
    {
        pool = std::make_unique<vo808::WorkerPool>(options.workers, nullptr, nullptr);
        engine->setWorkerPool(pool.get());
    }

    Player player(*engine, options);
    const long warmup = static_cast<long>(options.warmup * options.rate);
    const long measured = static_cast<long>(options.seconds * options.rate);
    player.play(bar, 0, warmup, nullptr);

    Result result;
    kestrumMeasuredRender(&player, &bar, warmup, measured, &result);
    const double wall = result.wall;
    const double process = result.processCpu;
    const double thread = result.threadCpu;

    // The median block's time for every block: on a machine that others load, the
    // wall time without the blocks in which a thread lost its processor.
    std::vector<double> sorted = result.blockWalls;
    std::sort(sorted.begin(), sorted.end());
    const double medianWall = sorted.empty() ? 0.0 : sorted[sorted.size() / 2] * static_cast<double>(sorted.size());

    std::printf("pattern=%s rate=%g workers=%d thread_cpu=%.6f process_cpu=%.6f wall=%.6f median_wall=%.6f "
                "audio=%.6f worst_block=%.6f late=%d blocks=%d hash=%016llx\n",
                options.pattern.c_str(), options.rate, options.workers, thread, process, wall, medianWall,
                static_cast<double>(measured) / options.rate, result.worstBlock, result.late, result.blocks,
                static_cast<unsigned long long>(result.hash));
    return 0;
}
