#pragma once

// A voice's first milliseconds as the voice engine plays it, held against its whole
// netlist under the very lines the engine drove it with.
//
// The engine runs at a 192 kHz host rate (every circuit at 192 kHz, no resampling),
// with some voices replaced by netlists that only pass a shared line through to
// their bus, so that the lines are recorded as the engine gave them. A line of the
// group rate (the metallic source's bands) must pass through a group-rate voice:
// an internal-rate voice is stepped before the metallic source in each sample, so
// it would record that line one sample late.

#include "engine/voices/Calibration.h"
#include "engine/voices/PanelSettings.h"
#include "tests/support/NgspiceDeck.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

constexpr double onsetRate = 192000;
// The 1 ms step pulse at 192 kHz: the engine's timer runs out after 193 samples.
constexpr long onsetPulseSamples = 193;
// A hit's first milliseconds, and how far (normalised RMS) they may be from the
// reference's.
constexpr double onsetSeconds = 0.010;
constexpr double onsetBound = 0.01; // -40 dB

// The buses the onset tests read, in the machine's bus order.
enum OnsetBus : int
{
    SnareBus = 1,
    LowTomBus = 2,
    MidTomBus = 3,
    HighTomBus = 4,
    CowbellBus = 7,
    CymbalBus = 8,
    OpenHatBus = 9,
    ClosedHatBus = 10,
};

// A folder of pass-through netlists, removed with the object: each named voice
// netlist ("cb", "lt", ...) is replaced by one that puts a shared line on its bus.
class PassThroughFolder
{
public:
    explicit PassThroughFolder(const std::vector<std::pair<std::string, std::string>>& lines);
    ~PassThroughFolder();
    PassThroughFolder(const PassThroughFolder&) = delete;
    PassThroughFolder& operator=(const PassThroughFolder&) = delete;

    std::filesystem::path path;
};

// One step of the sequencer: the instrument and accent bits of word for 1.2 ms
// from seconds, the step pulse itself for 1 ms.
struct OnsetStep
{
    double seconds;
    std::uint16_t word;
};

struct OnsetRun
{
    std::vector<std::vector<double>> buses; // per bus, volts at each 192 kHz sample
    std::map<std::string, double> controls; // the control values of the record's parts
};

// The engine, with the folder's netlists in place of the built-in ones, its voices
// whole or by parts, rendered for seconds in calls of block host samples (1: sample
// by sample), each call ending at a step's start or end.
// The panel's switches and knobs are set before the build, so the voices settle
// as they will play; the circuits carry the calibration's part values. Without
// partSleep no part of a voice sleeps by itself (VO808_NOPARTSLEEP).
OnsetRun renderOnset(const PassThroughFolder& folder, bool whole, int block, const std::vector<OnsetStep>& steps,
                     double seconds, int record, const vo808::PanelSettings& panel = {},
                     const vo808::Calibration& calibration = {}, bool partSleep = true);

// A line the engine recorded: sample k holds the value the circuit stepped to at
// time (k + 1) / rate; before the first, the first value holds. Linear between
// samples, except into a jump sample (an edge of the step pulse, or any change of
// a stepped line such as an instrument line): the engine settles such a sample at
// its new inputs from its start, so the line steps there (within a 64th of the
// sample).
Waveform lineWaveform(const std::vector<double>& samples, const std::vector<long>& jumps, bool stepped);

// Normalised RMS difference over [from, to): the RMS of the difference over the
// RMS of the reference about its mean there.
double onsetError(const std::vector<double>& ours, const std::vector<double>& theirs, std::size_t from, std::size_t to);

} // namespace testkit
