#pragma once

// The board's count of internal samples since it was last brought to rest, and the
// quiet spell it is in. A quiet spell begins at the first sample after the last
// one at which any stage was active and lasts until something wakes the board;
// once it has lasted idleDelay samples the spell is idle: only the noise circuit
// keeps running (VoiceEngine::renderIdle), and the first stretch after it brings
// the lines up to date (CircuitSet::catchUpIdleSpell). Both depend only on the
// samples at which the spell began and ended, never on how rendering was cut into
// calls.

#include <cstdint>

namespace vo808 {

class QuietSpell
{
public:
    static constexpr int idleDelay = 64;

    // Internal samples rendered since the board was last brought to rest: the
    // first sample of the next stretch.
    std::uint64_t position() const noexcept { return sampleBase; }
    // The count starts again at 0, in no spell (the board brought to rest).
    void restart() noexcept
    {
        sampleBase = 0;
        quietSince = noSpell;
    }
    // length internal samples were rendered.
    void moveOn(int length) noexcept { sampleBase += static_cast<std::uint64_t>(length); }

    // Whether the board is in a quiet spell.
    bool quiet() const noexcept { return quietSince != noSpell; }
    // Whether the present quiet spell has lasted idleDelay samples.
    bool idle() const noexcept { return quiet() && sampleBase >= quietSince + idleDelay; }
    // A quiet spell begins at sample first.
    void begin(std::uint64_t first) noexcept { quietSince = first; }
    void end() noexcept { quietSince = noSpell; }

private:
    static constexpr std::uint64_t noSpell = ~std::uint64_t{0};
    std::uint64_t sampleBase = 0;
    std::uint64_t quietSince = noSpell;
};

} // namespace vo808
