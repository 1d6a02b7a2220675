// The scope probes' and the trigger capture's buffers and the taps that fill them.

#include "engine/voices/ProbeCapture.h"

#include <algorithm>
#include <limits>

namespace vo808 {

void ProbeCapture::arm(const std::array<ScopeProbe, channelCount>& channels, int entries)
{
    taps = channels;
    on = false;
    rowProbed.fill(false);
    for (const ScopeProbe& tap : taps)
    {
        // A negative row, as in a default tap, would become a huge index once cast, so it marks
        // nothing.
        if (tap.stage == ScopeProbe::Row && tap.row >= 0)
            rowProbed[static_cast<std::size_t>(tap.row)] = true;
        on = on || tap.stage != ScopeProbe::Off;
    }
    const std::size_t size = static_cast<std::size_t>(std::max(entries, 0));
    // The trigger buffer's size stands for all three, which grow together here; with both channels
    // off, earlier buffers stay as they are.
    if (!on || bitsCapture.size() >= size)
        return;
    bitsCapture.resize(size, 0);
    for (std::vector<float>& buffer : scope)
        buffer.resize(size, 0.0f);
}

void ProbeCapture::keepAll(int sample, const double* table) noexcept
{
    const std::size_t position = static_cast<std::size_t>(offset + sample);
    for (int c = 0; c < channelCount; ++c)
        if (taps[static_cast<std::size_t>(c)].stage != ScopeProbe::Off)
            keep(c, position, table);
}

void ProbeCapture::keepStage(ScopeProbe::Stage stage, int row, int sample, const double* table) noexcept
{
    const std::size_t position = static_cast<std::size_t>(offset + sample);
    for (int c = 0; c < channelCount; ++c)
    {
        const ScopeProbe& tap = taps[static_cast<std::size_t>(c)];
        // The row argument counts only for the Row stage; for the others it is ignored.
        if (tap.stage == stage && (stage != ScopeProbe::Row || tap.row == row))
            keep(c, position, table);
    }
}

void ProbeCapture::holdRow(int row, int length, const double* table) noexcept
{
    for (int c = 0; c < channelCount; ++c)
    {
        const ScopeProbe& tap = taps[static_cast<std::size_t>(c)];
        if (tap.stage != ScopeProbe::Row || tap.row != row)
            continue;
        std::vector<float>& buffer = scope[static_cast<std::size_t>(c)];
        // Both ends are clamped to the buffer: with offset 60, length 10 and 64 entries, samples
        // 60 to 63 are filled; a negative length fills none.
        const std::size_t from = std::min(static_cast<std::size_t>(offset), buffer.size());
        const std::size_t to = std::min(from + static_cast<std::size_t>(std::max(length, 0)), buffer.size());
        // The tap is read once, since a sleeping row holds its value over the stretch.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.begin() + static_cast<std::ptrdiff_t>(to),
                  static_cast<float>(tap.read(table)));
    }
}

// The pointer holds until arm next grows the buffers, which may move them.
const float* ProbeCapture::channel(int channel) const noexcept
{
    if (channel < 0 || channel >= channelCount)
        return nullptr;
    return taps[static_cast<std::size_t>(channel)].stage != ScopeProbe::Off
               ? scope[static_cast<std::size_t>(channel)].data()
               : nullptr;
}

int ProbeCapture::length() const noexcept
{
    // The room in the shortest of the three buffers, not the number of samples the last call kept;
    // it stays the same when the channels go off.
    const std::size_t held = std::min({bitsCapture.size(), scope[0].size(), scope[1].size()});
    return static_cast<int>(std::min<std::size_t>(held, std::numeric_limits<int>::max()));
}

} // namespace vo808
