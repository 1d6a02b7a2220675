// The machine processor as a host's audio callback drives it: a thread (SCHED_FIFO
// when the system allows it) renders block after block at wall-clock pace,
// sleeping until the start of the next period, while the realistic or the dense
// pattern plays through MIDI at 120 BPM, 48 kHz. Each block's time is printed as a
// share of the period: p50, p99, p99.9, max and how many blocks took more than the
// period. Back-to-back blocks (bench_machine) hide what a host sees: the
// workers sleep between periods, the caches go cold, and the worst block counts,
// not the mean.
//
//   bench_paced [--pattern realistic,dense,idle,floor] [--frames 128,256,512,1024]
//               [--workers 0,2,4,default] [--seconds 10] [--rounds 1]
//               [--priority 70] [--trace N]
//
// Every combination runs --seconds per round; with --rounds the whole sweep is
// repeated, so that the combinations interleave in time on a busy machine.
// Then how many blocks the audio thread spent more than a tenth of the period
// descheduled (it never sleeps inside a block, so wall time beyond its processor
// time is time the machine took it away) and the worst block of the rest.
// The line also gives how late the thread woke for its periods (the machine's own
// floor), the whole process's processor time as a share of one core, and the part
// of it spent outside the audio thread (the workers, spinning included, and the
// program's other threads; the idle pattern shows what a silent plug-in's pool
// costs), then the round and the load average.
// --trace N prints, for the N worst blocks of each run, every voice's solver work
// in that block (Newton iterations, substep samples, rescued steps, factorisations,
// whether it woke), and, in a build configured with -DKESTRUM_BLOCK_TRACE=ON, the
// timeline of the pool: which task ran on which thread and when, when each worker
// woke and slept, and each stage wait that gave its processor away.
// The pattern "floor" renders nothing: each block does a fixed piece of arithmetic
// that takes a fifth of the period on an undisturbed processor (measured before
// the run), so its line shows what the machine alone does to a block's time.
// Interleaved with the patterns, it tells the engine's worst blocks from the
// machine's stalls.

#include "bench/compare/Patterns.h"
#include "engine/circuit/LinkedCircuitParts.h"
#include "engine/voices/BlockTrace.h"
#include "machine/VO808Processor.h"
#include "machine/VO808ProcessorInsides.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double sampleRate = 48000;
// The notes of bits 0..10 (BD, SD, LT, MT, HT, RS, CP, CB, CY, OH, CH).
constexpr int voiceNotes[] = {36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42};
constexpr int warmUpSeconds = 2;
// The floor pattern's block: this share of the period of fixed arithmetic.
constexpr double floorShare = 0.2;
const std::string floorPattern = "floor";

struct Options
{
    std::vector<std::string> patterns{"realistic", "dense"};
    std::vector<int> frames{128, 256, 512, 1024};
    std::vector<int> workers{0, 2, 4, -1}; // -1: the processor's default
    double seconds = 10;
    int rounds = 1;
    int priority = 70;
    int trace = 0;
};

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

const char* const usageText =
    "usage: bench_paced [--pattern realistic,dense,idle,floor] [--frames 128,256,512,1024]\n"
    "                   [--workers 0,2,4,default] [--seconds S] [--rounds R] [--priority P] [--trace N]\n";

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr, "bench_paced: %s\n%s", problem, usageText);
    std::exit(2);
}

int parseInt(const std::string& text, int low, int high)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value < low || value > high)
        usage(("not a number from " + std::to_string(low) + " to " + std::to_string(high) + ": " + text).c_str());
    return static_cast<int>(value);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h")
        {
            std::fputs(usageText, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc)
            usage(("no value after " + name).c_str());
        const std::string value = argv[++i];
        if (name == "--pattern")
        {
            options.patterns = splitList(value);
            for (const std::string& pattern : options.patterns)
            {
                vo808::patterns::Bar bar;
                if (pattern != floorPattern && !vo808::patterns::barNamed(pattern, bar))
                    usage(("unknown pattern " + pattern).c_str());
            }
        }
        else if (name == "--frames")
        {
            options.frames.clear();
            for (const std::string& item : splitList(value))
                options.frames.push_back(parseInt(item, 16, 8192));
        }
        else if (name == "--workers")
        {
            options.workers.clear();
            for (const std::string& item : splitList(value))
                options.workers.push_back(item == "default" ? -1 : parseInt(item, 0, 16));
        }
        else if (name == "--seconds")
            options.seconds = parseInt(value, 1, 3600);
        else if (name == "--rounds")
            options.rounds = parseInt(value, 1, 100);
        else if (name == "--priority")
            options.priority = parseInt(value, 1, 99);
        else if (name == "--trace")
            options.trace = parseInt(value, 0, 20);
        else
            usage(("unknown option " + name).c_str());
    }
    if (options.patterns.empty() || options.frames.empty() || options.workers.empty())
        usage("an empty list");
    return options;
}

std::int64_t nowNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(std::int64_t nanoseconds)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    t.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR)
    {
    }
}

// The floor pattern's arithmetic: a dependent chain the compiler cannot shorten.
volatile double floorSink = 0;
void fixedWork(long iterations)
{
    double value = 1.0;
    for (long i = 0; i < iterations; ++i)
        value = value * 1.0000001 + 1e-9;
    floorSink = value;
}

// The iterations of fixedWork that take share of a period of frames samples, from
// the fastest of several timed runs (the undisturbed processor's speed).
long fixedWorkIterations(int frames, double share)
{
    constexpr long probe = 200000;
    double fastest = 1e9;
    for (int k = 0; k < 7; ++k)
    {
        const std::int64_t start = nowNanoseconds();
        fixedWork(probe);
        fastest = std::min(fastest, static_cast<double>(nowNanoseconds() - start) / probe);
    }
    return static_cast<long>(share * 1e9 * frames / sampleRate / fastest);
}

// The solver's work of one voice record, summed over its parts.
struct VoiceWork
{
    std::uint64_t iterations = 0, substeps = 0, rescued = 0, failed = 0, factorisations = 0, steps = 0;
    bool awake = false;
};

std::array<VoiceWork, vo808::CircuitSet::voiceCount> voiceWork(const vo808::CircuitSet& board)
{
    std::array<VoiceWork, vo808::CircuitSet::voiceCount> work{};
    for (std::size_t v = 0; v < work.size(); ++v)
    {
        const vo808::Voice& voice = board.voice(static_cast<int>(v));
        work[v].awake = voice.isAwake();
        for (const vo808::circuit::LinkedCircuit& part : voice.parts())
        {
            const vo808::circuit::SolverCounters& counters =
                vo808::circuit::LinkedCircuitParts::circuit(part).solverCounters();
            work[v].iterations += counters.newtonIterations;
            work[v].substeps += counters.substepSamples;
            work[v].rescued += counters.rescuedSteps;
            work[v].failed += counters.failedSteps;
            work[v].factorisations += counters.jacobianFactorisations;
            work[v].steps += counters.stepCount;
        }
    }
    return work;
}

// One of the worst blocks of a run, as the trace saw it.
struct WorstBlock
{
    double share = 0;
    long index = 0;
    double startLate = 0; // microseconds after the period began
    std::int64_t start = 0;
    std::uint16_t hits = 0; // instrument bits triggered in the block
    std::array<VoiceWork, vo808::CircuitSet::voiceCount> before{}, after{};
    std::vector<vo808::blocktrace::Record> records;
};

double percentile(std::vector<double> sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t at = std::min(sorted.size() - 1, static_cast<std::size_t>(std::ceil(p * sorted.size())) - 1);
    return sorted[at];
}

const char* taskName(int task, char* buffer, std::size_t size)
{
    if (task == vo808::StretchPipeline::sharedStage)
        return "shared";
    if (task == vo808::StretchPipeline::mixerStage)
        return "mixer";
    std::snprintf(buffer, size, "group %d", task - vo808::StretchPipeline::firstGroupTask);
    return buffer;
}

// The voices a row mask of the trace names ("oh+cp"), by the code before the colon
// in the name of each row's first part (the hats' row is "oh", its record's code).
std::string rowNames(int rows, const vo808::CircuitSet& board)
{
    std::string names;
    for (int row = 0; row < vo808::CircuitSet::rowCount; ++row)
    {
        if ((rows & (1 << row)) == 0)
            continue;
        const vo808::Voice& voice = board.voice(board.rowRecord(row));
        const std::string part = voice.parts().empty() ? "?" : voice.parts().front().circuitTopology().name;
        names += (names.empty() ? "" : "+") + part.substr(0, part.find(':'));
    }
    return names.empty() ? "-" : names;
}

void printWorst(const WorstBlock& worst, const vo808::CircuitSet& board, double periodUs)
{
    std::printf("    block %ld: %.0f %% of the period, started %.0f us late, hits 0x%03x\n", worst.index,
                100 * worst.share, worst.startLate, worst.hits);
    for (std::size_t v = 0; v < worst.after.size(); ++v)
    {
        const VoiceWork& a = worst.before[v];
        const VoiceWork& b = worst.after[v];
        if (b.steps == a.steps)
            continue;
        const vo808::Voice& voice = board.voice(static_cast<int>(v));
        const std::string name = voice.parts().empty() ? "?" : voice.parts().front().circuitTopology().name;
        std::printf("      voice %-2zu %-10s steps %5llu newton %6llu substep-samples %4llu rescued %3llu failed %llu "
                    "factorisations %5llu%s\n",
                    v, name.c_str(), static_cast<unsigned long long>(b.steps - a.steps),
                    static_cast<unsigned long long>(b.iterations - a.iterations),
                    static_cast<unsigned long long>(b.substeps - a.substeps),
                    static_cast<unsigned long long>(b.rescued - a.rescued),
                    static_cast<unsigned long long>(b.failed - a.failed),
                    static_cast<unsigned long long>(b.factorisations - a.factorisations),
                    !a.awake ? " (woke from sleep)" : "");
    }
    if (!vo808::blocktrace::recorded())
        return;
    // The timeline: one line per event, microseconds from the block's start.
    std::array<std::int64_t, 64> taskStart{};
    std::array<int, 64> taskRows{};
    // Each task's time over the block's stretches, its waits included: the shared
    // stage, the mixer, and each group of rows by the rows it rendered.
    std::vector<std::pair<std::string, double>> taskTotals;
    for (const vo808::blocktrace::Record& r : worst.records)
    {
        const double us = static_cast<double>(r.nanoseconds - worst.start) / 1000.0;
        char name[32];
        switch (r.kind)
        {
            case vo808::blocktrace::StretchBegin:
                std::printf("      %8.1f us  stretch of %d internal samples\n", us, r.a);
                break;
            case vo808::blocktrace::StretchEnd: std::printf("      %8.1f us  stretch done\n", us); break;
            case vo808::blocktrace::Publish:
                std::printf("      %8.1f us  t%d publishes %d tasks\n", us, r.thread, r.a);
                break;
            case vo808::blocktrace::Return: std::printf("      %8.1f us  t%d: the call returns\n", us, r.thread); break;
            case vo808::blocktrace::Wake: std::printf("      %8.1f us  t%d wakes\n", us, r.thread); break;
            case vo808::blocktrace::Sleep: std::printf("      %8.1f us  t%d sleeps\n", us, r.thread); break;
            case vo808::blocktrace::TaskBegin:
                taskStart[static_cast<std::size_t>(r.thread & 63)] = r.nanoseconds;
                taskRows[static_cast<std::size_t>(r.thread & 63)] = r.b;
                break;
            case vo808::blocktrace::TaskEnd:
            {
                const double began =
                    static_cast<double>(taskStart[static_cast<std::size_t>(r.thread & 63)] - worst.start) / 1000.0;
                const int rows = taskRows[static_cast<std::size_t>(r.thread & 63)];
                std::printf("      %8.1f us  t%d %-9s rows 0x%03x  %8.1f .. %8.1f us (%.1f us)\n", began, r.thread,
                            taskName(r.a, name, sizeof name), rows, began, us, us - began);
                const std::string key = r.a < vo808::StretchPipeline::firstGroupTask ? taskName(r.a, name, sizeof name)
                                                                                     : rowNames(rows, board);
                auto total = std::find_if(taskTotals.begin(), taskTotals.end(),
                                          [&](const auto& entry) { return entry.first == key; });
                if (total == taskTotals.end())
                    taskTotals.emplace_back(key, us - began);
                else
                    total->second += us - began;
                break;
            }
            case vo808::blocktrace::Yield:
                std::printf("      %8.1f us  t%d yields waiting for stage %d at sample %d\n", us, r.thread, r.a, r.b);
                break;
            case vo808::blocktrace::SerialBegin:
                std::printf("      %8.1f us  t%d renders %d internal samples sample by sample\n", us, r.thread, r.a);
                break;
            case vo808::blocktrace::SerialEnd:
                std::printf("      %8.1f us  t%d sample by sample done\n", us, r.thread);
                break;
            case vo808::blocktrace::CatchUpBegin:
                std::printf("      %8.1f us  t%d brings the metallic source up to date\n", us, r.thread);
                break;
            case vo808::blocktrace::CatchUpEnd:
                std::printf("      %8.1f us  t%d metallic source up to date\n", us, r.thread);
                break;
            default: break;
        }
    }
    std::sort(taskTotals.begin(), taskTotals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::printf("      tasks over the block, %% of the period:");
    for (const auto& [key, us] : taskTotals)
        std::printf(" %s %.1f", key.c_str(), 100 * us / periodUs);
    std::printf("\n");
}

struct RunResult
{
    std::vector<double> shares;
    std::vector<double> startLate;
    std::vector<double> offCpu; // the share of the period the audio thread spent descheduled
};

void runOne(const Options& options, const std::string& pattern, int frames, int workers, int round)
{
    const std::optional<int> configured = vo808::machineSwitches.workers;
    if (workers >= 0)
        vo808::machineSwitches.workers = workers;
    auto processor = std::make_unique<VO808Processor>(nullptr, karvo::Artwork{});
    vo808::machineSwitches.workers = configured;
    processor->prepareToPlay(sampleRate, frames);
    const int threads = VO808ProcessorInsides::workerPool(*processor) != nullptr
                            ? VO808ProcessorInsides::workerPool(*processor)->threadCount()
                            : 0;
    const vo808::CircuitSet& board =
        vo808::VoiceEngineInsides::circuits(VO808ProcessorInsides::voiceEngine(*processor));

    const bool floor = pattern == floorPattern;
    const long floorIterations = floor ? fixedWorkIterations(frames, floorShare) : 0;
    vo808::patterns::Bar bar = vo808::patterns::idleBar;
    vo808::patterns::barNamed(pattern, bar);
    const double sixteenth = sampleRate * 60.0 / 120.0 / 4.0; // samples
    long sample = 0;
    juce::AudioBuffer<float> buffer(std::max(2, processor->getTotalNumOutputChannels()), frames);
    juce::MidiBuffer midi;
    const auto fillMidi = [&]() -> std::uint16_t {
        midi.clear();
        std::uint16_t hits = 0;
        for (long step = static_cast<long>(std::ceil(static_cast<double>(sample) / sixteenth));
             static_cast<double>(step) * sixteenth < static_cast<double>(sample + frames); ++step)
        {
            const int at = static_cast<int>(std::llround(static_cast<double>(step) * sixteenth) - sample);
            const std::uint16_t word = bar[static_cast<std::size_t>(step % vo808::patterns::stepsPerBar)];
            const int velocity = (word & vo808::patterns::accent) != 0 ? 127 : 90;
            for (int bit = 0; bit < 11; ++bit)
                if ((word & (1u << bit)) != 0)
                    midi.addEvent(juce::MidiMessage(0x99, voiceNotes[bit], static_cast<juce::uint8>(velocity)),
                                  std::clamp(at, 0, frames - 1));
            hits |= static_cast<std::uint16_t>(word & 0x7FF);
        }
        return hits;
    };

    const std::int64_t period = static_cast<std::int64_t>(std::llround(1e9 * frames / sampleRate));
    const long warmBlocks = static_cast<long>(warmUpSeconds * sampleRate / frames);
    const long blocks = static_cast<long>(options.seconds * sampleRate / frames);
    RunResult result;
    result.shares.reserve(static_cast<std::size_t>(blocks));
    result.startLate.reserve(static_cast<std::size_t>(blocks));
    std::vector<WorstBlock> worst(static_cast<std::size_t>(options.trace));
    for (WorstBlock& w : worst)
        w.records.reserve(vo808::blocktrace::Log::capacity);

    const auto processSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
               + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const auto threadSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    double cpuAtStart = 0;
    double threadAtStart = 0;
    std::int64_t wallAtStart = 0;
    std::int64_t deadline = nowNanoseconds() + period;
    for (long b = 0; b < warmBlocks + blocks; ++b)
    {
        if (b == warmBlocks)
        {
            cpuAtStart = processSeconds();
            threadAtStart = threadSeconds();
            wallAtStart = nowNanoseconds();
        }
        const std::uint16_t hits = fillMidi();
        std::array<VoiceWork, vo808::CircuitSet::voiceCount> before{};
        if (options.trace > 0)
        {
            before = voiceWork(board);
            vo808::blocktrace::log().clear();
        }
        const double threadBefore = threadSeconds();
        const std::int64_t start = nowNanoseconds();
        if (floor)
            fixedWork(floorIterations);
        else
            processor->processBlock(buffer, midi);
        const std::int64_t end = nowNanoseconds();
        const double threadUsed = threadSeconds() - threadBefore;
        sample += frames;
        const double share = static_cast<double>(end - start) / static_cast<double>(period);
        if (b >= warmBlocks)
        {
            result.shares.push_back(share);
            result.startLate.push_back(static_cast<double>(start - (deadline - period)) / 1000.0);
            // The audio thread never sleeps inside a block (it spins for the workers),
            // so wall time beyond its processor time is time it was descheduled.
            result.offCpu.push_back(std::max(0.0, share - threadUsed * 1e9 / static_cast<double>(period)));
            if (options.trace > 0 && share > worst.back().share)
            {
                WorstBlock& slot = worst.back();
                slot.share = share;
                slot.index = b - warmBlocks;
                slot.startLate = result.startLate.back();
                slot.start = start;
                slot.hits = hits;
                slot.before = before;
                slot.after = voiceWork(board);
                const vo808::blocktrace::Log& log = vo808::blocktrace::log();
                slot.records.assign(log.records.begin(), log.records.begin() + log.size());
                std::sort(slot.records.begin(), slot.records.end(),
                          [](const auto& x, const auto& y) { return x.nanoseconds < y.nanoseconds; });
                for (std::size_t k = worst.size() - 1; k > 0 && worst[k].share > worst[k - 1].share; --k)
                    std::swap(worst[k], worst[k - 1]);
            }
        }
        // The next period; a block that ran past it makes the host skip to the one
        // after, as an audio device does after an overrun.
        const std::int64_t now = nowNanoseconds();
        while (deadline < now)
            deadline += period;
        sleepUntil(deadline);
        deadline += period;
    }

    // The whole process's processor time (the audio thread and the workers) as a
    // share of one core.
    const double wall = 1e-9 * static_cast<double>(nowNanoseconds() - wallAtStart);
    const double cpu = 100 * (processSeconds() - cpuAtStart) / wall;
    const double audioCpu = 100 * (threadSeconds() - threadAtStart) / wall;
    std::vector<double> sorted = result.shares;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (const double s : sorted)
        sum += s;
    const long over = std::count_if(sorted.begin(), sorted.end(), [](double s) { return s > 1.0; });
    std::vector<double> late = result.startLate;
    std::sort(late.begin(), late.end());
    // Blocks in which the audio thread itself lost its processor for more than a
    // tenth of the period: the machine's doing, whatever the plug-in does.
    const long descheduled =
        std::count_if(result.offCpu.begin(), result.offCpu.end(), [](double s) { return s > 0.1; });
    // The worst block among the others.
    double worstOnCpu = 0;
    for (std::size_t k = 0; k < result.shares.size(); ++k)
        if (result.offCpu[k] <= 0.1)
            worstOnCpu = std::max(worstOnCpu, result.shares[k]);
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("%-9s %5d %7s %2d | %6zu | %5.1f %5.1f %6.1f %6.1f %6.1f | %4ld | %4ld %6.1f | %6.0f %6.0f | %5.1f "
                "%5.1f | %d %.1f\n",
                pattern.c_str(), frames, workers < 0 ? "default" : std::to_string(workers).c_str(), threads,
                sorted.size(), 100 * sum / static_cast<double>(sorted.size()), 100 * percentile(sorted, 0.5),
                100 * percentile(sorted, 0.99), 100 * percentile(sorted, 0.999), 100 * sorted.back(), over, descheduled,
                100 * worstOnCpu, percentile(late, 0.999), late.back(), cpu, cpu - audioCpu, round, load[0]);
    std::fflush(stdout);
    for (const WorstBlock& w : worst)
        if (w.share > 0)
            printWorst(w, board, 1e6 * frames / sampleRate);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;

    sched_param parameters{};
    parameters.sched_priority = options.priority;
    const int refused = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    if (refused != 0)
        std::printf("# SCHED_FIFO refused (%s): the audio thread runs at normal priority\n", std::strerror(refused));
    else
        std::printf("# audio thread SCHED_FIFO priority %d\n", options.priority);
    std::printf("# block time in %% of the period, after %d s of warm-up; trace %s\n", warmUpSeconds,
                vo808::blocktrace::recorded() ? "recorded (KESTRUM_BLOCK_TRACE build)"
                                              : "of the pool not in this build (voice work only)");
    std::printf("# pattern  frames workers th | blocks | mean   p50    p99  p99.9    max | >100 | desch max-rest | "
                "start late p99.9 "
                "max us | cpu %% others | round load\n");
    for (int round = 1; round <= options.rounds; ++round)
        for (const std::string& pattern : options.patterns)
            for (const int frames : options.frames)
                for (const int workers : options.workers)
                    runOne(options, pattern, frames, workers, round);
    return 0;
}
