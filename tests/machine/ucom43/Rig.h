#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "machine/ucom43/Bus.h"
#include "machine/ucom43/Cpu.h"
#include "tests/support/Assembler.h"

namespace testkit {

struct PortWrite
{
    int port;
    int value;
    long cycle; // cycles consumed since the rig started, including the writing instruction

    bool operator==(const PortWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PortWrite& w)
{
    return os << "{port " << w.port << ", value " << w.value << ", cycle " << w.cycle << "}";
}

// A bus that serves fixed input nibbles and records every port write with the
// cycle it happened at.
class RecordingBus : public vo808::ucom43::Bus
{
public:
    uint8_t inputs[16] = {};
    int readCount[16] = {};
    std::vector<PortWrite> writes;

    const vo808::ucom43::Cpu* cpu = nullptr;
    long cycleBase = 0; // cycles consumed before the current run()
    int budget = 0;     // budget of the current run()

    uint8_t read(int port) override
    {
        ++readCount[port & 15];
        return inputs[port & 15];
    }

    void write(int port, uint8_t value) override { writes.push_back({port, value, now()}); }

    long now() const { return cpu != nullptr ? cycleBase + (budget - cpu->cycles) : 0; }
};

// One CPU wired to a recording bus and an assembled program.
struct Rig
{
    vo808::ucom43::Cpu cpu;
    RecordingBus bus;
    Assembly assembly;
    std::vector<uint8_t> rom;
    long elapsed = 0;

    Rig()
    {
        cpu.bus = &bus;
        bus.cpu = &cpu;
    }
    explicit Rig(std::string_view source) : Rig() { load(source); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void load(std::string_view source)
    {
        assembly = assemble(source);
        setProgram(assembly.bytes);
    }

    void setProgram(std::vector<uint8_t> bytes)
    {
        rom = std::move(bytes);
        cpu.program = rom.data();
        cpu.programSize = static_cast<int32_t>(rom.size());
    }

    int at(const char* label) const { return assembly.at(label); }

    int run(int budget)
    {
        bus.cycleBase = elapsed;
        bus.budget = budget;
        const int used = cpu.run(budget);
        elapsed += used;
        return used;
    }

    // Executes exactly one instruction (plus an interrupt entry in front of
    // it, if one is due) and returns its cycles.
    int step() { return run(1); }

    // Steps until pc reaches the label's address; fails after maxSteps.
    void runTo(int address, int maxSteps = 100000)
    {
        for (int i = 0; i < maxSteps; ++i)
        {
            if (cpu.pc == address && !cpu.skip)
                return;
            step();
        }
        ADD_FAILURE() << "pc never reached " << address;
    }

    int m(int address) const { return cpu.ram[address]; }
};

} // namespace testkit
