/*
 * Plays the voice engine with selected voices swapped for one-resistor netlists that copy a shared
 * line to their bus, and prepares what it recorded for comparison with a reference. The folder
 * object writes those netlists and must outlive the render that reads them. The render cuts its
 * calls at step edges, then returns bus voltages and control values. A recorded bus can then
 * become a piecewise-linear input for the reference run, and the error function scores the two
 * results.
 */
#include "tests/netlists/OnsetRig.h"

#include "engine/voices/NetlistSource.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>

#include <unistd.h>

namespace testkit {

PassThroughFolder::PassThroughFolder(const std::vector<std::pair<std::string, std::string>>& lines)
{
    // The process id separates test programs running at once, the counter separates folders within
    // one process.
    static std::atomic<int> made{0};
    path = std::filesystem::temp_directory_path()
           / ("kestrum-onset-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
    std::filesystem::create_directories(path);
    for (const auto& [file, line] : lines)
        std::ofstream(path / (file + ".cir")) << "VIN x 0 input " << line << "\nR1 x 0 1meg\n.output out x\n";
}

PassThroughFolder::~PassThroughFolder()
{
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

OnsetRun renderOnset(const PassThroughFolder& folder, bool whole, int block, const std::vector<OnsetStep>& steps,
                     double seconds, int record, const vo808::PanelSettings& panel,
                     const vo808::Calibration& calibration, bool partSleep)
{
    // Declared before the engine, which is given its address, so it is destroyed after it.
    vo808::NetlistSource source(folder.path.string());
    vo808::VoiceEngine engine;
    vo808::VoiceEngineInsides::setNetlistSource(engine, &source);
    engine.useCalibration(calibration);
    vo808::EngineSwitches switches = vo808::VoiceEngineInsides::switches(engine);
    switches.fullNetlists = whole;
    // The argument can only add this switch: one already set in the engine stays set.
    switches.noPartSleep = switches.noPartSleep || !partSleep;
    vo808::VoiceEngineInsides::setSwitches(engine, switches);
    engine.setMaximumBlockSize(std::max(block, 16));
    engine.setControlsForBuild(panel, {});
    engine.build(onsetRate);
    EXPECT_TRUE(engine.ready());
    EXPECT_EQ(engine.internalRate(), onsetRate);

    const long total = std::lround(seconds * onsetRate);
    std::vector<std::vector<float>> buses(vo808::CircuitSet::busCount,
                                          std::vector<float>(static_cast<std::size_t>(total)));
    std::vector<float> main(static_cast<std::size_t>(total));

    // 0.0012 * 192000 = 230.4, so the word is held for 230 samples.
    const long latch = std::lround(0.0012 * onsetRate);
    std::vector<long> starts, ends;
    for (const OnsetStep& step : steps)
    {
        starts.push_back(std::lround(step.seconds * onsetRate));
        ends.push_back(starts.back() + latch);
    }
    // Pulse changes need done to equal an edge exactly, so each call is cut short at the next
    // edge. With block 64 and a start at 200, calls end at 64, 128, 192, 200, then 264. block must
    // be at least 1, or done never advances. Steps must be in time order: where one ends as the
    // next starts, the release then precedes the new pulse.
    for (long done = 0; done < total;)
    {
        long next = std::min(total, done + block);
        for (std::size_t h = 0; h < starts.size(); ++h)
        {
            if (done == starts[h])
                engine.setPulse(true, steps[h].word);
            if (done == ends[h])
                engine.setPulse(false, 0);
            if (starts[h] > done)
                next = std::min(next, starts[h]);
            if (ends[h] > done)
                next = std::min(next, ends[h]);
        }
        float* outputs[vo808::CircuitSet::busCount];
        for (int bus = 0; bus < vo808::CircuitSet::busCount; ++bus)
            outputs[bus] = buses[static_cast<std::size_t>(bus)].data() + done;
        const int n = static_cast<int>(next - done);
        engine.render(main.data() + done, n, outputs,
                      block == 1 ? vo808::VoiceEngine::RenderPath::SampleBySample
                                 : vo808::VoiceEngine::RenderPath::Chosen);
        done = next;
    }

    OnsetRun run;
    for (const std::vector<float>& bus : buses)
    {
        std::vector<double>& volts = run.buses.emplace_back();
        for (const float value : bus)
            volts.push_back(10.0 * value);
    }
    // Read after rendering, so these are the final values; if parts share a control name, the last
    // part's value stays.
    for (const vo808::circuit::LinkedCircuit& part : vo808::VoiceEngineInsides::circuits(engine).voice(record).parts())
        for (std::size_t c = 0; c < part.circuitTopology().netlist.controls.size(); ++c)
            run.controls[part.circuitTopology().netlist.controls[c]] = part.circuitSettings().controlValues[c];
    return run;
}

Waveform lineWaveform(const std::vector<double>& samples, const std::vector<long>& jumps, bool stepped)
{
    Waveform waveform{{0.0, samples.front()}};
    for (std::size_t k = 0; k < samples.size(); ++k)
    {
        // Sample 0 needs no jump, since the opening point already holds its value.
        const bool jump = k > 0
                          && (std::find(jumps.begin(), jumps.end(), static_cast<long>(k)) != jumps.end()
                              || (stepped && samples[k] != samples[k - 1]));
        // For a jump at k = 192, points at 192 + 1/64 and 193 samples share the new value; without
        // the first, the line would ramp across the whole sample.
        if (jump)
            waveform.emplace_back((static_cast<double>(k) + 1.0 / 64) / onsetRate, samples[k]);
        waveform.emplace_back(static_cast<double>(k + 1) / onsetRate, samples[k]);
    }
    return waveform;
}

double onsetError(const std::vector<double>& ours, const std::vector<double>& theirs, std::size_t from, std::size_t to)
{
    // Needs to > from, with both vectors reaching to. Only the reference's mean is removed, so a
    // constant offset in ours counts as error.
    double mean = 0;
    for (std::size_t k = from; k < to; ++k)
        mean += theirs[k];
    mean /= static_cast<double>(to - from);
    double difference = 0, swing = 0;
    for (std::size_t k = from; k < to; ++k)
    {
        difference += (ours[k] - theirs[k]) * (ours[k] - theirs[k]);
        swing += (theirs[k] - mean) * (theirs[k] - mean);
    }
    // Both sums cover the same samples, so the count cancels. The floor avoids 0/0 on a flat
    // reference: an exact match gives 0, a real difference a huge error.
    return std::sqrt(difference / std::max(swing, 1e-300));
}

} // namespace testkit
