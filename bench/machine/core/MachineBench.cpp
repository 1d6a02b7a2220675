// Cost of the machine's per-sample work: INT clock, CPU cycles, port traffic
// and the 20 lamp filters.

#include <benchmark/benchmark.h>

#include <vector>

#if defined(__SSE__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "machine/core/FactoryRhythms.h"
#include "machine/core/Machine.h"
#include "machine/core/SyncClock.h"

namespace {

// Scans two key rows and drives two lamp groups forever:
//   LDZ 6; LI 5; OP; LDZ 7; LI 14; OP; LDZ 1; IP; LDZ 6; OP; LDZ 7; LI 13; OP; JCP 0
const std::vector<uint8_t> scanLoop = {0x86, 0x95, 0x0E, 0x87, 0x9E, 0x0E, 0x81,
                                       0x32, 0x86, 0x0E, 0x87, 0x9D, 0x0E, 0xC0};

// The processor ticks the machine with denormals flushed to zero; without
// that, lamps that were once lit decay into denormal numbers and every lamp
// update crawls.
void flushDenormals()
{
#if defined(__SSE__)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
}

void BM_MachineTickOneSecond(benchmark::State& state)
{
    flushDenormals();
    vo808::Machine machine;
    std::vector<uint8_t> rom = scanLoop;
    rom.resize(vo808::Machine::romSize, 0);
    machine.loadRom(rom.data(), rom.size());
    vo808::writeFactoryRhythms(machine);
    machine.reset();
    vo808::SyncClock clock;
    constexpr double sampleRate = 48000.0;
    for (auto _ : state)
    {
        for (int i = 0; i < 48000; ++i)
        {
            machine.status[vo808::Machine::StatusSync] = clock.tick(1.0 / sampleRate, 120.0, true);
            machine.tick(sampleRate);
        }
        benchmark::DoNotOptimize(machine.lampShown[0]);
    }
    state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(BM_MachineTickOneSecond)->Unit(benchmark::kMillisecond);

} // namespace
