#include "tests/support/NgspiceDeck.h"
#include "tests/support/NgspiceRun.h"
#include "tests/ngspice/ReferenceCircuits.h"

#include "engine/solver/DeviceEquations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

using namespace vo808;
using namespace testkit;

namespace {

circuit::Netlist referenceNetlist(const std::string& file)
{
    return readNetlistFile(referenceNetlistPath(file));
}

} // namespace

TEST(NgspiceHarness, WaveformsAndNumbers)
{
    const Waveform w = {{0.0, 1.0}, {1.0, 3.0}, {2.0, -1.0}};
    EXPECT_EQ(waveformValue(w, -1.0), 1.0);
    EXPECT_EQ(waveformValue(w, 0.5), 2.0);
    EXPECT_EQ(waveformValue(w, 1.5), 1.0);
    EXPECT_EQ(waveformValue(w, 9.0), -1.0);
    EXPECT_EQ(waveformValue({}, 1.0), 0.0);
    for (const double value : {0.1, -2.5e-14, 1e9, 5.54062238439351e34, 1.0 / 3.0})
        EXPECT_EQ(std::stod(formatNumber(value)), value) << formatNumber(value);

    const RawResults raw = parseRawFile("Title: t\nPlotname: Transient Analysis\nFlags: real\nNo. Variables: 2\n"
                                        "No. Points: 2\nVariables:\n\t0\ttime\ttime\n\t1\tv(n1)\tvoltage\nValues:\n"
                                        " 0\t0.000000000000000e+00\n\t1.5e+00\n\n 1\t1.0e-05\n\t-2.5e-01\n");
    EXPECT_EQ(raw.column("time"), (std::vector<double>{0.0, 1e-5}));
    EXPECT_EQ(raw.column("v(n1)"), (std::vector<double>{1.5, -0.25}));
    EXPECT_THROW(raw.column("v(n2)"), std::runtime_error);
    EXPECT_THROW(parseRawFile("No. Variables: 1\nNo. Points: 2\nVariables:\n\t0\ttime\ttime\nValues:\n 0\t1\n"),
                 std::runtime_error);
}

TEST(NgspiceHarness, TranslationRejectsUnknownNamesAndMismatchedModels)
{
    const circuit::Netlist netlist = referenceNetlist("diode_clipper.cir");
    Analysis analysis;
    analysis.rawPath = "/dev/null";
    EXPECT_THROW(translateNetlist(netlist, constantStimulus("nosuch", 1.0), analysis), std::runtime_error);
    Stimulus control;
    control.controls["nosuch"] = 1.0;
    EXPECT_THROW(translateNetlist(netlist, control, analysis), std::runtime_error);

    const circuit::Netlist mismatched =
        circuit::parseNetlist(".model qx NPN(IS=1e-14)\nV1 a 0 1\nD1 a 0 qx\n.output out a\n", {});
    EXPECT_THROW(translateNetlist(mismatched, {}, analysis), std::runtime_error);
}

// A node group joined to the rest only through devices and current sources gets
// the 10 pF ground tie that circuit assembly gives it, once per group.
TEST(NgspiceHarness, FloatingGroupsGetOneGroundTie)
{
    const circuit::Netlist netlist = circuit::parseNetlist(
        ".model dx D(IS=1e-14)\nV1 a 0 1\nD1 a f dx\nI1 0 f 1u\nR1 f g 1k\nR2 g h 1k\nD2 h 0 dx\n.output out g\n", {});
    Analysis analysis;
    analysis.rawPath = "/dev/null";
    const std::string text = translateNetlist(netlist, {}, analysis).text;
    std::size_t ties = 0;
    for (std::size_t at = text.find("\ncf"); at != std::string::npos; at = text.find("\ncf", at + 1))
        ++ties;
    EXPECT_EQ(ties, 1u);
    EXPECT_NE(text.find("cf" + std::to_string(netlist.findNode("f")) + " n" + std::to_string(netlist.findNode("f"))
                        + " 0 1e-11"),
              std::string::npos)
        << text;
}

TEST(NgspiceHarness, EveryReferenceDeckRunsInNgspice)
{
    SKIP_WITHOUT_NGSPICE();
    for (const DcCase& c : dcReferenceCases())
    {
        const circuit::Netlist netlist = referenceNetlist(c.file);
        for (const double value : c.inputValues)
        {
            const OperatingPoint op = ngspiceOperatingPoint(netlist, constantStimulus(c.input, value));
            EXPECT_EQ(op.nodeVoltages.size(), netlist.nodes.size()) << c.file;
            for (const auto& [name, voltage] : op.nodeVoltages)
                EXPECT_TRUE(std::isfinite(voltage) && std::fabs(voltage) < 100) << c.file << " " << name;
        }
    }
    for (const TransientCase& c : transientReferenceCases())
    {
        const Transient run = ngspiceTransient(referenceNetlistPath(c.file), waveformStimulus(c.input, c.waveform),
                                               c.sampleRate, c.seconds);
        const std::size_t samples = static_cast<std::size_t>(std::lround(c.seconds * c.sampleRate)) + 1;
        ASSERT_EQ(run.time.size(), samples) << c.file;
        EXPECT_NEAR(run.time[samples - 1], c.seconds, 1e-12) << c.file;
        EXPECT_NEAR(run.time[1], 1 / c.sampleRate, 1e-15) << c.file;
        for (const std::vector<double>& column : run.outputs)
            for (const double value : column)
                ASSERT_TRUE(std::isfinite(value) && std::fabs(value) < 100) << c.file;
    }
}

// Every node of the linear network follows from Ohm's law; the 1e9 ohm leak of
// every node moves none of them by more than a few parts in a million.
TEST(NgspiceHarness, LinearNetworkMatchesHandValues)
{
    SKIP_WITHOUT_NGSPICE();
    const circuit::Netlist netlist = referenceNetlist("linear_network.cir");
    const auto expectNear = [](double actual, double expected, const std::string& what) {
        EXPECT_NEAR(actual, expected, 1e-5 * std::fabs(expected) + 1e-8) << what;
    };
    for (const double in : {1.5, -2.0})
    {
        const OperatingPoint op = ngspiceOperatingPoint(netlist, constantStimulus("in", in));
        expectNear(op.nodeVoltages.at("w"), 2.5, "wiper at control 0.5, taper 0.25");
        expectNear(op.nodeVoltages.at("e"), 5.0, "controlled source of gain 2");
        expectNear(op.nodeVoltages.at("s"), 5.0, "closed switch of 1k into 1k");
        expectNear(op.nodeVoltages.at("i"), 2.0, "1 mA into 2k");
        expectNear(op.outputs.at("out"), -4.7 * in, "ideal inverting amplifier");
        expectNear(op.nodeVoltages.at("m"), 0.0, "virtual ground");
        expectNear(op.sourceCurrents.at("vref"), -(10.0 / 10e3 + 10.0 / 2e3), "supply current");
    }
    Stimulus turned = constantStimulus("in", 0.0);
    turned.controls["LEVEL"] = 0.75;
    turned.controls["sw"] = 0.2;
    const OperatingPoint op = ngspiceOperatingPoint(netlist, turned);
    expectNear(op.outputs.at("wiper"), 6.25, "wiper at control 0.75, taper 0.25");
    expectNear(op.nodeVoltages.at("s"), 10.0 * 1e3 / (1e6 + 1e3), "open switch of 1meg into 1k");
}

// The clipper solved by a scalar Newton on the junction voltage of the forward
// diode, with this system's diode law: ngspice must agree to well within the
// solver comparison's 1 mV.
TEST(NgspiceHarness, DiodeClipperMatchesScalarNewtonOnTheDiodeLaw)
{
    SKIP_WITHOUT_NGSPICE();
    const circuit::Netlist netlist = referenceNetlist("diode_clipper.cir");
    const circuit::Model& model = netlist.models.at("1n4148");
    const circuit::DiodeParameters diode = circuit::makeDiodeParameters(model);
    const double r = 1e3;
    const double rs = model.rs;
    const auto law = [&](double v, double& g) {
        double i = 0;
        circuit::evalDiode(diode, &v, &i, &g);
        return i;
    };

    for (const double in : {-5.0, -0.4, 0.3, 0.6, 5.0})
    {
        // Work in the orientation of the diode that conducts; the other one sees
        // the output voltage reversed (its own series drop is below a nanovolt).
        const double s = in >= 0 ? 1.0 : -1.0;
        const double drive = s * in;
        double vd = 0.3;
        double out = 0;
        for (int iteration = 0; iteration < 100; ++iteration)
        {
            double g1 = 0;
            double g2 = 0;
            const double i1 = law(vd, g1);
            out = vd + rs * i1;
            const double i2 = law(-out, g2);
            const double residual = (drive - out) / r + i2 - i1;
            const double dOut = 1 + rs * g1;
            const double slope = -dOut / r - g2 * dOut - g1;
            const double step = -residual / slope;
            vd += std::clamp(step, -0.1, 0.1);
            if (std::fabs(step) < 1e-15)
                break;
        }
        const OperatingPoint op = ngspiceOperatingPoint(netlist, constantStimulus("in", in));
        EXPECT_NEAR(op.outputs.at("out"), s * out, 1e-6) << "input " << in;
    }
}

// The device laws against ngspice, one device at a time with every terminal
// held by a voltage source: ngspice's own diode, Gummel-Poon and JFET models
// for D, Q and J, and the B sources of the translation for the system's own
// devices. Port currents come from the holding sources' currents, less the
// 1e-9 S leak of the node.
namespace {

struct Probe
{
    std::string model;                // key of the device's model in the netlist
    std::vector<double> ports;        // port voltages
    std::vector<std::string> sources; // per port: the V element that holds the port's node ("" for none)
    std::vector<double> sign;         // per port: +1 where the device pushes the port current into that node
    std::vector<double> nodeVoltage;  // per port: the voltage of that node
};

} // namespace

TEST(NgspiceHarness, DeviceLawsMatchNgspiceAndTheTranslation)
{
    SKIP_WITHOUT_NGSPICE();
    std::ostringstream text;
    text << ".model dx D(IS=2.52n N=1.752)\n"
            ".model qn NPN(IS=1.8e-14 BF=300 BR=5 NF=1.02 NR=1.1 VAF=80 ISE=5e-14 NE=1.5 ISC=1e-13 NC=2)\n"
            ".model qp PNP(IS=2e-14 BF=250 BR=3 VAF=60 ISE=1e-14 NE=1.8)\n"
            ".model jn NJF(VTO=-1.2 BETA=1.3m LAMBDA=0.01 IS=1e-14)\n"
            ".model jp PJF(VTO=-1.0 BETA=0.8m LAMBDA=0.02 IS=1e-14 N=1.3)\n";
    std::vector<Probe> probes;
    int count = 0;
    const auto name = [&](const char* what) { return std::string(what) + std::to_string(count); };
    const auto source = [&](const char* what, const std::string& node, double volts) {
        text << name(what) << ' ' << node << " 0 " << formatNumber(volts) << '\n';
    };

    // Diode: anode held, cathode at ground.
    for (const double v : {-3.0, -0.1, 0.3, 0.55, 0.7})
    {
        ++count;
        source("VA", name("a"), v);
        text << name("D") << ' ' << name("a") << " 0 dx\n";
        probes.push_back({"dx", {v}, {name("va")}, {-1}, {v}});
    }
    // Transistors: base at 5 V, emitter and collector held at the port voltages.
    const std::vector<std::pair<double, double>> bjtPoints = {
        {0.62, -4.0}, {0.7, 0.6}, {-3.0, 0.65}, {0.2, -1.0}, {0.66, -0.2}};
    for (const auto& [vbe, vbc] : bjtPoints)
        for (const double s : {1.0, -1.0})
        {
            ++count;
            const double ve = 5.0 - s * vbe;
            const double vc = 5.0 - s * vbc;
            source("VB", name("b"), 5.0);
            source("VE", name("e"), ve);
            source("VC", name("c"), vc);
            text << name("Q") << ' ' << name("c") << ' ' << name("b") << ' ' << name("e")
                 << (s > 0 ? " qn\n" : " qp\n");
            probes.push_back({s > 0 ? "qn" : "qp", {s * vbe, s * vbc}, {name("ve"), name("vc")}, {1, 1}, {ve, vc}});
        }
    // JFETs: gate at 2 V, source and drain held.
    const std::vector<std::pair<double, double>> jfetPoints = {{-0.5, -0.8}, {-0.4, -6.0}, {-6.0, -0.3},
                                                               {-2.0, -5.0}, {0.5, 0.45},  {-0.3, 0.1}};
    for (const auto& [vgs, vgd] : jfetPoints)
        for (const double s : {1.0, -1.0})
        {
            ++count;
            const double vs = 2.0 - s * vgs;
            const double vd = 2.0 - s * vgd;
            source("VG", name("g"), 2.0);
            source("VS", name("s"), vs);
            source("VD", name("d"), vd);
            text << name("J") << ' ' << name("d") << ' ' << name("g") << ' ' << name("s")
                 << (s > 0 ? " jn\n" : " jp\n");
            probes.push_back({s > 0 ? "jn" : "jp", {s * vgs, s * vgd}, {name("vs"), name("vd")}, {1, 1}, {vs, vd}});
        }
    // OTA: bias+, in+ and the output held; bias- and in- at ground.
    for (const auto& [vb, vin, vout] : {std::tuple{0.6, 0.02, 1.0}, {0.65, -0.2, -2.0}, {-0.5, 0.1, 0.5}})
    {
        ++count;
        source("VB", name("b"), vb);
        source("VI", name("i"), vin);
        source("VO", name("o"), vout);
        text << name("B") << ' ' << name("b") << " 0 " << name("i") << " 0 " << name("o") << " ota gm=2.5\n";
        probes.push_back({"#" + name("b"), {vb, vin, vout}, {name("vb"), "", name("vo")}, {-1, 0, -1}, {vb, 0, vout}});
    }
    // Comparator: both inputs, the output and its reference held.
    for (const auto& [vp, vm, vo] :
         {std::tuple{1.0005, 1.0, 0.3}, {0.998, 1.0, -0.2}, {4.2, 4.0, 0.4}, {6.0, 5.5, 0.2}, {2.0, 1.0, 0.1}})
    {
        ++count;
        const double ref = 0.5;
        source("VP", name("p"), vp);
        source("VM", name("m"), vm);
        source("VO", name("o"), vo + ref);
        source("VR", name("r"), ref);
        text << name("B") << ' ' << name("p") << ' ' << name("m") << ' ' << name("o") << ' ' << name("r")
             << " comparator vg=2m vos=-1m vcm=4.5\n";
        probes.push_back({"#" + name("b"), {vp, vm, vo}, {"", "", name("vo")}, {0, 0, -1}, {0, 0, vo + ref}});
    }
    // The op-amp stages exist only inside the op-amp expansion: their records are
    // added to the parsed netlist.
    const std::vector<std::pair<double, double>> limiterPoints = {
        {5e-5, 1.0}, {1.25e-4, 3.0}, {-1.4e-4, -2.0}, {1.7e-4, 0.0}, {-3e-4, 1.0}};
    const std::vector<double> slewPoints = {0.0, 0.02, -0.05, 0.3};
    for (std::size_t k = 0; k < limiterPoints.size(); ++k)
    {
        ++count;
        source("VL", name("l"), limiterPoints[k].first);
        source("VO", name("o"), limiterPoints[k].second);
    }
    for (std::size_t k = 0; k < slewPoints.size(); ++k)
    {
        ++count;
        source("VA", name("a"), slewPoints[k] + 1.0);
        source("VB", name("b"), 1.0);
    }
    circuit::Netlist netlist = circuit::parseNetlist(text.str(), {});

    circuit::Model limiter;
    limiter.kind = circuit::OutputLimiter;
    limiter.gm = 1e5;
    limiter.vsat = 13.5;
    circuit::Model slew;
    slew.kind = circuit::SlewLimiter;
    slew.gm = 1e-3;
    slew.is = 5.3e-5;
    const auto addStage = [&](const circuit::Model& model, const std::string& element, const std::string& plus,
                              const std::string& minus) {
        circuit::Element e;
        e.type = 'B';
        e.name = element;
        e.nodes = {netlist.findNode(plus), netlist.findNode(minus)};
        e.model = "#" + element;
        netlist.models[e.model] = model;
        netlist.elements.push_back(e);
        return e.model;
    };
    count -= static_cast<int>(limiterPoints.size() + slewPoints.size());
    for (const auto& [vl, vo] : limiterPoints)
    {
        ++count;
        const std::string model = addStage(limiter, name("bl"), name("l"), name("o"));
        probes.push_back({model, {vl, vo}, {name("vl"), name("vo")}, {-1, -1}, {vl, vo}});
    }
    for (const double v : slewPoints)
    {
        ++count;
        const std::string model = addStage(slew, name("bs"), name("a"), name("b"));
        probes.push_back({model, {v}, {name("va")}, {-1}, {v + 1.0}});
    }

    const OperatingPoint op = ngspiceOperatingPoint(netlist);
    for (const Probe& probe : probes)
    {
        const circuit::Model& model = netlist.models.at(probe.model);
        const int ports = static_cast<int>(probe.ports.size());
        std::vector<double> current(ports);
        std::vector<double> jacobian(ports * ports);
        if (model.kind == circuit::Diode)
            circuit::evalDiode(circuit::makeDiodeParameters(model), probe.ports.data(), current.data(),
                               jacobian.data());
        else if (model.kind == circuit::Npn || model.kind == circuit::Pnp)
            circuit::evalBjt(circuit::makeBjtParameters(model), probe.ports.data(), current.data(), jacobian.data(),
                             ports);
        else
            circuit::evalModelDevice(model, circuit::devicePolarity(model.kind), 1.0, probe.ports.data(),
                                     current.data(), jacobian.data(), ports);

        // ngspice's built-in models differ from these laws by about GMIN * v: they
        // put GMIN beside the leakage diodes rather than the transported ones, and
        // the p-channel JFET here carries GMIN twice (ngspice's own and the
        // spelt-out gate diodes'). Their reverse junctions follow a cubic, not the
        // exponential, which differs by IS * 1e-5 or less. The B sources spell out
        // the same formulas, so they agree to rounding.
        const bool builtIn = model.kind <= circuit::Pjf;
        double portVoltageSum = 0;
        for (const double v : probe.ports)
            portVoltageSum += std::fabs(v);
        for (int k = 0; k < ports; ++k)
        {
            if (probe.sources[k].empty())
                continue;
            const double measured =
                probe.sign[k] * (op.sourceCurrents.at(probe.sources[k]) + 1e-9 * probe.nodeVoltage[k]);
            const double tolerance = builtIn ? 1e-6 * std::fabs(current[k]) + 3e-12 * (1 + portVoltageSum)
                                             : 1e-9 * std::fabs(current[k]) + 1e-15;
            EXPECT_NEAR(measured, current[k], tolerance)
                << probe.model << " port " << k << " at v[0] = " << probe.ports[0]
                << (ports > 1 ? ", v[1] = " + std::to_string(probe.ports[1]) : std::string());
        }
    }
}
