/*
 * Handles what happens to a circuit around its time steps: settings, inputs, copying, saving and
 * restoring, and the return from linear mode. Setters that change the equations mark the settings
 * dirty, and only when the value really differs. Capacitor voltages and currents may lag behind
 * the ring of step records; a stale flag says so, and they are worked out from the ring's two
 * latest records when needed. Saving therefore brings them up to date before it copies anything.
 */
#include "engine/circuit/Circuit.h"

#include "engine/circuit/EngineSwitches.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace vo808::circuit {

double newtonTolerance()
{
    return engineSwitches.newtonTolerance;
}

const SolverOptions& processSolverOptions()
{
    return engineSwitches.solver;
}

void Circuit::setSolverOptions(const SolverOptions& solverOptions)
{
    options = solverOptions;
}

LinearMode::Shape Circuit::linearModeShape() const
{
    // Clamped before the cast, because a negative count would turn into a huge size.
    const auto count = [](std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0}; };
    return {count(topology.portCount), count(topology.capacitorCount),
            count(topology.inputCount - topology.fixedSourceCount), count(topology.outputCount),
            count(state.ringStride)};
}

void Circuit::setName(std::string name)
{
    topology.name = std::move(name);
}

// Callers count inputs from the first one after the fixed sources: with two fixed sources, input 1
// is slot 3. Numbers outside the range are ignored, so a negative one cannot overwrite a fixed
// source.
void Circuit::setInput(int input, double value)
{
    const int index = topology.fixedSourceCount + input;
    if (input >= 0 && index < topology.inputCount)
        state.inputs[static_cast<std::size_t>(index)] = value;
}

// Makes the previous inputs equal to the present ones, so no change lies between them until an
// input is set again.
void Circuit::holdPresentInputs()
{
    state.previousInputs = state.inputs;
}

// Clears the fault flag along with the outputs; capacitor and port state stay as they are.
void Circuit::silenceOutputs() noexcept
{
    state.stepFault = false;
    std::fill(state.outputs.begin(), state.outputs.end(), 0.0);
}

// The base copy takes the device records with their model pointers unchanged, so rebinding has to
// follow it. Otherwise the copy would read models owned by the source and be left dangling once
// that is gone.
Circuit::Circuit(const Circuit& other) : CircuitRecord(other), options(other.options)
{
    rebindDeviceModels(other);
}

Circuit& Circuit::operator=(const Circuit& other)
{
    if (this != &other)
    {
        CircuitRecord::operator=(other);
        options = other.options;
        rebindDeviceModels(other);
    }
    return *this;
}

// The copied devices still point into the source's netlist; the copy's own model map
// has the same keys in the same order, so walking both maps side by side finds each
// model's counterpart.
void Circuit::rebindDeviceModels(const Circuit& source)
{
    for (Device& device : topology.devices)
    {
        auto mine = topology.netlist.models.begin();
        for (auto theirs = source.topology.netlist.models.begin();
             theirs != source.topology.netlist.models.end() && mine != topology.netlist.models.end(); ++theirs, ++mine)
        {
            // Matched by address, not by content, so two models with equal values stay distinct. A
            // pointer that matches no entry is left alone.
            if (device.model == &theirs->second)
            {
                device.model = &mine->second;
                break;
            }
        }
    }
}

// Setting the present rate again does nothing, so repeated calls do not mark the settings dirty.
void Circuit::setSampleRate(double rate)
{
    if (rate == settings.sampleRate)
        return;
    settings.sampleRate = rate;
    settings.dirty = true;
}

void Circuit::setPoleTrapezoidal(bool trapezoidal)
{
    if (trapezoidal == settings.poleTrapezoidal)
        return;
    settings.poleTrapezoidal = trapezoidal;
    for (std::size_t k = 0; k < topology.capacitorElements.size(); ++k)
    {
        const std::string& elementName =
            topology.netlist.elements[static_cast<std::size_t>(topology.capacitorElements[k])].name;
        // Needs at least one character before the suffix: "c1_pole" is switched, a bare "_pole" is
        // not. Other capacitors keep their method. Here k counts capacitors, while
        // capacitorElements[k] is the place in the netlist.
        if (elementName.size() >= 6 && elementName.compare(elementName.size() - 5, 5, "_pole") == 0)
            settings.capacitorBackwardEuler[k] = trapezoidal ? 0 : 1;
    }
    settings.dirty = true;
}

void Circuit::setControlValue(int control, double value)
{
    // The sign is tested before the cast; a control outside the range is ignored.
    if (control < 0 || static_cast<std::size_t>(control) >= settings.controlValues.size())
        return;
    if (value == settings.controlValues[static_cast<std::size_t>(control)])
        return;
    settings.controlValues[static_cast<std::size_t>(control)] = value;
    settings.dirty = true;
}

CircuitState Circuit::saveState()
{
    CircuitState saved;
    saveStateInto(saved);
    return saved;
}

void Circuit::saveStateInto(CircuitState& into) noexcept
{
    // Must come before the copies, or the saved capacitor values could be older than the last
    // step. This is also why saving is not const.
    refreshHistory();
    into.capacitorVoltages = state.capacitorVoltages;
    into.capacitorCurrents = state.capacitorCurrents;
    into.portVoltages = state.portVoltages;
    into.inputs = state.inputs;
}

void Circuit::restoreState(const CircuitState& saved)
{
    dropCachedSolution();

    // Each array is taken only if its length fits; one of another length leaves the present values
    // in place.
    if (saved.capacitorVoltages.size() == state.capacitorVoltages.size())
        state.capacitorVoltages = saved.capacitorVoltages;
    if (saved.capacitorCurrents.size() == state.capacitorCurrents.size())
        state.capacitorCurrents = saved.capacitorCurrents;
    if (saved.portVoltages.size() == state.portVoltages.size())
        state.portVoltages = saved.portVoltages;
    if (saved.inputs.size() == state.inputs.size())
    {
        state.inputs = saved.inputs;
        // The saved state holds one set of inputs, so it serves as both previous and present, and
        // no jump appears between them.
        state.previousInputs = saved.inputs;
    }

    for (Discretisation& record : discretisations)
        record.activeFactorised = false;
}

void Circuit::refreshHistory()
{
    if (!state.capacitorStateStale)
        return;
    state.capacitorStateStale = false;

    const Discretisation& record = discretisations[0];
    const double* newest = state.ring.data() + static_cast<std::ptrdiff_t>(state.ringCurrent) * state.ringStride;
    const double* started = state.ring.data() + static_cast<std::ptrdiff_t>(state.ringPrevious) * state.ringStride;
    for (std::size_t k = 0; k < static_cast<std::size_t>(topology.capacitorCount); ++k)
    {
        // Each ring record starts with one value per capacitor. With scale 0.5, newest 3 and
        // previous 1, backward Euler gives a voltage of 1.5 and a current of 2; trapezoidal gives
        // 2 and 1.
        const double b = newest[k];
        const double c = started[k];
        if (record.backwardEuler[k])
        {
            state.capacitorVoltages[k] = record.voltageScale[k] * b;
            state.capacitorCurrents[k] = b - c;
        }
        else
        {
            state.capacitorVoltages[k] = (b + c) * record.voltageScale[k];
            state.capacitorCurrents[k] = (b - c) * 0.5;
        }
    }
}

// Works out one voltage without touching the stored state or its stale flag. The formulas must
// stay the same as those in refreshHistory, or the two would disagree.
double Circuit::capacitorVoltageNow(std::size_t k) const
{
    if (!state.capacitorStateStale)
        return state.capacitorVoltages[k];
    const Discretisation& record = discretisations[0];
    const std::size_t stride = static_cast<std::size_t>(state.ringStride);
    const double b = state.ring[static_cast<std::size_t>(state.ringCurrent) * stride + k];
    const double c = state.ring[static_cast<std::size_t>(state.ringPrevious) * stride + k];
    if (record.backwardEuler[k])
        return record.voltageScale[k] * b;
    return (b + c) * record.voltageScale[k];
}

void Circuit::leaveLinearMode()
{
    const std::size_t p = static_cast<std::size_t>(topology.portCount);
    state.predictorReady = false;

    // With at least one linear step taken, the newest ring record holds the latest port voltages;
    // with none, linear.ports keeps what it already had.
    if (linear.steps > 0 && p > 0)
    {
        const double* record = state.ring.data() + static_cast<std::ptrdiff_t>(state.ringCurrent) * state.ringStride
                               + state.ringPortOffset;
        linear.ports.assign(record, record + p);
    }

    // The port voltages keep their length: a linearisation of another shape (none
    // was ever made) has nothing to hand over.
    if (linear.ports.size() == p)
    {
        state.portVoltages = linear.ports;
        // Every array is checked before the loop indexes it; if one does not fit, the port
        // currents stay unchanged.
        const bool linearised = linear.operatingPoint.size() == p && linear.operatingCurrents.size() == p
                                && linear.operatingJacobian.size() == p * p && state.portCurrents.size() == p;
        for (std::size_t i = 0; linearised && i < p; ++i)
        {
            // The current follows the tangent at the operating point, with the Jacobian stored row
            // by row. For one port with current 2, slope 0.5 and a voltage moved from 1 to 3, it
            // becomes 2 + 2 * 0.5 = 3.
            double current = linear.operatingCurrents[i];
            for (std::size_t j = 0; j < p; ++j)
                current += (linear.ports[j] - linear.operatingPoint[j]) * linear.operatingJacobian[i * p + j];
            state.portCurrents[i] = current;
        }
    }

    // The currents above come from the tangent and not from the devices, so the device values must
    // not count as fresh.
    state.devicesFresh = false;
    linear.active = false;

    // A run of more than 256 steps resets the waiting time. A shorter one waits for the present
    // backoff and then doubles it: 8, 16, 32 and so on up to 4096. The countdown is set before the
    // doubling, so the first short run after a reset waits 8.
    if (linear.steps > 256)
    {
        linear.backoff = 8;
        linear.retryCountdown = 1;
    }
    else
    {
        linear.retryCountdown = linear.backoff;
        linear.backoff = std::min(linear.backoff * 2, 4096);
    }
}

} // namespace vo808::circuit
