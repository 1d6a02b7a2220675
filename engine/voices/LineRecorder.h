#pragma once

// The voice engine's record of the shared lines' recent past, for a struck voice whose
// parts slept while the lines they read kept moving (the noise, the oscillators, the
// metallic bands): two rings, the internal-rate lines of the last samples and the
// group-rate lines of the same time, what each voice record catches up with, and,
// while the board idles and the rings stand still, snapshots of the noise from
// which the rings' noise lines are made again when the idle spell ends. Everything
// is sized by plan and planNoiseReplay, so recording, catching up and replaying
// allocate nothing.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/voices/NoiseSource.h"
#include "engine/voices/SharedLines.h"
#include "engine/voices/SymmetricFir.h"
#include "engine/voices/VoiceTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vo808 {

class LineRecorder
{
public:
    static constexpr int recordCount = voiceRouting.voiceCount;

    // How far back a struck part catches up. Half a millisecond (recentSeconds) is
    // as good as five for most voices: the networks that forget the lines' past
    // within it (the hats', the cymbal's) need no more, and those that keep it for
    // about 0.1 s (the toms' noise parts) no catch-up within the quiet time brings
    // up to date. The hand clap's noise band-pass (about 1.25 kHz, Q about 1.9)
    // forgets its state by one neper in about 0.47 ms: half a millisecond leaves a
    // third of its stale state, so it steps through longCatchUpSeconds (e^-6.4).
    // Each sample of a catch-up is stepped in the struck block. It must stay well
    // within a sleepy part's quiet time: the parts' outputs barely move under those
    // lines (that is why they slept), so on a longer way they would fall asleep
    // again, stop following the lines and meet the hit as stale as before (the
    // board checks it against its quiet time).
    static constexpr double recentSeconds = 0.0005;
    static constexpr double longCatchUpSeconds = 0.003;
    static bool longCatchUp(int record) { return record == Record::cp; }

    // Sizes the rings for the longest catch-up at internalHz (at most maxSamples
    // internal samples: the group ring never holds more rows than the metallic
    // source's catch-up makes again after an idle spell, the rows before them being
    // those of before the spell) for the internal-rate and the group-rate lines of
    // lines, which it records from now on, and empties them; every record's
    // catch-up length.
    void plan(double internalHz, int group, int maxSamples, const SharedLines& lines);
    // The parts of record (bit k for part k, the first 32) that read a line that
    // keeps moving while the board is quiet.
    void setCatchUpParts(int record, std::uint32_t parts) noexcept
    {
        catchUpParts[static_cast<std::size_t>(record)] = parts;
    }
    std::uint32_t partsToCatchUp(int record) const noexcept
    {
        return sharedRing.rows == 0 ? 0 : catchUpParts[static_cast<std::size_t>(record)];
    }
    // Internal samples record steps through when it catches up.
    int catchUpLength(int record) const noexcept { return catchUpSamples[static_cast<std::size_t>(record)]; }
    // Group-rate rows the group ring holds.
    int groupRows() const noexcept { return groupRing.rows; }

    // Appends the present values of the internal-rate lines in table to their ring,
    // or of the group-rate ones to theirs.
    void recordShared(const double* table) noexcept { sharedRing.record(table, sharedSlots); }
    void recordGroup(const double* table) noexcept { groupRing.record(table, groupSlots); }
    // Appends the last rows of a stretch of samples internal samples (group rows
    // per sample) whose lines are in stretch.
    void recordStretch(const SharedLines& stretch, int samples, int group) noexcept;

    // The lines at internal sample position of the stretch whose lines are in
    // stretch, or at its group-rate position; a position before the stretch
    // (negative) is in the ring.
    const double* sharedRow(const SharedLines& stretch, int position) const noexcept
    {
        return position >= 0 ? stretch.sampleRow(position) : sharedRing.rowBack(-position);
    }
    const double* groupRow(const SharedLines& stretch, int position) const noexcept
    {
        return position >= 0 ? stretch.groupRow(position) : groupRing.rowBack(-position);
    }

    // While the board idles the noise lines are not recorded: the noise is
    // deterministic, so the noise source, the noise circuit and the noise
    // upsampler are kept as they stood every few ring lengths of the spell (the
    // latest two, from its first sample on), and when the spell ends the lines of
    // the ring's length are made again from the latest of them that lies far
    // enough back (replayIdleNoise). The other lines have kept their values for
    // longer than the ring reaches back (the board is quiet only once the trigger
    // circuits have slept).
    //
    // Which lines the replay makes again: the indices of the noise and the noise
    // circuit's outputs among the internal-rate lines, and that of the upsampled
    // noise among the group-rate lines (-1: none); the snapshots and the states
    // around a replay are sized from noise's state and upsampler now, so that
    // taking them never allocates. Ends any idle spell.
    void planNoiseReplay(std::vector<int> noiseIndices, int upIndex, circuit::LinkedCircuit& noise,
                         const SymmetricFir& upsampler);
    // The idle spell whose first idle sample is position begins, unless one has.
    void beginIdleSpell(std::uint64_t position) noexcept
    {
        if (idleFrom != noSpell)
            return;
        idleFrom = position;
        nextSnapshot = position;
        for (NoiseSnapshot& snapshot : snapshots)
            snapshot.taken = false;
    }
    void endIdleSpell() noexcept { idleFrom = noSpell; }
    // Whether the noise's snapshot is due before internal sample position.
    bool snapshotDue(std::uint64_t position) const noexcept { return position == nextSnapshot; }
    // Keeps the noise as it stands (source, its circuit, upsampler).
    void takeNoiseSnapshot(const NoiseSource& source, circuit::LinkedCircuit& noise,
                           const SymmetricFir& upsampler) noexcept;
    // At the end of an idle spell (if one began) at internal sample end: the noise
    // lines of the ring's length into both rings (after the metallic source's
    // catch-up, whose group rows it completes), from a snapshot. noise is set to
    // the snapshot's state, tickNoise(source, table) draws the next noise value of
    // source and ticks noise in table, and noise is set back to its state as it
    // stood. The other lines are those of the newest row.
    template <typename TickNoise>
    void replayIdleNoise(std::uint64_t end, circuit::LinkedCircuit& noise, double* table, int wnSlot, int group,
                         TickNoise&& tickNoise) noexcept;

private:
    static constexpr std::uint64_t noSpell = ~std::uint64_t{0};

    // rows rows of width values whose oldest row is next.
    struct Ring
    {
        std::vector<double> values;
        int rows = 0;
        int next = 0;
        std::size_t width = 0;

        void reset(int rowCount, std::size_t rowWidth)
        {
            rows = rowCount;
            width = rowWidth;
            next = 0;
            values.assign(static_cast<std::size_t>(rows) * width, 0.0);
        }
        // The row to write next; next moves on to the row after it.
        double* nextRow() noexcept
        {
            double* row = values.data() + static_cast<std::size_t>(next) * width;
            next = next + 1 == rows ? 0 : next + 1;
            return row;
        }
        // The row back rows before the row to write next (1: the newest).
        double* rowBack(int back) noexcept { return values.data() + offsetBack(back); }
        const double* rowBack(int back) const noexcept { return values.data() + offsetBack(back); }
        std::size_t offsetBack(int back) const noexcept
        {
            return static_cast<std::size_t>((next - back + rows) % rows) * width;
        }
        void record(const double* table, const std::vector<int>& slots) noexcept
        {
            if (rows == 0)
                return;
            SharedLines::copyLines(table, slots, nextRow());
        }
    };

    struct NoiseSnapshot
    {
        std::uint64_t position = 0; // the internal sample it was taken before
        bool taken = false;
        NoiseSource source;
        circuit::CircuitState circuit;
        circuit::LinkedCircuit::SleepState sleep;
        SymmetricFir upsampler;
    };

    // The slots of the lines the rings record (SharedLines' slot lists).
    std::vector<int> sharedSlots;
    std::vector<int> groupSlots;
    Ring sharedRing;
    Ring groupRing;
    std::array<int, recordCount> catchUpSamples{};
    std::array<std::uint32_t, recordCount> catchUpParts{};

    std::array<NoiseSnapshot, 2> snapshots;
    int newestSnapshot = 0;
    int snapshotSpacing = 0;
    std::uint64_t idleFrom = noSpell;     // the spell's first idle sample, if it idled
    std::uint64_t nextSnapshot = noSpell; // where the next snapshot is due
    circuit::CircuitState noiseLive;      // the noise circuit's state around a replay
    SymmetricFir replayUpsampler;
    std::vector<int> noiseShared;
    int noiseUpIndex = -1;
};

template <typename TickNoise>
void LineRecorder::replayIdleNoise(std::uint64_t end, circuit::LinkedCircuit& noise, double* table, int wnSlot,
                                   int group, TickNoise&& tickNoise) noexcept
{
    if (idleFrom == noSpell)
        return;
    // The latest snapshot at least a ring's length before the end; the spell's
    // first when the spell is shorter (the ring holds the lines before it).
    const std::uint64_t span = static_cast<std::uint64_t>(sharedRing.rows);
    const NoiseSnapshot* from = &snapshots[static_cast<std::size_t>(newestSnapshot)];
    const NoiseSnapshot& older = snapshots[static_cast<std::size_t>(1 - newestSnapshot)];
    if (from->position + span > end && older.taken)
        from = &older;
    if (!from->taken || span == 0)
        return;

    noise.saveStateInto(noiseLive);
    const circuit::LinkedCircuit::SleepState liveSleep = noise.sleepState();
    noise.restoreState(from->circuit);
    noise.restoreSleepState(from->sleep);
    NoiseSource source = from->source;
    replayUpsampler = from->upsampler;

    const std::uint64_t recordFrom = end - std::min(end, span);
    for (std::uint64_t position = from->position; position < end; ++position)
    {
        tickNoise(source, table);
        double upsampled[2] = {table[wnSlot], 0.0};
        if (group == 2)
            replayUpsampler.process(table[wnSlot], upsampled);
        if (position < recordFrom)
            continue;
        // A row like the newest, with the noise lines of this sample.
        const double* newest = sharedRing.rowBack(1);
        double* row = sharedRing.nextRow();
        if (row != newest)
            std::copy_n(newest, sharedRing.width, row);
        for (const int index : noiseShared)
            row[index] = table[sharedSlots[static_cast<std::size_t>(index)]];
        if (noiseUpIndex < 0)
            continue;
        // The group ring's rows of these samples came from the metallic source's
        // catch-up.
        const auto back = static_cast<int>(end - position) * group;
        for (int k = 0; k < group; ++k)
            groupRing.rowBack(back - k)[noiseUpIndex] = upsampled[k];
    }
    noise.restoreState(noiseLive);
    noise.restoreSleepState(liveSleep);
}

} // namespace vo808
