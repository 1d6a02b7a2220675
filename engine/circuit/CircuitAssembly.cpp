// Circuit::load: turns a parsed netlist into a solvable circuit. It adds the series
// resistors of devices whose model has one and a tiny capacitor to ground for every
// node group no linear element ties to ground, splits the elements into states,
// sources, inputs and devices with their ports, and sizes all per-step storage.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/NodeGroups.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vo808::circuit {

namespace {

// Lies below both sleepTestFarads and settlingTestFarads, so the ties addGroundTies makes never
// join the capacitors that the sleep tests read.
constexpr double groundTieFarads = 1e-11;

// The size test comes first because text.size() - suffixLength would wrap round for a shorter
// text. suffixLength must be the exact length of suffix: compare takes the whole C string, so any
// other length never matches.
bool endsWith(const std::string& text, const char* suffix, std::size_t suffixLength)
{
    return text.size() >= suffixLength && text.compare(text.size() - suffixLength, suffixLength, suffix) == 0;
}

// At least six characters are required, so a capacitor named just "_pole" does not count as one.
bool isPoleCapacitor(const std::string& name)
{
    return name.size() >= 6 && endsWith(name, "_pole", 5);
}

// The name is the only mark a ground tie carries. addGroundTies builds it with this ending, and a
// netlist reloaded through loadAssembled is recognised by it again.
bool isGroundTie(const std::string& name)
{
    return name.size() > 6 && endsWith(name, "_float", 6);
}

// Compares plain ASCII ranges, so the result depends neither on the locale nor on whether char is
// signed.
bool isAsciiAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The nodes a device element needs for its model kind; 0 for a pairing that the
// device equations cannot serve (a D card naming a transistor model, say), whose
// ports would lie past the element's nodes.
std::size_t deviceNodeCount(char type, std::int32_t kind)
{
    switch (type)
    {
        case 'D': return kind == Diode ? 2 : 0;
        case 'Q': return kind == Npn || kind == Pnp ? 3 : 0;
        case 'J': return kind == Njf || kind == Pjf ? 3 : 0;
        // For the B kinds the count must cover the highest node addDevice indexes: n[4] for an
        // Ota, n[3] for a Comparator, n[1] for the two limiters.
        case 'B':
            switch (kind)
            {
                case Ota: return 5;
                case Comparator: return 4;
                case OutputLimiter:
                case SlewLimiter: return 2;
                default: return 0;
            }
        default: return 0;
    }
}

// 0 marks a type letter that loading does not know, which validate turns into an error. The counts
// also cover the direct indexing in addGroundTies, such as nodes[2] of an X.
std::size_t linearNodeCount(char type)
{
    switch (type)
    {
        case 'R':
        case 'C':
        case 'S':
        case 'V':
        case 'I': return 2;
        case 'P':
        case 'X': return 3;
        case 'E': return 4;
        default: return 0;
    }
}

bool isDevice(char type)
{
    return type == 'B' || type == 'D' || type == 'J' || type == 'Q';
}

[[noreturn]] void reject(const char* problem, const std::string& elementName)
{
    throw std::runtime_error(problem + elementName);
}

// Everything loading relies on, checked before the circuit is touched, so that a
// rejected netlist leaves the circuit as it was. The netlist reader's output always
// passes the structural checks; the value checks keep infinite or negative
// conductances out of the matrices, where they would only surface as NaNs later.
// The nodal matrices are dense, so a circuit's memory grows with the square of
// its nodes and a factorisation with the cube: past this many nodes (the
// machine's largest circuit has under 150) a netlist, from a replacement folder or
// a tool's input, would take the host's memory or minutes at load, and is refused.
constexpr std::size_t maxCircuitNodes = 1000;

// addsSeriesNodes must be the flag assemble works with: it decides whether the inner nodes that
// addSeriesResistors is about to create count towards the limit. An assembled netlist already has
// them among its nodes.
void validate(const Netlist& netlist, bool addsSeriesNodes)
{
    const std::size_t nodeCount = netlist.nodes.size();
    // A control index has to be valid in both lists, since classifyElements takes the control
    // values from controlDefaults alone; the shorter list sets the bound.
    const std::size_t controlCount = std::min(netlist.controls.size(), netlist.controlDefaults.size());
    // Ground is node 0; each diode or amplifier with a series resistance gets an
    // inner node of its own when the circuit is assembled.
    std::size_t assembledNodes = nodeCount > 0 ? nodeCount - 1 : 0;

    for (const Element& element : netlist.elements)
    {
        std::size_t needed = 0;
        if (isDevice(element.type))
        {
            // The lookup throws std::out_of_range for a model the netlist lacks.
            const Model& model = netlist.models.at(element.model);
            needed = deviceNodeCount(element.type, model.kind);
            if (needed == 0)
                reject("model kind does not match the element: ", element.name);
            // The same condition as in addSeriesResistors, and the two must stay equal or the node
            // limit is tested against a wrong count. With 900 nodes including ground and 120
            // diodes that have a series resistance, 899 + 120 = 1019 nodes are counted and the
            // netlist is refused.
            if (addsSeriesNodes && (element.type == 'D' || element.type == 'B') && model.rs > 0
                && model.kind != Comparator)
                ++assembledNodes;
        }
        else
        {
            needed = linearNodeCount(element.type);
            if (needed == 0)
                reject("unknown element type: ", element.name);
        }

        if (element.nodes.size() < needed)
            reject("too few nodes: ", element.name);
        // Surplus nodes are accepted but range-checked like the others, because addGroundTies
        // joins every node of a linear element and would index past its groups.
        for (const std::int32_t node : element.nodes)
            if (node < 0 || static_cast<std::size_t>(node) >= nodeCount)
                reject("node out of range: ", element.name);

        switch (element.type)
        {
            case 'R':
                // Written as a negated comparison so that a NaN is rejected as well; value <= 0
                // would be false for it and let it through.
                if (!(element.value > 0))
                    reject("resistance must be positive: ", element.name);
                break;
            case 'P':
                if (!(element.value > 0))
                    reject("resistance must be positive: ", element.name);
                if (element.control < 0 || static_cast<std::size_t>(element.control) >= controlCount)
                    reject("control out of range: ", element.name);
                break;
            case 'S':
                if (!(element.onResistance > 0) || !(element.offResistance > 0))
                    reject("resistance must be positive: ", element.name);
                if (element.control < 0 || static_cast<std::size_t>(element.control) >= controlCount)
                    reject("control out of range: ", element.name);
                break;
            case 'C':
                // An op-amp card with a gain-bandwidth or a gain of 0 gives its pole
                // capacitor an infinite or zero value.
                if (!(element.value > 0) || !std::isfinite(element.value))
                    reject("capacitance must be positive and finite: ", element.name);
                break;
            case 'V':
            case 'I':
                // An input of -1 means a source with a fixed value. Later stages only test input <
                // 0, so anything below -1 is refused here rather than taken silently for a fixed
                // source.
                if (element.input < -1
                    || (element.input >= 0 && static_cast<std::size_t>(element.input) >= netlist.inputs.size()))
                    reject("input out of range: ", element.name);
                break;
            default: break;
        }
    }

    // Both nodes are checked, and either may be ground (node 0).
    for (const Output& output : netlist.outputs)
        if (output.node < 0 || static_cast<std::size_t>(output.node) >= nodeCount || output.refNode < 0
            || static_cast<std::size_t>(output.refNode) >= nodeCount)
            reject("node out of range: ", output.name);

    // Ground is not counted and exactly maxCircuitNodes still passes. The branch currents of E, V
    // and X elements are not counted either, so the unknowns may exceed this number.
    if (assembledNodes > maxCircuitNodes)
        throw std::runtime_error("the circuit has " + std::to_string(assembledNodes) + " nodes, more than the "
                                 + std::to_string(maxCircuitNodes) + " a circuit may have");
}

// Must agree with the number of addPort calls addDevice makes for the same device: the next
// device's first port is taken from the length of the port list, while loops over a device's ports
// use this count. The default of 2 serves the transistors and the OutputLimiter.
std::int32_t devicePortCount(char type, std::int32_t kind)
{
    if (type == 'D')
        return 1;
    switch (kind)
    {
        case Ota:
        case Comparator: return 3;
        case SlewLimiter: return 1;
        default: return 2;
    }
}

// The usual critical voltage of pn-junction limiting, Vt ln(Vt / (sqrt(2) Is)), where the
// exponential curve bends most sharply. With Vt = 0.025864 V and Is = 1e-14 A it is 0.025864 *
// ln(1.83e12), about 0.73 V; a larger saturation current lowers it. The saturation current must be
// above 0 for a finite result.
double criticalVoltage(double junctionVt, double saturationCurrent)
{
    return junctionVt * std::log(junctionVt / (saturationCurrent * std::sqrt(2.0)));
}

// Series resistors: the card's node stays outside, the device's first terminal
// moves to a new internal node behind the resistor.
void addSeriesResistors(Netlist& netlist)
{
    // Collected apart and appended after the loop, because element below is a reference into
    // netlist.elements, which a push_back could move. It also keeps the existing elements at their
    // indices.
    std::vector<Element> seriesResistors;
    const std::size_t elementCount = netlist.elements.size();
    for (std::size_t m = 0; m < elementCount; ++m)
    {
        Element& element = netlist.elements[m];
        if (element.type != 'D' && element.type != 'B')
            continue;
        const Model& model = netlist.models.at(element.model);
        if (!(model.rs > 0) || model.kind == Comparator)
            continue;
        // The new node goes at the end, so the node numbers that elements and outputs already use
        // stay valid.
        netlist.nodes.push_back(element.name + "#a");
        const auto inner = static_cast<std::int32_t>(netlist.nodes.size() - 1);
        Element resistor;
        resistor.type = 'R';
        resistor.name = "r" + element.name + "_rs";
        // Reads the outer node before nodes[0] is overwritten below. For a diode from node 3 to
        // node 7 in a netlist of 12 nodes, inner is 12: the resistor runs from 3 to 12 and the
        // diode from 12 to 7.
        resistor.nodes = {element.nodes[0], inner};
        resistor.value = model.rs;
        seriesResistors.push_back(std::move(resistor));
        element.nodes[0] = inner;
    }
    for (Element& resistor : seriesResistors)
        netlist.elements.push_back(std::move(resistor));
}

// Node groups joined by linear elements, controlled sources and ideal op-amps
// tying their whole node set to ground; then one 10 pF capacitor to ground per
// floating group, at its lowest node.
void addGroundTies(Netlist& netlist)
{
    // Has to run after addSeriesResistors: an inner node then shares its outer node's group
    // through the resistor and gets no tie of its own.
    const std::size_t nodeCount = netlist.nodes.size();
    NodeGroups groups(nodeCount);
    for (const Element& element : netlist.elements)
    {
        const char type = element.type;
        // A current source fixes no node voltage, and the devices act through their ports rather
        // than as linear elements, so neither ties its nodes to anything.
        if (type == 'B' || type == 'D' || type == 'I' || type == 'J' || type == 'Q')
            continue;
        for (const std::int32_t node : element.nodes)
            groups.join(node, element.nodes[0]);
        // Joining one node to ground is enough, as the loop above has already put all nodes of the
        // element into one group.
        if (type == 'E')
            groups.join(element.nodes[0], 0);
        else if (type == 'X')
            groups.join(element.nodes[2], 0);
    }

    // Indexed by group root, not by node. Nodes are visited in ascending order, so the first one
    // met in an untied group is its lowest. With groups {0, 1, 2}, {3, 5} and {4}, the capacitors
    // go to nodes 3 and 4, and node 5 finds its root marked.
    std::vector<bool> tied(nodeCount, false);
    for (std::size_t l = 1; l < nodeCount; ++l)
    {
        const std::int32_t root = groups.find(static_cast<std::int32_t>(l));
        if (root == groups.find(0) || tied[static_cast<std::size_t>(root)])
            continue;
        tied[static_cast<std::size_t>(root)] = true;
        // Characters other than ASCII letters, digits and underscores become underscores: node
        // "D1#a" gives "cD1_a_float". The ending survives this, and isGroundTie depends on it.
        std::string tieName = "c" + netlist.nodes[l] + "_float";
        for (char& c : tieName)
            if (c != '_' && !isAsciiAlphanumeric(c))
                c = '_';
        Element capacitor;
        capacitor.type = 'C';
        capacitor.name = std::move(tieName);
        capacitor.nodes = {static_cast<std::int32_t>(l), 0};
        capacitor.value = groundTieFarads;
        // Ties come after all other elements, so their states are numbered after those of the
        // netlist's own capacitors.
        netlist.elements.push_back(std::move(capacitor));
    }
}

} // namespace

JunctionColumns layOutJunctions(std::vector<BjtDevice>& bjts, std::vector<DiodeDevice>& diodes)
{
    constexpr int lanes = JunctionColumns::lanes;
    struct Junction
    {
        std::int32_t port;
        double polarity;
        double invNVt;
        double is;
    };
    std::vector<Junction> list;
    // The leakage indices to be pointed at the zero entry, whose number is known only once all
    // junctions are counted. The pointers lead into bjts, which must not be resized before they
    // are written.
    std::vector<std::int32_t*> absent;
    for (BjtDevice& b : bjts)
    {
        b.junction = static_cast<std::int32_t>(list.size());
        // Forward and reverse junctions are pushed as a pair, since only the forward index is
        // stored and the reverse one is found at junction + 1. Both share the saturation current
        // but differ in port and emission.
        list.push_back({b.firstPort, b.polarity, b.invNfVt, b.is});
        list.push_back({b.firstPort + 1, b.polarity, b.invNrVt, b.is});
        // evalBjt takes a leakage diode only where its saturation current is above 0.
        if (b.ise > 0)
        {
            b.leakE = static_cast<std::int32_t>(list.size());
            list.push_back({b.firstPort, b.polarity, b.invNeVt, b.ise});
        }
        else
            absent.push_back(&b.leakE);
        if (b.isc > 0)
        {
            b.leakC = static_cast<std::int32_t>(list.size());
            list.push_back({b.firstPort + 1, b.polarity, b.invNcVt, b.isc});
        }
        else
            absent.push_back(&b.leakC);
    }
    for (DiodeDevice& d : diodes)
    {
        d.junction = static_cast<std::int32_t>(list.size());
        list.push_back({d.port, 1.0, d.invNVt, d.is});
    }

    JunctionColumns columns;
    columns.count = static_cast<std::int32_t>(list.size());
    // Rounds up to whole groups. Two transistors, one of them with a base-emitter leakage only,
    // and a diode make 2 + 1 + 2 + 1 = 6 junctions, hence (6 + 3) / 4 = 2 groups and 8 lanes. The
    // three absent leakage indices then become 8, the entry just after the last group.
    columns.groups = (columns.count + lanes - 1) / lanes;
    const int padded = columns.groups * lanes;
    for (std::int32_t* index : absent)
        *index = padded;
    columns.ports.assign(static_cast<std::size_t>(padded), 0);
    // Starting from zeros is what makes the padding lanes harmless: with a saturation current and
    // a 1 / (N vt) of 0, they yield neither current nor conductance.
    columns.rows.assign(static_cast<std::size_t>(padded * JunctionColumns::rowCount), 0.0);
    for (int k = 0; k < columns.count; ++k)
    {
        const Junction& junction = list[static_cast<std::size_t>(k)];
        const int g = k / lanes;
        const int lane = k % lanes;
        // Each group takes 12 doubles, three rows of four lanes. Junction 5 is lane 1 of group 1,
        // so its polarity is at 13, its 1 / (N vt) at 17 and its saturation current at 21.
        double* groupRows = columns.rows.data() + g * JunctionColumns::rowCount * lanes;
        columns.ports[static_cast<std::size_t>(k)] = junction.port;
        groupRows[lane] = junction.polarity;
        groupRows[lanes + lane] = junction.invNVt;
        groupRows[2 * lanes + lane] = junction.is;
    }
    return columns;
}

void JunctionValues::sizeFor(const JunctionColumns& columns)
{
    // The one entry beyond the lanes is the zero that absent leakage junctions read, so it must
    // never be written by an evaluation. Sizing has to follow every new layout, because the index
    // of that entry moves with the group count.
    const auto entries = static_cast<std::size_t>(columns.groups * JunctionColumns::lanes + 1);
    currents.assign(entries, 0.0);
    conductances.assign(entries, 0.0);
}

void Circuit::load(const Netlist& source)
{
    assemble(source, true);
}

void Circuit::loadAssembled(const Netlist& assembled)
{
    assemble(assembled, false);
}

void Circuit::assemble(const Netlist& source, bool addGeneratedElements)
{
    // Comes before any member is touched, which is how a rejected netlist leaves the circuit
    // unchanged.
    validate(source, addGeneratedElements);
    // The copy has to be in place before the devices are listed, since addDevice stores pointers
    // to its models. From here until classifyElements clears the list, the previous devices' model
    // pointers must not be used.
    topology.netlist = source;
    // An assembled netlist has its series resistors and ground ties already: its
    // devices sit behind their resistors and every node group is tied.
    if (addGeneratedElements)
    {
        addSeriesResistors(topology.netlist);
        addGroundTies(topology.netlist);
    }
    // The order of the stages matters: classifying fills the capacitor, device and port lists, the
    // solver's lists are drawn from the devices, the counts are the lengths of those lists, and
    // the limits and storage are sized by the counts.
    classifyElements();
    listSolverDevices();
    topology.capacitorCount = static_cast<std::int32_t>(topology.capacitorElements.size());
    topology.portCount = static_cast<std::int32_t>(topology.portPlus.size());
    topology.inputCount = static_cast<std::int32_t>(topology.netlist.inputs.size()) + topology.fixedSourceCount;
    topology.outputCount = static_cast<std::int32_t>(topology.netlist.outputs.size());
    setPortLimits();
    sizeWorkingStorage();
    // Nothing is stamped here; the flag makes the next step build the matrices for the new
    // elements.
    settings.dirty = true;
}

void Circuit::classifyElements()
{
    const Netlist& own = topology.netlist;
    // Loading puts the controls back to the netlist's defaults, while the sample rate and the pole
    // rule stay as the user set them.
    settings.controlValues = own.controlDefaults;
    // Every node but ground; the loop below adds the branch currents. Ten nodes including ground,
    // two V and one X element give 9 + 3 = 12 unknowns.
    topology.unknownCount = static_cast<std::int32_t>(own.nodes.size()) - 1;
    topology.capacitorElements.clear();
    topology.capacitances.clear();
    topology.sleepTestedCapacitors.clear();
    topology.settlingTestedCapacitors.clear();
    settings.capacitorBackwardEuler.clear();
    topology.devices.clear();
    topology.portPlus.clear();
    topology.portMinus.clear();
    topology.fixedSourceCount = 0;

    // States, branch unknowns, fixed sources, devices and their ports.
    for (std::size_t m = 0; m < own.elements.size(); ++m)
    {
        const Element& element = own.elements[m];
        switch (element.type)
        {
            case 'C':
            {
                topology.capacitorElements.push_back(static_cast<std::int32_t>(m));
                // The capacitor's state number, not its element number, taken before capacitances
                // grows. A 47 nF capacitor enters only the settling list, a 1 uF one both lists,
                // and a 10 pF tie neither.
                const auto index = static_cast<std::int32_t>(topology.capacitances.size());
                if (element.value >= sleepTestFarads)
                    topology.sleepTestedCapacitors.push_back(index);
                if (element.value >= settlingTestFarads)
                    topology.settlingTestedCapacitors.push_back(index);
                topology.capacitances.push_back(element.value);
                // Ground ties use backward Euler whatever the settings say; "_pole" capacitors do
                // so only while poleTrapezoidal is off. All others keep 0.
                std::uint8_t backward = 0;
                if (isPoleCapacitor(element.name) && !settings.poleTrapezoidal)
                    backward = 1;
                else if (isGroundTie(element.name))
                    backward = 1;
                settings.capacitorBackwardEuler.push_back(backward);
                break;
            }
            case 'E':
            case 'X': ++topology.unknownCount; break;
            case 'V':
                ++topology.unknownCount;
                if (element.input < 0)
                    ++topology.fixedSourceCount;
                break;
            case 'I':
                if (element.input < 0)
                    ++topology.fixedSourceCount;
                break;
            case 'B':
            case 'D':
            case 'J':
            case 'Q': addDevice(element); break;
            // Resistors, potentiometers and switches add no state, unknown or port, so there is
            // nothing to record for them here.
            default: break;
        }
    }
}

// A device with its constants, and its ports (the node pairs whose voltages the
// device equations take), consecutive from the next free port.
void Circuit::addDevice(const Element& element)
{
    const auto& n = element.nodes;
    const Model& model = topology.netlist.models.at(element.model);
    const std::int32_t kind = model.kind;
    Device device;
    // Points into this circuit's own netlist, so the pointer holds only as long as that netlist's
    // models stay in place; a copied circuit has to point its devices at its own models.
    device.model = &model;
    // Read before the ports are added below, so it is the number the device's first port is about
    // to get.
    device.firstPort = static_cast<std::int32_t>(topology.portPlus.size());
    device.portCount = devicePortCount(element.type, kind);
    device.polarity = kind == Pnp || kind == Pjf ? -1.0 : 1.0;
    // A diode's emission coefficient n goes into the same field as a transistor's nf, and
    // listSolverDevices hands it on as the diode's invNVt. For n = 1 it is about 38.66 per volt,
    // for n = 2 half that.
    device.invNfVt = kind == Diode ? 1.0 / (model.n * thermalVoltage) : 1.0 / (model.nf * thermalVoltage);
    device.invNrVt = 1.0 / (model.nr * thermalVoltage);
    device.invNeVt = 1.0 / (model.ne * thermalVoltage);
    device.invNcVt = 1.0 / (model.nc * thermalVoltage);
    // A vaf of 0 or less means no Early voltage; the reciprocal is then 0 instead of a division by
    // zero.
    device.invVaf = model.vaf > 0 ? 1.0 / model.vaf : 0.0;
    device.invBf = 1.0 / model.bf;
    device.invBr = 1.0 / model.br;
    topology.devices.push_back(device);

    const auto addPort = [this](std::int32_t plus, std::int32_t minus) {
        topology.portPlus.push_back(plus);
        topology.portMinus.push_back(minus);
    };
    if (element.type == 'D')
        addPort(n[0], n[1]);
    else if (element.type == 'Q' || element.type == 'J')
    {
        // Both ports measure from n[1]: for a Q element that is base to emitter first, then base
        // to collector. layOutJunctions relies on this order when it pairs nf with the first port
        // and nr with the second.
        addPort(n[1], n[2]);
        addPort(n[1], n[0]);
    }
    else if (kind == Ota)
    {
        addPort(n[0], n[1]);
        addPort(n[2], n[3]);
        addPort(n[4], 0);
    }
    else if (kind == Comparator)
    {
        addPort(n[0], 0);
        addPort(n[1], 0);
        // The one port of a comparator that setPortLimits restricts; it finds it as first + 2, so
        // it must stay the third.
        addPort(n[2], n[3]);
    }
    else if (kind == OutputLimiter)
    {
        addPort(n[0], 0);
        addPort(n[1], 0);
    }
    else
    {
        // Only a SlewLimiter gets this far, as validate has refused every other pairing of element
        // and model.
        addPort(n[0], n[1]);
    }
}

void Circuit::listSolverDevices()
{
    topology.bjts.clear();
    topology.diodes.clear();
    topology.outputLimiters.clear();
    topology.slewLimiters.clear();
    topology.otherDevices.clear();
    for (std::size_t d = 0; d < topology.devices.size(); ++d)
    {
        const Device& device = topology.devices[d];
        const Model& model = *device.model;
        if (model.kind == Npn || model.kind == Pnp)
        {
            // The three zeros are the junction and leakage indices, which layOutJunctions fills in
            // at the end of this method.
            topology.bjts.push_back(BjtDevice{device.firstPort, 0, 0, 0, device.polarity, model.is, device.invNfVt,
                                              device.invNrVt, device.invNeVt, device.invNcVt, model.ise, model.isc,
                                              device.invVaf, device.invBf, device.invBr});
        }
        else if (model.kind == Diode)
        {
            topology.diodes.push_back(DiodeDevice{device.firstPort, 0, model.is, device.invNfVt});
        }
        else if (model.kind == OutputLimiter)
        {
            topology.outputLimiters.push_back(OutputLimiterDevice{device.firstPort, model.gm, model.vsat});
        }
        else if (model.kind == SlewLimiter)
        {
            topology.slewLimiters.push_back(SlewLimiterDevice{device.firstPort, model.gm, model.is});
        }
        else
        {
            // Holds indices into topology.devices, unlike the flat lists, which copy their
            // constants. Ota, Comparator and the two JFET kinds end up here.
            topology.otherDevices.push_back(static_cast<std::int32_t>(d));
        }
    }
    // Must wait until both lists are complete, since it numbers their entries in place.
    topology.junctions = layOutJunctions(topology.bjts, topology.diodes);
}

void Circuit::setPortLimits()
{
    const std::size_t P = static_cast<std::size_t>(topology.portCount);
    // Per-port constants of the Newton limiting.
    topology.portVt.assign(P, thermalVoltage);
    // portVt carries either a thermal voltage or one of the codes 0, -1 and -2 that the classes
    // below are derived from; these defaults hold until a device sets its own.
    topology.portLimit.assign(P, 0.0);
    topology.portPolarity.assign(P, 1.0);
    topology.portScale.assign(P, 1.0);
    for (const Device& device : topology.devices)
    {
        const Model& model = *device.model;
        const auto first = static_cast<std::size_t>(device.firstPort);
        switch (model.kind)
        {
            case Ota:
            case Comparator:
            case OutputLimiter:
                // All ports of the device are first made free, then the single port that needs
                // limiting is set again: the first of an Ota or OutputLimiter, the third of a
                // Comparator.
                for (std::int32_t i = 0; i < device.portCount; ++i)
                    topology.portVt[first + static_cast<std::size_t>(i)] = 0.0;
                if (model.kind == Ota)
                {
                    topology.portVt[first] = thermalVoltage;
                    topology.portLimit[first] = criticalVoltage(thermalVoltage, model.is);
                }
                else if (model.kind == Comparator)
                {
                    topology.portVt[first + 2] = -1.0;
                }
                else
                {
                    topology.portVt[first] = -2.0;
                    // A reciprocal voltage: portLimit times the port voltage v is gm v / vsat,
                    // which reaches 1 where gm v equals vsat.
                    topology.portLimit[first] = model.gm / model.vsat;
                    topology.portScale[first] = model.gm;
                }
                break;
            case SlewLimiter:
                topology.portVt[first] = -2.0;
                // The same scaling as for the output stage, with is in the place of vsat: the
                // product with the port voltage is 1 where gm v equals is.
                topology.portLimit[first] = model.gm / model.is;
                topology.portScale[first] = 1000.0;
                break;
            default:
                for (std::int32_t i = 0; i < device.portCount; ++i)
                {
                    const std::size_t port = first + static_cast<std::size_t>(i);
                    // Diodes and JFETs use n on each port; a bipolar transistor uses nf on its
                    // base-emitter port and nr on its base-collector port.
                    double emission = model.n;
                    if (model.kind == Npn || model.kind == Pnp)
                        emission = i == 0 ? model.nf : model.nr;
                    topology.portVt[port] = emission * thermalVoltage;
                    topology.portLimit[port] = criticalVoltage(topology.portVt[port], model.is);
                    topology.portPolarity[port] = device.polarity;
                }
                break;
        }
    }

    // Limiting classes.
    for (auto& list : topology.portsByLimitKind)
        list.clear();
    topology.portLimitKinds.assign(P, Free);
    for (std::size_t p = 0; p < P; ++p)
    {
        // Comparing doubles for equality is sound here because the codes are assigned as literals
        // and never computed. Every port lands in exactly one list, and each list is in ascending
        // port order.
        LimitKind kind = Junction;
        if (topology.portVt[p] == 0.0)
            kind = Free;
        else if (topology.portVt[p] == -1.0)
            kind = KeepSign;
        else if (topology.portVt[p] == -2.0)
            kind = Clamp;
        topology.portLimitKinds[p] = kind;
        topology.portsByLimitKind[kind].push_back(static_cast<std::int32_t>(p));
    }

    // Device blocks.
    topology.portBlockFirst.assign(P, 0);
    topology.portBlockSize.assign(P, 0);
    topology.portBlockSlew.assign(P, 0);
    // Every port of a device gets the same entry: a Comparator whose first port is 4 gives ports
    // 4, 5 and 6 a block starting at 4 with size 3. Port counts never exceed 3, so they fit the
    // byte.
    for (const Device& device : topology.devices)
        for (std::int32_t i = 0; i < device.portCount; ++i)
        {
            const std::size_t port = static_cast<std::size_t>(device.firstPort + i);
            topology.portBlockFirst[port] = device.firstPort;
            topology.portBlockSize[port] = static_cast<std::uint8_t>(device.portCount);
            topology.portBlockSlew[port] = device.model->kind == SlewLimiter ? 1 : 0;
        }
}

void Circuit::sizeWorkingStorage()
{
    const std::size_t S = static_cast<std::size_t>(topology.capacitorCount);
    const std::size_t P = static_cast<std::size_t>(topology.portCount);
    const std::size_t I = static_cast<std::size_t>(topology.inputCount);
    const std::size_t Y = static_cast<std::size_t>(topology.outputCount);

    // Solution state and the solver's working storage.
    state.capacitorVoltages.assign(S, 0.0);
    state.capacitorCurrents.assign(S, 0.0);
    // Both parts of a record are padded to an even length. With S = 5, Y = 2 and P = 3, the port
    // voltages start at 8, the stride is 8 + 4 = 12 and the ring holds 36 doubles.
    state.ringPortOffset = evenCount(static_cast<int>(S + Y));
    state.ringStride = state.ringPortOffset + evenCount(static_cast<int>(P));
    state.ring.assign(3 * static_cast<std::size_t>(state.ringStride), 0.0);
    // The three indices must always be a permutation of 0, 1 and 2, as turnRing only exchanges
    // them. The zeros in the ring are no history yet, hence ringValid is false.
    state.ringCurrent = 0;
    state.ringNext = 1;
    state.ringPrevious = 2;
    state.ringValid = false;
    state.capacitorStateStale = false;
    // Fixed sources are left out: only the declared inputs, the states and the ports have a place
    // in this vector.
    scratch.stepOperand.assign((I - static_cast<std::size_t>(topology.fixedSourceCount)) + S + P, 0.0);
    state.portVoltages.assign(P, 0.0);
    state.portCurrents.assign(P, 0.0);
    state.devicesFresh = false;
    scratch.residual.assign(P + 1, 0.0);
    scratch.portPrediction.assign(static_cast<std::size_t>(evenCount(static_cast<int>(P))), 0.0);
    scratch.newtonStep.assign(static_cast<std::size_t>(evenCount(static_cast<int>(P))), 0.0);
    state.previousPortVoltages.assign(P, 0.0);
    scratch.savedPortVoltages.assign(P, 0.0);
    scratch.savedPortCurrents.assign(P, 0.0);
    scratch.jacobian.assign(P * P, 0.0);
    scratch.newtonDelta.assign(P, 0.0);
    scratch.newtonPivots.assign(P, 0);
    scratch.significantPorts.assign(P, 0);

    // Inputs: the fixed sources' values in element order, then the declared inputs.
    state.inputs.assign(I, 0.0);
    {
        // Applies the same test in the same element order as the count in classifyElements, so
        // fixed ends at fixedSourceCount. The declared inputs behind it start at 0.
        std::size_t fixed = 0;
        for (const Element& element : topology.netlist.elements)
            if ((element.type == 'V' || element.type == 'I') && element.input < 0)
                state.inputs[fixed++] = element.value;
    }
    state.outputs.assign(Y, 0.0);
    scratch.savedOutputs.assign(Y, 0.0);
    scratch.junctionValues.sizeFor(topology.junctions);

    // Every other input vector starts as a copy.
    state.previousInputs = state.inputs;
    // Copies rather than zeros, so that these vectors hold the fixed sources' values from the
    // start.
    scratch.quarterStart = state.inputs;
    scratch.quarterEnd = state.inputs;
    for (auto& vector : scratch.substepEnd)
        vector = state.inputs;
    for (auto& vector : scratch.substepStart)
        vector = state.inputs;

    // Linear mode starts afresh.
    state.substepCountdown = 0;
    // Replacing the whole record also drops an active linearisation of the previous netlist and
    // its retry counters.
    linear = LinearMode{};
    // Empty, as a fresh linear mode is, but with room for this circuit's
    // linearisation, so that entering linear mode on the audio thread can fill the
    // vectors without allocating.
    linear.forEachBuffer(linearModeShape(), [](auto& vector, std::size_t size) { vector.reserve(size); });

    // Storage of the stamps and discretisations to come, so that re-stamping (after a
    // control change, on the audio thread) allocates nothing.
    {
        // Only reserved, not sized. The count includes the branch currents, and the a x a matrices
        // dominate: 1000 unknowns take 8 MB for each.
        const std::size_t a = static_cast<std::size_t>(topology.unknownCount);
        matrices.conductance.reserve(a * a);
        matrices.capacitorIncidence.reserve(a * S);
        matrices.inputIncidence.reserve(a * I);
        matrices.portIncidence.reserve(a * P);
        scratch.build.matrix.reserve(a * a);
        scratch.build.pivots.reserve(a);
        scratch.build.solvedCapacitors.reserve(a * S);
        scratch.build.solvedInputs.reserve(a * I);
        scratch.build.solvedPorts.reserve(a * P);
        // All eight records get their room now, because any of them may first be built in the
        // middle of a step.
        for (Discretisation& record : discretisations)
            record.reserve(topology.capacitorCount, topology.portCount, topology.inputCount, topology.fixedSourceCount,
                           topology.outputCount);
    }
}

} // namespace vo808::circuit
