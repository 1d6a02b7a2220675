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

LinearMode::Shape Circuit::linearModeShape() const
{
    const auto count = [](std::int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : std::size_t{0}; };
    return {count(portCount), count(capacitorCount), count(inputCount - fixedSourceCount), count(outputCount),
            count(ringStride)};
}

Circuit::Circuit(const Circuit& other) : CircuitRecord(other)
{
    rebindDeviceModels(other);
}

Circuit& Circuit::operator=(const Circuit& other)
{
    if (this != &other)
    {
        CircuitRecord::operator=(other);
        rebindDeviceModels(other);
    }
    return *this;
}

// The copied devices still point into the source's netlist; the copy's own model map
// has the same keys in the same order, so walking both maps side by side finds each
// model's counterpart.
void Circuit::rebindDeviceModels(const Circuit& source)
{
    for (Device& device : devices)
    {
        auto mine = netlist.models.begin();
        for (auto theirs = source.netlist.models.begin();
             theirs != source.netlist.models.end() && mine != netlist.models.end(); ++theirs, ++mine)
        {
            if (device.model == &theirs->second)
            {
                device.model = &mine->second;
                break;
            }
        }
    }
}

void Circuit::setSampleRate(double rate)
{
    if (rate == sampleRate)
        return;
    sampleRate = rate;
    dirty = true;
}

void Circuit::setPoleTrapezoidal(bool trapezoidal)
{
    if (trapezoidal == poleTrapezoidal)
        return;
    poleTrapezoidal = trapezoidal;
    for (std::size_t k = 0; k < capacitorElements.size(); ++k)
    {
        const std::string& elementName = netlist.elements[static_cast<std::size_t>(capacitorElements[k])].name;
        if (elementName.size() >= 6 && elementName.compare(elementName.size() - 5, 5, "_pole") == 0)
            capacitorBackwardEuler[k] = trapezoidal ? 0 : 1;
    }
    dirty = true;
}

void Circuit::setControlValue(int control, double value)
{
    if (control < 0 || static_cast<std::size_t>(control) >= controlValues.size())
        return;
    if (value == controlValues[static_cast<std::size_t>(control)])
        return;
    controlValues[static_cast<std::size_t>(control)] = value;
    dirty = true;
}

CircuitState Circuit::saveState()
{
    refreshHistory();
    return CircuitState{capacitorVoltages, capacitorCurrents, portVoltages, inputs};
}

void Circuit::restoreState(const CircuitState& state)
{
    linear.active = false;
    devicesFresh = false;
    ringValid = false;
    capacitorStateStale = false;

    if (state.capacitorVoltages.size() == capacitorVoltages.size())
        capacitorVoltages = state.capacitorVoltages;
    if (state.capacitorCurrents.size() == capacitorCurrents.size())
        capacitorCurrents = state.capacitorCurrents;
    if (state.portVoltages.size() == portVoltages.size())
        portVoltages = state.portVoltages;
    if (state.inputs.size() == inputs.size())
    {
        inputs = state.inputs;
        previousInputs = state.inputs;
    }

    for (Discretisation& record : discretisations)
        record.activeFactorised = false;
}

void Circuit::refreshHistory()
{
    if (!capacitorStateStale)
        return;
    capacitorStateStale = false;

    const Discretisation& record = discretisations[0];
    const double* newest = ring.data() + static_cast<std::ptrdiff_t>(ringCurrent) * ringStride;
    const double* started = ring.data() + static_cast<std::ptrdiff_t>(ringPrevious) * ringStride;
    for (std::size_t k = 0; k < static_cast<std::size_t>(capacitorCount); ++k)
    {
        const double b = newest[k];
        const double c = started[k];
        if (record.backwardEuler[k])
        {
            capacitorVoltages[k] = record.voltageScale[k] * b;
            capacitorCurrents[k] = b - c;
        }
        else
        {
            capacitorVoltages[k] = (b + c) * record.voltageScale[k];
            capacitorCurrents[k] = (b - c) * 0.5;
        }
    }
}

double Circuit::capacitorVoltageNow(std::size_t k) const
{
    if (!capacitorStateStale)
        return capacitorVoltages[k];
    const Discretisation& record = discretisations[0];
    const std::size_t stride = static_cast<std::size_t>(ringStride);
    const double b = ring[static_cast<std::size_t>(ringCurrent) * stride + k];
    const double c = ring[static_cast<std::size_t>(ringPrevious) * stride + k];
    if (record.backwardEuler[k])
        return record.voltageScale[k] * b;
    return (b + c) * record.voltageScale[k];
}

void Circuit::leaveLinearMode()
{
    const std::size_t p = static_cast<std::size_t>(portCount);
    predictorReady = false;

    if (linear.steps > 0 && p > 0)
    {
        const double* record = ring.data() + static_cast<std::ptrdiff_t>(ringCurrent) * ringStride + ringPortOffset;
        linear.ports.assign(record, record + p);
    }

    // The port voltages keep their length: a linearisation of another shape (none
    // was ever made) has nothing to hand over.
    if (linear.ports.size() == p)
    {
        portVoltages = linear.ports;
        const bool linearised = linear.operatingPoint.size() == p && linear.operatingCurrents.size() == p
                                && linear.operatingJacobian.size() == p * p && portCurrents.size() == p;
        for (std::size_t i = 0; linearised && i < p; ++i)
        {
            double current = linear.operatingCurrents[i];
            for (std::size_t j = 0; j < p; ++j)
                current += (linear.ports[j] - linear.operatingPoint[j]) * linear.operatingJacobian[i * p + j];
            portCurrents[i] = current;
        }
    }

    devicesFresh = false;
    linear.active = false;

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
