/*
 * Builds, wires and resets the circuits of the board, which exchange voltages only through slots
 * of the node table. A build depends on order: setRates stores the rates that applyRates,
 * measureNoiseRms and the source setters use, and loading links the circuits to slots before
 * wireMixer and wireEngineLines move some of those links. planLineReads looks at the links as they
 * stand, so it belongs after the wiring. While rendering, tickShared steps a shared circuit and
 * takes it out of service when a step fails.
 */
#include "engine/voices/CircuitSet.h"

#include "engine/voices/LoadCircuit.h"
#include "engine/voices/NetlistRegistry.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

namespace vo808 {

namespace {

// The root of the energy of the noise circuit's impulse response at "wn", from
// rest, over 50 ms: the noise's RMS per unit of input density.
double impulseEnergyAtWn(const circuit::LinkedCircuit& noise, double internalRate)
{
    // The response is measured on a copy, so the running noise circuit keeps its state and its
    // links to the node table.
    circuit::Circuit probe = noise.unlinkedCopy();
    circuit::CircuitState rest;
    rest.capacitorVoltages.assign(static_cast<std::size_t>(probe.circuitTopology().capacitorCount), 0.0);
    rest.capacitorCurrents.assign(static_cast<std::size_t>(probe.circuitTopology().capacitorCount), 0.0);
    rest.portVoltages.assign(static_cast<std::size_t>(probe.circuitTopology().portCount), 0.0);
    // The declared inputs at 0 V; fixed sources (a supply) keep their values.
    rest.inputs = probe.solverState().inputs;
    // Fixed sources come first in the input list, so zeroing starts behind them; zeroing a supply
    // too would move the circuit off its working point.
    for (std::size_t i = static_cast<std::size_t>(probe.circuitTopology().fixedSourceCount); i < rest.inputs.size();
         ++i)
        rest.inputs[i] = 0.0;
    probe.restoreState(rest);
    const int input = probe.circuitTopology().netlist.findInput("nz");
    const int output = probe.circuitTopology().netlist.findOutput("wn");
    double sum = 0;
    if (input >= 0 && output >= 0)
    {
        // At 96000 Hz this is 4800 samples. A netlist without "nz" or "wn" skips the loop and the
        // result is 0.
        const int samples = static_cast<int>(0.05 * internalRate);
        for (int k = 0; k < samples; ++k)
        {
            // The impulse is one sample of height 1, so the outputs that follow are the impulse
            // response itself.
            probe.setInput(input, k == 0 ? 1.0 : 0.0);
            probe.advance();
            const double value = probe.solverState().outputs[static_cast<std::size_t>(output)];
            sum += value * value;
        }
    }
    // For independent draws the output variance is the input variance times the sum of the squared
    // response; a response of 0.6 then 0.8 gives a root of 1.
    return std::sqrt(sum);
}

} // namespace

void CircuitSet::loadShared(SharedCircuit which, std::string_view models, std::string_view text,
                            const std::map<std::string, double>& overrides, const EngineSwitches& switches)
{
    circuit::LinkedCircuit& circuit = sharedOf(*this, which);
    // Loading comes first because it may throw: the sleep settings and the silenced mark below
    // then stay as they were.
    loadCircuit(circuit, models, text, std::nullopt, nodeTable, overrides, switches);
    circuit.allowSleep(which != NoiseCircuit && which != MetalCircuit);
    circuit.setSleepy(false);
    sharedSilenced[which] = false;
}

// Each circuit sees only what the table holds at this moment, so one that reads another's output
// has to be settled after it. If solveDc throws, the table is not written and the circuit is not
// woken.
void CircuitSet::settleShared(SharedCircuit which)
{
    circuit::LinkedCircuit& circuit = sharedOf(*this, which);
    double* const table = nodeTable.values();
    circuit.readInputs(table);
    circuit.solveDc();
    circuit.writeOutputs(table);
    circuit.wake();
}

void CircuitSet::bindVoice(int record, const std::vector<std::string>& jackCodes, bool partSleepForbidden,
                           bool timeTicks)
{
    std::vector<int> jacks;
    // The same "jack." key is used in wireMixer, which is how a voice and its mixer bus meet at
    // one slot.
    for (const std::string& code : jackCodes)
        jacks.push_back(nodeTable.slotFor("jack." + code));
    voices[static_cast<std::size_t>(record)].bind(std::move(jacks), partSleepForbidden, timeTicks);
}

void CircuitSet::rebuildWithProbes(const ProbeTarget& first, const ProbeTarget& second) noexcept
{
    // Each circuit has its own try block, so one that cannot be rebuilt does not keep the rest
    // from getting their probes.
    const auto rebuild = [&](circuit::LinkedCircuit& target) {
        try
        {
            target.rebuildWithProbes(first, second);
        }
        catch (const std::exception&)
        {
        }
    };
    for (int which = 0; which < SharedCircuitCount; ++which)
        rebuild(sharedOf(*this, static_cast<SharedCircuit>(which)));
    for (Voice& each : voices)
        for (std::size_t p = 0; p < each.parts().size(); ++p)
            rebuild(each.partToRebuild(p));
}

void CircuitSet::resetCircuits() noexcept
{
    for (int which = 0; which < SharedCircuitCount; ++which)
        sharedOf(*this, static_cast<SharedCircuit>(which)).reset();
    for (Voice& each : voices)
        each.reset();
}

void CircuitSet::setRates(double internalHz, int groupFactor) noexcept
{
    internalRate = internalHz;
    group = groupFactor;
    // The product is cut to whole samples: 0.1 s at 96000 Hz gives 9600.
    quietSamples = static_cast<int>(quietSeconds * internalHz);
}

void CircuitSet::applyRates()
{
    // The noise's resampler to the group rate.
    noiseUpsampler.design(8, 100.0);

    // With group 2 and 96000 Hz internally, the metallic source, the mixer and the group-rate
    // voices step at 192000 Hz, the others at 96000 Hz.
    const double groupRate = group * internalRate;
    accent.setSampleRate(internalRate);
    mtrig.setSampleRate(internalRate);
    noise.setSampleRate(internalRate);
    metal.setSampleRate(groupRate);
    mix.setSampleRate(groupRate);
    for (int record = 0; record < voiceCount; ++record)
        voices[static_cast<std::size_t>(record)].setSampleRate(groupRateRecord(record) ? groupRate : internalRate);
}

void CircuitSet::restartOscillators() noexcept
{
    for (int o = 0; o < static_cast<int>(oscillators.size()); ++o)
    {
        MetalOscillator& oscillator = oscillators[static_cast<std::size_t>(o)];
        // Restarting at the duty point puts the phase where the high part ends, so the duty must
        // be set by tuneOscillator beforehand. The line is set to 0 V to match.
        oscillator.restart(oscillator.duty);
        nodeTable[nodeTable.oscillatorSlot(o)] = 0.0;
    }
}

void CircuitSet::measureNoiseRms()
{
    // The leading factor is the reciprocal of the divisor in setNoiseLevel, so this is the
    // amplitude for level 1 times the response's root energy. Change both numbers together, or
    // noiseRms no longer fits the noise that is drawn.
    noiseRmsVolts = 1.021069729749316e-4 * std::sqrt(0.5 * internalRate) * impulseEnergyAtWn(noise, internalRate);
}

void CircuitSet::primeNoiseUpsampler() noexcept
{
    noiseUpsampler.prime(nodeTable[nodeTable.wnSlot()]);
}

int CircuitSet::rowRecord(int row) const
{
    const int switched = voiceRouting.switchedRowRecord[static_cast<std::size_t>(row)];
    // A negative entry means the row has no switched record, so the maracas switch leaves that row
    // alone.
    if (switched >= 0 && maracas)
        return switched;
    return voiceRouting.rowRecord[static_cast<std::size_t>(row)];
}

void CircuitSet::tickShared(SharedCircuit which, double* table, int quietLimit) noexcept
{
    if (sharedSilenced[which])
        return;
    circuit::LinkedCircuit& circuit = sharedOf(*this, which);
    circuit.tick(table, quietLimit);
    // Both checks are needed: a step can report no fault and still give an infinity or NaN. Only
    // outputs linked to the table are examined, since those are what other circuits read.
    bool finite = true;
    for (const circuit::OutputLink& link : circuit.outputLinks())
        finite = finite && std::isfinite(circuit.solverState().outputs[static_cast<std::size_t>(link.output)]);
    if (circuit.solverState().stepFault || !finite)
    {
        reportSilencedCircuit(circuit.circuitTopology().name.c_str(), circuit.solverState().stepFault
                                                                          ? "a sample could not be solved"
                                                                          : "its output is no finite number");
        circuit.silenceOutputs();
        sharedSilenced[which] = true;
        circuit.halt();
        // The tick may already have put a bad value in the table. Zeroing the slots here is
        // enough, because later calls return at the top and write nothing more.
        for (const circuit::OutputLink& link : circuit.outputLinks())
            table[link.node] = 0.0;
    }
}

void CircuitSet::wireMixer(MixerStage& mixer)
{
    for (int bus = 0; bus < busCount; ++bus)
    {
        const std::string code(voiceCodes[static_cast<std::size_t>(bus)]);
        const int jack = nodeTable.slotFor("jack." + code);
        mixer.wireBus(bus, jack, nodeTable.slotFor("mixin." + code));
    }
    // Inputs are matched to buses by name; one that carries no voice code keeps the link it was
    // loaded with.
    for (std::size_t k = 0; k < mix.inputLinks().size(); ++k)
    {
        const circuit::InputLink& link = mix.inputLinks()[k];
        const std::string& name = mix.circuitTopology().netlist.inputs[static_cast<std::size_t>(link.input)];
        for (int bus = 0; bus < busCount; ++bus)
            if (name == voiceCodes[static_cast<std::size_t>(bus)])
                mix.relinkInput(k, mixer.mixerInputSlot(bus));
    }
    for (std::size_t k = 0; k < mix.outputLinks().size(); ++k)
        if (mix.circuitTopology().netlist.outputs[static_cast<std::size_t>(mix.outputLinks()[k].output)].name == "lo")
            mix.relinkOutput(k, nodeTable.slotFor("mix.lo"));
}

void CircuitSet::wireEngineLines()
{
    nodeTable.nameEngineLines();
    for (int record = 0; record < voiceCount; ++record)
        if (groupRateRecord(record))
            voices[static_cast<std::size_t>(record)].moveInputs(nodeTable.wnSlot(), nodeTable.wnUpSlot());
}

void CircuitSet::planLineReads(SharedLines& lines, MixerStage& mixer) const
{
    const std::size_t slotCount = nodeTable.size();
    const auto readsOf = [&](const std::vector<const circuit::LinkedCircuit*>& readers) {
        std::vector<bool> read(slotCount, false);
        for (const circuit::LinkedCircuit* circuit : readers)
            for (const circuit::InputLink& link : circuit->inputLinks())
                if (link.node >= 0 && static_cast<std::size_t>(link.node) < slotCount)
                    read[static_cast<std::size_t>(link.node)] = true;
        return lines.readsOf(read);
    };
    for (int record = 0; record < voiceCount; ++record)
    {
        std::vector<const circuit::LinkedCircuit*> readers;
        for (const circuit::LinkedCircuit& part : voices[static_cast<std::size_t>(record)].parts())
            readers.push_back(&part);
        lines.setRecordReads(record, readsOf(readers));
    }
    mixer.setSharedReads(readsOf({&mix}));
}

} // namespace vo808
