#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "machine/core/Machine.h"
#include "tests/support/Assembler.h"

namespace testkit {

// A machine running an assembled test program as its ROM, ticked at a fixed
// sample rate.
struct MachineRig
{
    static constexpr double sampleRate = 48000.0;

    vo808::Machine machine;
    testkit::Assembly assembly;
    long samples = 0;

    explicit MachineRig(std::string_view source)
    {
        assembly = testkit::assemble(source);
        std::vector<uint8_t> image = assembly.bytes;
        EXPECT_LE(image.size(), static_cast<size_t>(vo808::Machine::romSize));
        image.resize(vo808::Machine::romSize, 0);
        EXPECT_TRUE(machine.loadRom(image.data(), image.size()));
        machine.reset();
    }

    int at(const char* label) const { return assembly.at(label); }

    void tick()
    {
        machine.tick(sampleRate);
        ++samples;
    }

    void runSeconds(double seconds)
    {
        const long n = static_cast<long>(seconds * sampleRate);
        for (long i = 0; i < n; ++i)
            tick();
    }

    // Ticks until pc sits at the label; fails after maxSamples.
    void runTo(const char* label, long maxSamples = 100000)
    {
        const int address = at(label);
        for (long i = 0; i < maxSamples; ++i)
        {
            if (machine.cpu.pc == address && !machine.cpu.skip)
                return;
            tick();
        }
        ADD_FAILURE() << "pc never reached " << label;
    }
};

} // namespace testkit
