// Circuit::stamp: the dense matrices of the circuit's modified nodal analysis at its
// present sample rate and control values,
//   conductance * x = capacitorIncidence * h + inputIncidence * u + portIncidence * i,
// with x the node voltages and branch currents, h the capacitors' history currents,
// u the inputs and i the port currents. Capacitors enter through their incidence
// only; their companion conductances depend on the step and are added per record by
// the discretisation. Ground owns no row or column.

#include "engine/circuit/Circuit.h"

#include <algorithm>

namespace vo808::circuit {

namespace {

constexpr double nodeLeakSiemens = 1e-9;
constexpr double potentiometerFloorOhms = 0.1;

// Entry access by variable number: node n is variable n - 1 (see variable()), branch
// rows follow the node rows. Callers leave out ground, which owns no row or column.
class Stamper
{
public:
    Stamper(std::vector<double>& matrix, std::size_t columns) : matrix(matrix), columns(columns) {}

    void add(int row, int column, double value) { entry(row, column) += value; }
    void set(int row, int column, double value) { entry(row, column) = value; }

private:
    double& entry(int row, int column)
    {
        return matrix[static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(column)];
    }

    std::vector<double>& matrix;
    std::size_t columns;
};

// Node number to variable number; -1 for ground.
int variable(int node)
{
    return node - 1;
}

void stampConductance(Stamper& g, int p, int q, double conductance)
{
    // A part whose ends are one node adds nothing.
    if (p == q)
        return;
    const int vp = variable(p);
    const int vq = variable(q);
    if (vp >= 0)
        g.add(vp, vp, conductance);
    if (vq >= 0)
        g.add(vq, vq, conductance);
    if (vp >= 0 && vq >= 0)
    {
        g.add(vp, vq, -conductance);
        g.add(vq, vp, -conductance);
    }
}

// The share w of the track between the wiper and the far end: linear through
// (0.5, taper).
double potentiometerPosition(double control, double taper)
{
    double v = control;
    if (v > 1)
        v = 1;
    if (v < 0)
        v = 0;
    if (taper == 0.5)
        return v;
    if (v < 0.5)
        return 2 * v * taper;
    return taper + (1 - taper) * 2 * (v - 0.5);
}

// The stamps of the linear elements: conductances (and the branch rows of the
// voltage sources, controlled sources and ideal op-amps, after the node rows) into
// g, capacitor incidences in element order, and source columns, the fixed sources
// first in element order, then the declared inputs.
class ElementStamps
{
public:
    ElementStamps(Stamper& g, Stamper& capacitors, Stamper& sources, int nodeRows, int fixedSourceCount,
                  const std::vector<double>& controlValues)
        : g(g), capacitors(capacitors), sources(sources), branch(nodeRows), fixedSourceCount(fixedSourceCount),
          controlValues(controlValues)
    {
    }

    void add(const Element& element)
    {
        const auto& n = element.nodes;
        switch (element.type)
        {
            case 'R': stampConductance(g, n[0], n[1], 1 / element.value); break;
            case 'S':
            {
                const double control = controlValues[static_cast<std::size_t>(element.control)];
                const bool closed = (control >= 0.5) != element.inverted;
                const double ohms = closed ? element.onResistance : element.offResistance;
                stampConductance(g, n[0], n[1], 1 / ohms);
                break;
            }
            case 'P':
            {
                const double w =
                    potentiometerPosition(controlValues[static_cast<std::size_t>(element.control)], element.taper);
                stampConductance(g, n[1], n[2], 1 / std::max(potentiometerFloorOhms, element.value * w));
                stampConductance(g, n[0], n[1], 1 / std::max(potentiometerFloorOhms, element.value * (1 - w)));
                break;
            }
            case 'C':
                if (variable(n[0]) >= 0)
                    capacitors.add(variable(n[0]), capacitorColumn, 1);
                if (variable(n[1]) >= 0)
                    capacitors.add(variable(n[1]), capacitorColumn, -1);
                ++capacitorColumn;
                break;
            case 'V':
            case 'E': voltageBranch(element); break;
            case 'X':
                if (variable(n[2]) >= 0)
                    g.add(variable(n[2]), branch, 1);
                if (variable(n[0]) >= 0)
                    g.add(branch, variable(n[0]), 1);
                if (variable(n[1]) >= 0)
                    g.add(branch, variable(n[1]), -1);
                ++branch;
                break;
            case 'I':
            {
                const int column = sourceColumn(element);
                if (variable(n[0]) >= 0)
                    sources.add(variable(n[0]), column, -1);
                if (variable(n[1]) >= 0)
                    sources.add(variable(n[1]), column, 1);
                break;
            }
            default:
                // Devices couple in through their ports only.
                break;
        }
    }

private:
    // A voltage source (its value from a source column) or a voltage-controlled one.
    void voltageBranch(const Element& element)
    {
        const auto& n = element.nodes;
        if (variable(n[0]) >= 0)
        {
            g.add(variable(n[0]), branch, 1);
            g.add(branch, variable(n[0]), 1);
        }
        if (variable(n[1]) >= 0)
        {
            g.add(variable(n[1]), branch, -1);
            g.add(branch, variable(n[1]), -1);
        }
        if (element.type == 'V')
        {
            sources.set(branch, sourceColumn(element), 1);
        }
        else
        {
            if (variable(n[2]) >= 0)
                g.add(branch, variable(n[2]), -element.value);
            if (variable(n[3]) >= 0)
                g.add(branch, variable(n[3]), element.value);
        }
        ++branch;
    }

    int sourceColumn(const Element& element)
    {
        return element.input < 0 ? fixedColumn++ : fixedSourceCount + element.input;
    }

    Stamper& g;
    Stamper& capacitors;
    Stamper& sources;
    int branch;
    int fixedSourceCount;
    const std::vector<double>& controlValues;
    int fixedColumn = 0;
    int capacitorColumn = 0;
};

} // namespace

void Circuit::stamp()
{
    // A re-stamp ends linear mode without the longer back-off of an ordinary exit.
    if (linear.active)
    {
        const std::int32_t backoff = linear.backoff;
        leaveLinearMode();
        linear.backoff = backoff;
        linear.retryCountdown = 1;
    }

    // The capacitor state carries the solution across the re-stamp.
    refreshHistory();
    state.ringValid = false;

    const std::size_t a = static_cast<std::size_t>(topology.unknownCount);
    matrices.conductance.assign(a * a, 0.0);
    matrices.capacitorIncidence.assign(a * static_cast<std::size_t>(topology.capacitorCount), 0.0);
    matrices.inputIncidence.assign(a * static_cast<std::size_t>(topology.inputCount), 0.0);
    matrices.portIncidence.assign(a * static_cast<std::size_t>(topology.portCount), 0.0);
    Stamper g(matrices.conductance, a);
    Stamper capacitors(matrices.capacitorIncidence, static_cast<std::size_t>(topology.capacitorCount));
    Stamper sources(matrices.inputIncidence, static_cast<std::size_t>(topology.inputCount));
    Stamper ports(matrices.portIncidence, static_cast<std::size_t>(topology.portCount));

    const int nodeRows = static_cast<int>(topology.netlist.nodes.size()) - 1;
    ElementStamps elements(g, capacitors, sources, nodeRows, topology.fixedSourceCount, settings.controlValues);
    for (const Element& element : topology.netlist.elements)
        elements.add(element);

    // A port current leaves its plus node and enters its minus node.
    for (int k = 0; k < topology.portCount; ++k)
    {
        const int plus = variable(topology.portPlus[static_cast<std::size_t>(k)]);
        const int minus = variable(topology.portMinus[static_cast<std::size_t>(k)]);
        if (plus >= 0)
            ports.add(plus, k, -1);
        if (minus >= 0)
            ports.add(minus, k, 1);
    }

    // A tiny leak on every node row keeps a node tied to nothing from making the
    // matrix singular.
    for (int r = 0; r < nodeRows; ++r)
        g.add(r, r, nodeLeakSiemens);

    // Step sizes T, T/4, T/16 and T/64 for both sets; every record to be rebuilt.
    const double period = 1.0 / settings.sampleRate;
    double depthStep = period;
    for (int depth = 0; depth < 4; ++depth)
    {
        if (depth > 0)
            depthStep = depthStep * 0.25;
        for (int set = 0; set < 2; ++set)
        {
            Discretisation& record = discretisations[static_cast<std::size_t>(4 * set + depth)];
            record.step = depthStep;
            record.ready = false;
            record.activeFactorised = false;
        }
    }

    // The normal depth-0 record now; the others when the solver first needs them.
    discretise(discretisations[0], false);
    settings.dirty = false;
}

} // namespace vo808::circuit
