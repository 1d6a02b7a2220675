// Emulated CPU cycles per second. The machine needs 125,000 cycles per second
// of audio; the "x_realtime" counter is the measured rate divided by that.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "machine/ucom43/Bus.h"
#include "machine/ucom43/Cpu.h"

namespace {

using vo808::ucom43::Bus;
using vo808::ucom43::Cpu;

constexpr double machineCyclesPerSecond = 125000.0;

// A bus with a little state behind it, so that port traffic is not free.
class BenchBus : public Bus
{
public:
    uint8_t latches[16] = {};
    uint32_t keyScan = 0;

    uint8_t read(int port) override { return static_cast<uint8_t>((keyScan >> (port & 7)) & 15); }
    void write(int port, uint8_t value) override
    {
        latches[port & 15] = value;
        keyScan = keyScan * 33 + value;
    }
};

// A busy loop shaped like a sequencer's main loop: scan a key row, compare,
// keep a few RAM counters, drive an output port, test the carry, call a
// subroutine that re-arms the timer. Hand-assembled; the interrupt handler at 0x3C counts and
// re-enables.
std::vector<uint8_t> busyLoop()
{
    std::vector<uint8_t> p(0x100, 0);
    const uint8_t main[] = {
        0x14,     0x05, // 0x00 STM 5
        0x31,           // 0x02 EI
        0x80 | 7,       // 0x03 loop: LDZ 7
        0x96,           // 0x04 LI 6
        0x0E,           // 0x05 OP          port 7 = row select
        0x81,           // 0x06 LDZ 1
        0x32,           // 0x07 IP          key row
        0x17,     0x0F, // 0x08 CI 15
        0x00,           // 0x0A NOP
        0x83,           // 0x0B LDZ 3
        0x1D,           // 0x0C INM
        0x00,           // 0x0D NOP
        0x38,           // 0x0E LM 0
        0x0D,           // 0x0F INC
        0x28,           // 0x10 XM 0
        0x04,           // 0x11 TC
        0xA8,     0x80, // 0x12 CAL 0x080
        0x85,           // 0x14 LDZ 5
        0x70,           // 0x15 SPB 0
        0x60,           // 0x16 RPB 0
        0xC3,           // 0x17 JCP loop
    };
    for (size_t i = 0; i < sizeof main; ++i)
        p[i] = main[i];
    const uint8_t handler[] = {
        0x4C,       // 0x3C XLS
        0x4D,       // 0x3D XHR
        0xA0, 0x60, // 0x3E JMP 0x060
    };
    for (size_t i = 0; i < sizeof handler; ++i)
        p[0x3C + i] = handler[i];
    const uint8_t handlerBody[] = {
        0x84, // 0x60 LDZ 4
        0x1D, // 0x61 INM
        0x00, // 0x62 NOP
        0x4C, // 0x63 XLS
        0x4D, // 0x64 XHR
        0x31, // 0x65 EI
        0x48, // 0x66 RT
    };
    for (size_t i = 0; i < sizeof handlerBody; ++i)
        p[0x60 + i] = handlerBody[i];
    const uint8_t sub[] = {
        0x42,       // 0x80 TAZ
        0x18,       // 0x81 EXL
        0x30,       // 0x82 RAR
        0x4A,       // 0x83 XAZ
        0x14, 0x05, // 0x84 STM 5
        0x48,       // 0x86 RT
    };
    for (size_t i = 0; i < sizeof sub; ++i)
        p[0x80 + i] = sub[i];
    return p;
}

void report(benchmark::State& state, int64_t cycles)
{
    state.counters["cycles_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(cycles) / machineCyclesPerSecond, benchmark::Counter::kIsRate);
}

// As the machine drives it: one run() per audio sample at 48 kHz with the
// fractional cycle budget carried over, and the INT clock every 1.9 ms.
void BM_RunPerSample(benchmark::State& state)
{
    const std::vector<uint8_t> program = busyLoop();
    BenchBus bus;
    Cpu cpu;
    cpu.bus = &bus;
    cpu.program = program.data();
    cpu.programSize = static_cast<int32_t>(program.size());
    cpu.reset();
    const double dt = 1.0 / 48000.0;
    double budget = 0.0;
    double intPhase = 0.0;
    int64_t cycles = 0;
    for (auto _ : state)
    {
        for (int sample = 0; sample < 4800; ++sample)
        {
            budget += machineCyclesPerSecond * dt;
            intPhase += dt;
            if (intPhase >= 0.0019)
            {
                intPhase -= 0.0019;
                cpu.setInterruptLine(true);
                cpu.setInterruptLine(false);
            }
            if (budget >= 1.0)
            {
                const int used = cpu.run(static_cast<int>(budget));
                budget -= used;
                cycles += used;
            }
        }
        benchmark::DoNotOptimize(cpu.ram);
    }
    report(state, cycles);
}
BENCHMARK(BM_RunPerSample);

// The same loop with one large budget per call: the cost of the instructions
// without the per-call overhead.
void BM_RunLargeBudget(benchmark::State& state)
{
    const std::vector<uint8_t> program = busyLoop();
    BenchBus bus;
    Cpu cpu;
    cpu.bus = &bus;
    cpu.program = program.data();
    cpu.programSize = static_cast<int32_t>(program.size());
    cpu.reset();
    int64_t cycles = 0;
    int calls = 0;
    for (auto _ : state)
    {
        if (++calls % 4 == 0)
        {
            cpu.setInterruptLine(true);
            cpu.setInterruptLine(false);
        }
        cycles += cpu.run(10000);
        benchmark::DoNotOptimize(cpu.ram);
    }
    report(state, cycles);
}
BENCHMARK(BM_RunLargeBudget);

} // namespace
