/*
 * Turns a circuit netlist, a stimulus and a choice of analysis into the text of an ngspice deck,
 * with the data files it needs and the names under which node voltages and source currents appear
 * in the result. The elements are walked once: each writes its device lines straight to the
 * output, queues the model cards it needs and records which nodes it ties together. Only after
 * that walk can the ground ties and the model cards be written, since both depend on all the
 * elements. The analysis commands close the deck, so that ngspice runs, writes its raw file and
 * quits by itself.
 */
#include "tests/support/NgspiceDeck.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace testkit {

using namespace vo808;

using circuit::Element;
using circuit::Model;
using circuit::Netlist;

namespace {

// The device laws of this system's own devices, as ngspice functions. Every
// exponential argument is capped, so that a branch the ternary does not select
// cannot overflow.
const char* const deviceFunctions =
    R"(.func kexplim(x) {x > 80 ? 5.54062238439351e34*(x-79) : (x < -40 ? 0 : exp(min(x, 80)))}
.func kjunction(v, is, nvt) {is*(kexplim(v/nvt)-1) + 1e-12*v}
.func ksoftceil(x, c) {(c-x)/0.05 > 40 ? x : ((c-x)/0.05 < -40 ? c : c - 0.05*ln(1+exp(min((c-x)/0.05, 40))))}
.func ksigma(d) {1/(1+exp(min(60, max(-60, d))))}
.func kcmpout(x) {x > 0 ? tanh(x) : x}
.func ktarget(h, k) {abs(h) > k ? (h > 0 ? 1 : -1)*(k + 1.5*tanh(min(40, (abs(h)-k)/1.5))) : h}
.func kclamp(a, vsat) {(a-vsat-2.5)/0.05 <= -40 ? 0 : ((a-vsat-2.5)/0.05 > 40 ? a-vsat-2.5 : 0.05*ln(1+exp(min((a-vsat-2.5)/0.05, 40))))}
)";

// The thermal voltage kT/q at about 26.99 degrees Celsius, the temperature set in the deck's
// options, so that the OTA's bias junction follows the same law as ngspice's own junctions. The
// OTA's tanh divides by twice this value, 0.051728372.
constexpr double vt = 0.025864186;

std::string lower(const std::string& text)
{
    return circuit::toLowerAscii(text);
}

// Serves for one run: the output text, the model cards and the deck build up in members and are
// not reset. It keeps references to its three arguments, which must outlive it.
class Translator
{
public:
    Translator(const Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis)
        : netlist(netlist), stimulus(stimulus), analysis(analysis)
    {
        // Names are checked up front because the later lookups do not complain: an input without a
        // match would become a 0 V or 0 A source, and a control would take its default.
        for (const auto& [name, waveform] : stimulus.inputs)
            if (netlist.findInput(name) < 0)
                throw std::runtime_error("the netlist has no input " + name);
        for (const auto& [name, value] : stimulus.controls)
            if (netlist.findControl(name) < 0)
                throw std::runtime_error("the netlist has no control " + name);
        if (analysis.ac && netlist.findInput(analysis.acInput) < 0)
            throw std::runtime_error("the netlist has no input " + analysis.acInput);
        nodeCount = static_cast<int>(netlist.nodes.size());
        // Union-find over the nodes, each its own group at the start. Node 0 is ground, and a
        // group that ends up apart from it needs a tie.
        parent.resize(nodeCount);
        std::iota(parent.begin(), parent.end(), 0);
    }

    Deck run()
    {
        out << "* " << (netlist.outputs.empty() ? std::string("netlist") : netlist.outputs[0].name)
            << " translated for ngspice\n";
        // Setting temp equal to tnom keeps ngspice from rescaling the model parameters for
        // temperature. The shunt of 1e9 ohms from each node to ground gives otherwise floating
        // nodes a DC path.
        out << ".options temp=26.99152 tnom=26.99152 gmin=1e-12 rshunt=1e9 reltol=1e-6 abstol=1e-15 vntol=1e-9\n";
        if (analysis.shuntFarads > 0)
            out << ".options cshunt=" << formatNumber(analysis.shuntFarads) << '\n';
        out << deviceFunctions;

        for (std::size_t index = 0; index < netlist.elements.size(); ++index)
            element(netlist.elements[index], static_cast<int>(index));
        // Must follow the element loop: until the last join, a group may look floating although a
        // later element connects it to ground.
        groundTies();
        for (const std::string& line : modelLines)
            out << line << '\n';

        if (analysis.transient)
        {
            // The output step is one sample, and the solver may step at most a quarter of it. At
            // 48,000 samples a second that is 20.8 and 5.2 microseconds.
            const double step = 1 / analysis.sampleRate;
            out << ".tran " << formatNumber(step) << ' ' << formatNumber(analysis.seconds) << " 0 "
                << formatNumber(step / 4) << '\n';
        }
        // The solver's time points are uneven, so linearize resamples a transient onto the output
        // step before it is written. A transient takes precedence when ac is set as well; with
        // neither, the operating point is computed.
        out << ".control\nset filetype=ascii\n";
        if (analysis.transient)
            out << "run\nlinearize\n";
        else if (analysis.ac)
            out << "ac dec " << analysis.pointsPerDecade << ' ' << formatNumber(analysis.startHertz) << ' '
                << formatNumber(analysis.stopHertz) << '\n';
        else
            out << "op\n";
        out << "write " << analysis.rawPath << "\nquit\n.endc\n.end\n";

        deck.text = out.str();
        // Indexed by the netlist's node number. Entry 0 stays empty because ground has no vector
        // of its own, and the extra nodes made here are not listed.
        deck.nodeVectors.assign(nodeCount, "");
        for (int k = 1; k < nodeCount; ++k)
            deck.nodeVectors[k] = "v(" + node(k) + ")";
        return deck;
    }

private:
    static std::string node(int index) { return index == 0 ? "0" : "n" + std::to_string(index); }

    // The x prefix keeps these names apart from the netlist's nodes, which all begin with n.
    std::string extraNode() { return "x" + std::to_string(extraNodes++); }

    // Points each node passed on the way directly at the root, which keeps later lookups short.
    int find(int x) { return parent[x] == x ? x : parent[x] = find(parent[x]); }
    void join(int a, int b) { parent[find(a)] = find(b); }

    const Model& modelOf(const Element& e) const
    {
        const auto found = netlist.models.find(e.model);
        if (found == netlist.models.end())
            throw std::runtime_error("no model " + e.model + " for " + e.name);
        return found->second;
    }

    double controlValue(int control) const
    {
        // The stimulus's names are lowered before the comparison, while the netlist's are compared
        // as they stand. The first match wins; without one the netlist's default holds.
        const std::string& name = netlist.controls.at(control);
        for (const auto& [key, value] : stimulus.controls)
            if (lower(key) == name)
                return value;
        return netlist.controlDefaults.at(control);
    }

    const Waveform* inputWaveform(int input) const
    {
        const std::string& name = netlist.inputs.at(input);
        for (const auto& [key, waveform] : stimulus.inputs)
            if (lower(key) == name)
                return &waveform;
        return nullptr;
    }

    bool isAcInput(const Element& e) const
    {
        // The driven input gets an AC magnitude of 1, so the vectors of the sweep read directly as
        // the response to that input.
        return analysis.ac && e.input >= 0 && netlist.inputs.at(e.input) == lower(analysis.acInput);
    }

    std::string sourceValue(const Element& e) const
    {
        // A source bound to no input keeps the value from the netlist.
        if (e.input < 0)
            return "DC " + formatNumber(e.value);
        const Waveform* waveform = inputWaveform(e.input);
        const std::string ac = isAcInput(e) ? " AC 1" : "";
        if (waveform == nullptr || waveform->empty())
            return "DC 0" + ac;
        // Only a transient can follow a waveform, so other analyses take its value at time 0. A
        // single point is a constant and needs no PWL.
        if (!analysis.transient || waveform->size() == 1)
            return "DC " + formatNumber(waveformValue(*waveform, 0)) + ac;
        std::string text = "PWL(";
        for (std::size_t k = 0; k < waveform->size(); ++k)
        {
            // Four points to a line, each further line opened with the plus sign SPICE needs to
            // continue a statement.
            text += (k % 4 == 0 && k > 0) ? "\n+ " : (k > 0 ? " " : "");
            text += formatNumber((*waveform)[k].first) + ' ' + formatNumber((*waveform)[k].second);
        }
        return text + ")";
    }

    // A long input waveform as XSPICE's filesource, which keeps its place in the
    // data file between time points, with the data file "input<id>.txt". The file
    // runs on past the analysis with the last value: filesource starts over from
    // the beginning at its end.
    bool fileSource(const Element& e, const std::string& id)
    {
        // Returns false when the caller is to write an ordinary source instead. A threshold of 0
        // turns data files off; otherwise a waveform needs at least that many points, which also
        // rules out an empty one before back() is called below.
        if (!analysis.transient || analysis.fileSourcePoints == 0 || e.input < 0)
            return false;
        const Waveform* waveform = inputWaveform(e.input);
        if (waveform == nullptr || waveform->size() < analysis.fileSourcePoints)
            return false;
        const std::string file = "input" + id + ".txt";
        std::string data;
        for (const auto& [seconds, value] : *waveform)
            data += formatNumber(seconds) + ' ' + formatNumber(value) + '\n';
        // The added point lies one second past the later of the waveform's and the analysis's end.
        // A waveform ending at 0.5 s in an analysis of 2 s gets its last value once more at 3 s.
        data += formatNumber(std::max(waveform->back().first, analysis.seconds) + 1) + ' '
                + formatNumber(waveform->back().second) + '\n';
        deck.files.emplace_back(file, std::move(data));
        const std::string model = "fs" + id;
        modelLines.push_back(".model " + model + " filesource (file=\"" + file
                             + "\" amploffset=[0] amplscale=[1] timeoffset=0 timescale=1 timerelative=false"
                               " amplstep=false)");
        // The vd port type makes the output a differential voltage between the two nodes, so the
        // source need not stand on ground.
        out << "a" << id << " %vd([" << node(e.nodes[0]) << ' ' << node(e.nodes[1]) << "]) " << model << '\n';
        return true;
    }

    void resistor(const std::string& name, int a, int b, double ohms)
    {
        if (a == b)
            return; // shorted on itself: carries nothing
        out << name << ' ' << node(a) << ' ' << node(b) << ' ' << formatNumber(ohms) << '\n';
    }

    // One card is written per key, and later elements with that key share it. Their line is
    // ignored, so whatever shapes the line must depend on the key alone.
    std::string modelName(const std::string& key, const std::string& line)
    {
        const auto found = modelNames.find(key);
        if (found != modelNames.end())
            return found->second;
        const std::string name = "m" + std::to_string(modelNames.size());
        modelNames[key] = name;
        modelLines.push_back(".model " + name + ' ' + line);
        return name;
    }

    static std::string parameter(const char* key, double value)
    {
        return std::string(" ") + key + '=' + formatNumber(value);
    }

    // The element's index goes into each device name and keeps it unique whatever the netlist
    // calls the element. The join calls mark linear elements that connect nodes; groundTies later
    // reads the groups they form.
    void element(const Element& e, int index)
    {
        const std::string id = std::to_string(index);
        const std::vector<int>& n = e.nodes;
        switch (e.type)
        {
            case 'R':
                join(n[0], n[1]);
                resistor("r" + id, n[0], n[1], e.value);
                return;
            case 'C':
                join(n[0], n[1]);
                out << "c" << id << ' ' << node(n[0]) << ' ' << node(n[1]) << ' ' << formatNumber(e.value) << '\n';
                return;
            case 'V':
                join(n[0], n[1]);
                // A source written as a data file is an XSPICE device rather than a V element, so
                // it gets no entry among the source currents.
                if (fileSource(e, id))
                    return;
                out << "v" << id << ' ' << node(n[0]) << ' ' << node(n[1]) << ' ' << sourceValue(e) << '\n';
                deck.sourceCurrentVectors[e.name] = "i(v" + id + ")";
                return;
            case 'I':
                // No join here: a current source does not fix the potential between its nodes. The
                // nonlinear devices below join nothing either.
                out << "i" << id << ' ' << node(n[0]) << ' ' << node(n[1]) << ' ' << sourceValue(e) << '\n';
                return;
            case 'E':
                // All four nodes, the sensing pair included, count as tied to ground along with
                // the output.
                for (int k : n)
                    join(k, n[0]);
                join(n[0], 0);
                out << "e" << id << ' ' << node(n[0]) << ' ' << node(n[1]) << ' ' << node(n[2]) << ' ' << node(n[3])
                    << ' ' << formatNumber(e.value) << '\n';
                return;
            case 'X':
                // An ideal op-amp: the output does whatever holds its inputs equal.
                for (int k : n)
                    join(k, n[0]);
                join(n[2], 0);
                // The gain of 1e9 stands in for an infinite one: an output of 1 V needs only 1 nV
                // between the inputs.
                out << "e" << id << ' ' << node(n[2]) << " 0 " << node(n[0]) << ' ' << node(n[1]) << " 1e9\n";
                return;
            case 'P':
            {
                for (int k : n)
                    join(k, n[0]);
                // The taper is the fraction of the track reached at half travel, with a straight
                // line on either side. For a taper of 0.15, a setting of 0.25 gives 2 * 0.25 *
                // 0.15 = 0.075 and 0.75 gives 0.15 + 0.85 * 0.5 = 0.575. A 100k track at 0.075
                // thus splits into 7.5k from wiper to n[2] and 92.5k from n[0] to wiper. The floor
                // of 0.1 ohm keeps either part from vanishing at the ends.
                const double v = std::clamp(controlValue(e.control), 0.0, 1.0);
                const double t = e.taper;
                const double w = t == 0.5 ? v : (v < 0.5 ? 2 * v * t : t + (1 - t) * 2 * (v - 0.5));
                resistor("r" + id + "w", n[1], n[2], std::max(0.1, e.value * w));
                resistor("r" + id + "e", n[0], n[1], std::max(0.1, e.value * (1 - w)));
                return;
            }
            case 'S':
            {
                join(n[0], n[1]);
                // The comparison with inverted acts as an exclusive or: a control at 1 closes a
                // plain switch and opens an inverted one. An open switch is still a resistor, so
                // its nodes are joined either way.
                const bool closed = (controlValue(e.control) >= 0.5) != e.inverted;
                resistor("r" + id, n[0], n[1], closed ? e.onResistance : e.offResistance);
                return;
            }
            case 'D': diode(e, id); return;
            case 'Q': bjt(e, id); return;
            case 'J': jfet(e, id); return;
            case 'B': behavioural(e, id); return;
            default: throw std::runtime_error("cannot translate element " + e.name);
        }
    }

    void diode(const Element& e, const std::string& id)
    {
        const Model& m = modelOf(e);
        if (m.kind != circuit::Diode)
            throw std::runtime_error("D element with a model that is no diode: " + e.name);
        std::string line = "d(" + parameter("is", m.is) + parameter("n", m.n);
        if (m.rs > 0)
            line += parameter("rs", m.rs);
        const std::string name = modelName(e.model, line + ")");
        out << "d" << id << ' ' << node(e.nodes[0]) << ' ' << node(e.nodes[1]) << ' ' << name << '\n';
    }

    void bjt(const Element& e, const std::string& id)
    {
        const Model& m = modelOf(e);
        if (m.kind != circuit::Npn && m.kind != circuit::Pnp)
            throw std::runtime_error("Q element with a model that is no transistor: " + e.name);
        std::string line = std::string(m.kind == circuit::Npn ? "npn(" : "pnp(") + parameter("is", m.is)
                           + parameter("bf", m.bf) + parameter("br", m.br) + parameter("nf", m.nf)
                           + parameter("nr", m.nr) + parameter("ise", m.ise) + parameter("ne", m.ne)
                           + parameter("isc", m.isc) + parameter("nc", m.nc);
        // Only a positive Early voltage has an effect here; ngspice would take a
        // negative one literally.
        if (m.vaf > 0)
            line += parameter("vaf", m.vaf);
        const std::string name = modelName(e.model, line + ")");
        out << "q" << id << ' ' << node(e.nodes[0]) << ' ' << node(e.nodes[1]) << ' ' << node(e.nodes[2]) << ' ' << name
            << '\n';
    }

    void jfet(const Element& e, const std::string& id)
    {
        const Model& m = modelOf(e);
        if (m.kind != circuit::Njf && m.kind != circuit::Pjf)
            throw std::runtime_error("J element with a model that is no JFET: " + e.name);
        const bool nChannel = m.kind == circuit::Njf;
        const int drain = e.nodes[0];
        const int gate = e.nodes[1];
        const int source = e.nodes[2];
        // ngspice's level-1 JFET has no emission coefficient: with N other than 1 its
        // gate junctions are switched off and spelt out as diodes (which brings a
        // second GMIN across each junction, 1e-12 S).
        const bool ownJunctions = m.n == 1;
        const std::string line = std::string(nChannel ? "njf(" : "pjf(") + parameter("vto", m.vto)
                                 + parameter("beta", m.beta) + parameter("lambda", m.lambda)
                                 + parameter("is", ownJunctions ? m.is : 0.0) + ")";
        const std::string name = modelName(e.model, line);
        out << "j" << id << ' ' << node(drain) << ' ' << node(gate) << ' ' << node(source) << ' ' << name << '\n';
        if (!ownJunctions)
        {
            // The suffix gives the junction diode a card of its own; under the plain model name
            // the lookup would return the JFET's card.
            const std::string junction =
                modelName(e.model + "#gate", "d(" + parameter("is", m.is) + parameter("n", m.n) + ")");
            for (const auto& [suffix, other] : {std::pair<const char*, int>{"s", source}, {"d", drain}})
            {
                // The anode is the gate in an n-channel device and the channel side in a p-channel
                // one.
                out << "d" << id << suffix << ' ' << node(nChannel ? gate : other) << ' '
                    << node(nChannel ? other : gate) << ' ' << junction << '\n';
            }
        }
    }

    void behavioural(const Element& e, const std::string& id)
    {
        const Model& m = modelOf(e);
        const std::vector<int>& n = e.nodes;
        const auto voltage = [](int a, int b) { return "V(" + node(a) + "," + node(b) + ")"; };
        const auto number = [](double value) { return "(" + formatNumber(value) + ")"; };
        switch (m.kind)
        {
            // Nodes 0 and 1 are the bias junction, 2 and 3 the inputs, 4 the output.
            case circuit::Ota:
            {
                // With rs the bias junction sits behind a series resistor, as assembly builds it.
                std::string biasPlus = node(n[0]);
                if (m.rs > 0)
                {
                    biasPlus = extraNode();
                    out << "r" << id << "rs " << node(n[0]) << ' ' << biasPlus << ' ' << formatNumber(m.rs) << '\n';
                }
                const std::string bias =
                    "kjunction(V(" + biasPlus + "," + node(n[1]) + ")," + number(m.is) + "," + number(vt) + ")";
                out << "b" << id << "b " << biasPlus << ' ' << node(n[1]) << " I={" << bias << "}\n";
                // The output current is gm times the bias current times a tanh of the input
                // difference; about 52 mV of difference gives 76 percent of the limit. The minus
                // sign makes a positive difference push current into the output node, and max
                // stops a reverse-biased junction from turning the output round.
                out << "b" << id << "o " << node(n[4]) << " 0 I={-" << number(m.gm) << "*max(0," << bias << ")*tanh("
                    << voltage(n[2], n[3]) << "/0.051728372)}\n";
                return;
            }
            case circuit::Comparator:
                // Sinks current from n[2] to n[3] while n[0] is above n[1], with a smooth
                // switch-over of width vg. Inputs above vcm are both held near vcm, so their
                // difference fades and the offset vos decides. The current levels off at isink
                // once the output voltage is well above vsat.
                out << "b" << id << ' ' << node(n[2]) << ' ' << node(n[3]) << " I={" << number(m.isink)
                    << "*ksigma((ksoftceil(V(" << node(n[0]) << ")," << number(m.vcm) << ")-ksoftceil(V(" << node(n[1])
                    << ")," << number(m.vcm) << ")+" << number(m.vos) << ")/" << number(m.vg) << ")*kcmpout("
                    << voltage(n[2], n[3]) << "/" << number(m.vsat) << ")}\n";
                return;
            case circuit::OutputLimiter:
            {
                const std::string h = "(" + number(m.gm) + "*V(" + node(n[0]) + "))";
                // Loads the input node once the wanted output h exceeds vsat by more than about
                // 2.5 V, at 10 microamperes per volt beyond that. With vsat 13 and h 20 the excess
                // is 4.5 V, so 45 microamperes flow.
                out << "b" << id << "c " << node(n[0]) << " 0 I={(" << h << " > 0 ? 1e-5 : -1e-5)*kclamp(abs(" << h
                    << ")," << number(m.vsat) << ")}\n";
                // A current of V minus target, in amperes per volt, behaves like a source at the
                // target voltage behind 1 ohm. The target equals h up to vsat - 1.5 and then bends
                // towards vsat: with vsat 13 it follows h to 11.5 and never passes 13.
                out << "b" << id << "o " << node(n[1]) << " 0 I={V(" << node(n[1]) << ")-ktarget(" << h << ","
                    << number(m.vsat - 1.5) << ")}\n";
                return;
            }
            case circuit::SlewLimiter:
                // A conductance of gm for small voltages whose current cannot exceed is in either
                // direction; into a capacitor, that bounds the rate of change.
                out << "b" << id << ' ' << node(n[0]) << ' ' << node(n[1]) << " I={" << number(m.is) << "*tanh("
                    << number(m.gm) << "*" << voltage(n[0], n[1]) << "/" << number(m.is) << ")}\n";
                return;
            default:
                throw std::runtime_error("B element with a model that is no OTA, comparator or op-amp stage: "
                                         + e.name);
        }
    }

    // Every node group that no linear element ties to ground gets 10 pF to ground
    // at its lowest-numbered node, as circuit assembly does.
    void groundTies()
    {
        std::vector<bool> tied(nodeCount, false);
        for (int l = 1; l < nodeCount; ++l)
        {
            const int root = find(l);
            // Nodes are visited in ascending order, so the first one met in a group is its lowest.
            // If nodes 3 and 5 form a floating group, only cf3 is written.
            if (root != find(0) && !tied[root])
            {
                tied[root] = true;
                out << "cf" << l << ' ' << node(l) << " 0 1e-11\n";
            }
        }
    }

    const Netlist& netlist;
    const Stimulus& stimulus;
    const Analysis& analysis;
    int nodeCount = 0;
    int extraNodes = 0;
    std::vector<int> parent;
    std::map<std::string, std::string> modelNames;
    std::vector<std::string> modelLines;
    std::ostringstream out;
    Deck deck;
};

} // namespace

std::string formatNumber(double value)
{
    // Without a format, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale, so no precision is lost on the way into the deck. That text fits well
    // within 64 characters.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

Deck translateNetlist(const Netlist& netlist, const Stimulus& stimulus, const Analysis& analysis)
{
    // A fresh Translator for each call keeps decks independent. An unknown name, an unsupported
    // element or a model of the wrong kind ends in a std::runtime_error, and no partial deck is
    // returned.
    return Translator(netlist, stimulus, analysis).run();
}

} // namespace testkit
