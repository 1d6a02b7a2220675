#pragma once

// One solvable circuit, in parts: what the netlist fixes (topology: the counts,
// the devices, the ports), what the user sets (settings), the dense nodal matrices
// stamped at those settings, what each step size fixes (the eight discretisations),
// what changes every step (state, linear mode, counters) and the solver's scratch
// space.
//
// Loading (Circuit::load) sizes everything a step needs, so stepping allocates
// nothing. Settings change through setters that mark the circuit dirty on a real
// change; the next step stamps the matrices again (Circuit::stamp) and rebuilds the
// discretisations. A circuit is used by one thread at a time and takes no lock.
//
// Unknowns: node k (k >= 1) is unknown k - 1; then one branch current per E, V and X
// element, in element order. Inputs: the fixed-value V and I elements in element
// order, then the netlist's declared inputs. States: the capacitors in element order.
// Ports: the devices in element order, each device's ports consecutive.

#include "engine/circuit/Discretisation.h"
#include "engine/circuit/Netlist.h"
#include "engine/circuit/SolverOptions.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vo808::circuit {

// The thermal voltage kT/q used by loading and by the device equations, in volts.
constexpr double thermalVoltage = 0.025864186;

// Capacitors smaller than this are left out of the sleep tests of circuits and voices.
constexpr double sleepTestFarads = 1e-7;
// A sleepy part also follows its capacitors down to this size for a settling drift
// (see QuietRun.h): a small capacitor into megohms keeps its state for 0.1 s.
constexpr double settlingTestFarads = 1e-8;

// Newton's convergence tolerance for the whole process: the switch record's
// (VO808_TOL when it is set to a positive finite number, else 1e-5).
double newtonTolerance();

// The solver's switches of the process's switch record, which a circuit takes when
// it is made.
const SolverOptions& processSolverOptions();

// How the solver limits a Newton update at one port; follows from the port's portVt.
enum LimitKind : std::uint8_t
{
    Free = 0,     // portVt 0: not limited
    KeepSign = 1, // portVt -1: a positive voltage may not step below zero
    Clamp = 2,    // portVt -2: clamped, scaled by portLimit
    Junction = 3, // portVt > 0: the pn-junction rule with portVt, portLimit, portPolarity
};

// One nonlinear device (a B, D, J or Q element).
struct Device
{
    const Model* model = nullptr; // a model of the circuit's own netlist copy
    std::int32_t firstPort = 0;
    std::int32_t portCount = 0;
    double polarity = 1; // -1 for Pnp and Pjf
    double invNfVt = 0;  // 1 / (nf Vt); 1 / (n Vt) for a diode
    double invNrVt = 0;
    double invNeVt = 0;
    double invNcVt = 0;
    double invVaf = 0; // 0 without an Early voltage
    double invBf = 0;
    double invBr = 0;
};

// A bipolar transistor: port firstPort is base-emitter, the next base-collector.
// Its junctions are evaluated together with all others of the circuit
// (JunctionColumns): junction is its forward junction, the reverse one follows;
// leakE and leakC are its leakage junctions, or the columns' zero entry without.
struct BjtDevice
{
    std::int32_t firstPort = 0;
    std::int32_t junction = 0;
    std::int32_t leakE = 0;
    std::int32_t leakC = 0;
    double polarity = 1;
    double is = 0;
    double invNfVt = 0;
    double invNrVt = 0;
    double invNeVt = 0;
    double invNcVt = 0;
    double ise = 0;
    double isc = 0;
    double invVaf = 0;
    double invBf = 0;
    double invBr = 0;
};

struct DiodeDevice
{
    std::int32_t port = 0;
    std::int32_t junction = 0;
    double is = 0;
    double invNVt = 0;
};

// An op-amp's output stage (OutputLimiter) or slew limit (SlewLimiter) with its
// model's constants: the bulk of the devices besides transistors and diodes, kept
// in flat lists of their own like those.
struct OutputLimiterDevice
{
    std::int32_t firstPort = 0;
    double gm = 0;
    double vsat = 0;
};

struct SlewLimiterDevice
{
    std::int32_t port = 0;
    double gm = 0;
    double is = 0;
};

// Every pn junction of a circuit's transistors and diodes, column by column in
// groups of four lanes, so that vector lanes load each quantity of a group as one
// contiguous row (WideDevices.h). Junction 4 g + k is lane k of group g; padding
// lanes at the end have a saturation current of 0 on port 0. Each junction gives
// its current is (e^x - 1) and its conductance is e^x / (N vt) at x = polarity
// v[port] / (N vt), into the solver's JunctionValues.
struct JunctionColumns
{
    static constexpr int lanes = 4;
    static constexpr int rowCount = 3; // polarity, 1 / (N vt), saturation current
    std::int32_t count = 0;
    std::int32_t groups = 0;
    std::vector<std::int32_t> ports; // lanes per group
    std::vector<double> rows;        // rowCount * lanes per group
};

// Numbers the junctions of bjts and diodes (their junction, leakE and leakC
// members) and lays them out column by column.
JunctionColumns layOutJunctions(std::vector<BjtDevice>& bjts, std::vector<DiodeDevice>& diodes);

// The junctions' currents and conductances at the port voltages last evaluated,
// junction k at entry k: working storage of the solver, which the device
// evaluation writes. The entry after the last group stays 0 for the leakage
// junctions a transistor's model leaves out.
struct JunctionValues
{
    std::vector<double> currents; // groups * lanes + 1
    std::vector<double> conductances;

    // Sizes both for columns, every entry 0.
    void sizeFor(const JunctionColumns& columns);
};

// A snapshot of a circuit's solution.
struct CircuitState
{
    std::vector<double> capacitorVoltages;
    std::vector<double> capacitorCurrents;
    std::vector<double> portVoltages;
    std::vector<double> inputs;
};

// The solver's linear mode: the devices frozen at an operating point, the whole
// circuit one affine map per sample. The solver owns the contents; the circuit
// creates it, resets it on loading and leaves it through Circuit::leaveLinearMode.
struct LinearMode
{
    // The linearised responses kept in `system`: the port voltages, port currents,
    // new histories and outputs of the linearised circuit, each as a function of the
    // history, of the declared inputs, and its constant part.
    enum Response : int
    {
        PortFromState,
        PortFromInput,
        PortConstant,
        CurrentFromState,
        CurrentFromInput,
        CurrentConstant,
        StateFromState,
        StateFromInput,
        StateConstant,
        OutputFromState,
        OutputFromInput,
        OutputConstant,
        ResponseCount,
    };

    // The sizes of a circuit's linearisation: P ports, S states, V declared inputs,
    // Y outputs and the ring's row stride.
    struct Shape
    {
        std::size_t ports = 0;
        std::size_t states = 0;
        std::size_t inputs = 0;
        std::size_t outputs = 0;
        std::size_t stride = 0;
    };

    // Calls f(vector, size) for every vector of the record with its size for shape:
    // loading reserves with it and entering linear mode sizes with it, so that the
    // two never disagree and entering never allocates.
    template <typename F>
    void forEachBuffer(const Shape& shape, F&& f)
    {
        const std::size_t P = shape.ports, S = shape.states, V = shape.inputs, Y = shape.outputs;
        const std::size_t blockSizes[ResponseCount] = {P * S, P * V, P, P * S, P * V, P,
                                                       S * S, S * V, S, Y * S, Y * V, Y};
        for (int r = 0; r < ResponseCount; ++r)
            f(system[static_cast<std::size_t>(r)], blockSizes[r]);
        f(stepMatrix.data, shape.stride * (S + V));
        f(stepOffset, shape.stride);
        for (std::vector<double>* vector : {&windowLow, &windowHigh, &operatingPoint, &operatingCurrents, &ports, &rhs,
                                            &solution, &work[0], &work[1], &work[2]})
            f(*vector, P);
        f(operatingJacobian, P * P);
        f(matrix, P * P);
        f(pivots, P);
    }

    bool active = false;
    std::int32_t retryCountdown = 0; // successful steps until linear mode is tried again
    std::int32_t backoff = 8;        // the next retryCountdown when linear mode is left
    std::int32_t steps = 0;          // steps since linear mode was entered
    std::array<std::vector<double>, ResponseCount> system;
    ColumnMatrix stepMatrix;               // the step product, laid out like a ring record
    std::vector<double> stepOffset;        // its constant part
    std::vector<double> windowLow;         // P: lowest port voltage the linearisation holds for
    std::vector<double> windowHigh;        // P: highest
    std::vector<double> operatingPoint;    // P: port voltages of the linearisation
    std::vector<double> operatingCurrents; // P: port currents there
    std::vector<double> operatingJacobian; // P x P, row-major
    std::vector<double> ports;             // P: port voltages of the latest linear step
    std::vector<double> matrix;            // the factorised linear system
    std::vector<double> rhs;
    std::vector<double> solution;
    std::array<std::vector<double>, 3> work;
    std::vector<int> pivots;
};

// What the netlist fixes, set by loading: the netlist itself, the counts of
// unknowns, states, ports, inputs and outputs, the capacitors, the devices in the
// solver's lists and the ports with their limiting constants.
struct CircuitTopology
{
    Netlist netlist; // with the series resistors, their nodes and the ground ties loading adds
    std::string name;

    std::int32_t unknownCount = 0;
    std::int32_t capacitorCount = 0;
    std::int32_t portCount = 0;
    std::int32_t inputCount = 0;
    std::int32_t outputCount = 0;
    std::int32_t fixedSourceCount = 0;

    std::vector<std::int32_t> capacitorElements;
    std::vector<double> capacitances;
    // The sleep tests' capacitors (capacitances at least sleepTestFarads), in order:
    // the tests read these alone.
    std::vector<std::int32_t> sleepTestedCapacitors;
    // The capacitors of at least settlingTestFarads, in order: a sleepy part's tests.
    std::vector<std::int32_t> settlingTestedCapacitors;
    std::vector<Device> devices;
    std::vector<BjtDevice> bjts;
    std::vector<DiodeDevice> diodes;
    JunctionColumns junctions; // of bjts and diodes
    std::vector<OutputLimiterDevice> outputLimiters;
    std::vector<SlewLimiterDevice> slewLimiters;
    std::vector<std::int32_t> otherDevices;

    std::vector<std::int32_t> portPlus;
    std::vector<std::int32_t> portMinus;
    std::vector<double> portVt;
    std::vector<double> portLimit;
    std::vector<double> portPolarity;
    std::vector<double> portScale;
    std::array<std::vector<std::int32_t>, 4> portsByLimitKind;
    std::vector<std::uint8_t> portLimitKinds;

    // The device blocks of the Newton matrix, per port (read by the port Jacobian's
    // factorisation): the first port of the port's device, the device's port count
    // (0 for a port of no device) and whether it is a slew stage.
    std::vector<std::int32_t> portBlockFirst;
    std::vector<std::uint8_t> portBlockSize;
    std::vector<std::uint8_t> portBlockSlew;
};

// What the user sets: a change marks the circuit dirty, and the next step stamps
// the matrices again.
struct CircuitSettings
{
    double sampleRate = 96000;
    bool poleTrapezoidal = false; // rule of the "_pole" capacitors: false = backward Euler
    std::vector<double> controlValues;
    std::vector<std::uint8_t> capacitorBackwardEuler; // per capacitor, by its rule
    bool dirty = true;                                // the matrices must be stamped before the next step
};

// The dense nodal matrices, stamped at the present settings; a is the unknown count.
struct NodalMatrices
{
    std::vector<double> conductance;        // a x a
    std::vector<double> capacitorIncidence; // a x S
    std::vector<double> inputIncidence;     // a x I
    std::vector<double> portIncidence;      // a x P
};

// What changes every step: the solution, the history ring, the state of the step
// control and of the adaptive predictor.
struct SolverState
{
    std::vector<double> capacitorVoltages;
    std::vector<double> capacitorCurrents;
    std::vector<double> portVoltages;
    std::vector<double> portCurrents;
    std::vector<double> inputs;
    std::vector<double> previousInputs;
    std::vector<double> outputs;

    // Three history records: S histories, Y outputs, a spare when S + Y is odd, then
    // P port voltages and a spare when P is odd.
    std::vector<double> ring;
    std::int32_t ringStride = 0;
    std::int32_t ringPortOffset = 0;
    std::int32_t ringCurrent = 0;
    std::int32_t ringNext = 1;
    std::int32_t ringPrevious = 2;
    bool ringValid = false;
    bool capacitorStateStale = false;

    // Turns the ring by one record after a main step: the record just written
    // becomes the current one, the current one the previous one, and the previous
    // one is free for the next step to write.
    void turnRing() noexcept
    {
        const std::int32_t free = ringPrevious;
        ringPrevious = ringCurrent;
        ringCurrent = ringNext;
        ringNext = free;
    }

    bool edgeSet = false; // the present substep uses the edge set of records
    std::int32_t edgeSubsteps = 0;
    bool inputJump = false;
    std::int32_t substepCountdown = 0;
    bool devicesFresh = false;

    bool predictorReady = false;
    bool usePredictor = false;
    bool predictorTrial = false;
    std::int32_t predictorSteps = 0;
    std::int32_t predictorIterations = 0;
    double predictorBaseline = 1e9;
    std::vector<double> previousPortVoltages; // P: the port voltages before the last main step

    double tolerance = newtonTolerance();
    double softening = 1;

    // Set when a sample failed in a way the circuit cannot step on from: a matrix the
    // step needed could not be built (a singular circuit; the outputs are then left
    // as they were), or a sample that did not converge left the state no longer
    // finite. Either way the sample is counted in failedSteps. Stays set until the
    // voice engine reports it, silences the circuit and clears it.
    bool stepFault = false;
};

// What the solver counts, for the diagnostics and the tests.
struct SolverCounters
{
    std::uint32_t stepCount = 0;
    std::uint32_t newtonIterations = 0;
    std::uint32_t substepSamples = 0;
    std::uint32_t failedSteps = 0;
    std::uint32_t jacobianFactorisations = 0;
    std::uint32_t linearSteps = 0;
    std::uint32_t linearEntries = 0;
    std::uint32_t rescuedSteps = 0;
    std::uint32_t nyquistCount = 0;
    double maxWorstResidual = 0;
};

// The solver's working storage, sized by loading so that stepping, and a re-stamp
// on the audio thread, allocate nothing.
struct SolverScratch
{
    std::vector<double> stepOperand;
    std::vector<double> residual;
    std::vector<double> portPrediction;
    std::vector<double> newtonStep;
    std::vector<double> jacobian;
    std::vector<double> savedPortVoltages;
    std::vector<double> savedPortCurrents;
    std::vector<double> quarterStart;
    std::vector<double> quarterEnd;
    std::array<std::vector<double>, 4> substepEnd;
    std::array<std::vector<double>, 4> substepStart;
    std::vector<double> newtonDelta;
    std::vector<std::int32_t> newtonPivots;
    std::vector<std::int32_t> significantPorts; // P: ports whose current matters to a large circuit's residual
    std::vector<double> savedOutputs;           // Y: outputs before a sample that may have to be abandoned
    JunctionValues junctionValues;              // of topology.junctions

    // Temporaries of Circuit::discretise.
    struct Build
    {
        std::vector<double> matrix;           // a x a: the nodal matrix with the companions
        std::vector<int> pivots;              // a
        std::vector<double> solvedCapacitors; // a x S
        std::vector<double> solvedInputs;     // a x I
        std::vector<double> solvedPorts;      // a x P
    } build;
};

// The data of a circuit, in its parts. It stands apart from Circuit so that the
// compiler's copy carries every member, and Circuit's copy only adds what a copy
// must change: its devices designate the models of its own netlist copy. Data
// members belong here; Circuit keeps only the solver's switches, privately.
// Circuit holds the record as a protected base: the circuit, its linked form, and
// the solver and white-box tests through CircuitParts write it; everyone else
// reads it through Circuit's const accessors.
struct CircuitRecord
{
    CircuitTopology topology;
    CircuitSettings settings;
    NodalMatrices matrices;
    std::array<Discretisation, 8> discretisations; // what each step size fixes: 4 * set + depth
    SolverState state;
    LinearMode linear; // the solver's linear mode, part of what changes every step
    SolverCounters counters;
    SolverScratch scratch;
};

class CircuitParts;

class Circuit : protected CircuitRecord
{
public:
    Circuit() = default;
    Circuit(const Circuit& other);
    Circuit(Circuit&& other) = default;
    Circuit& operator=(const Circuit& other);
    Circuit& operator=(Circuit&& other) = default;
    ~Circuit() = default;

    // Assembles the circuit from a netlist. Throws std::out_of_range when a device
    // names a model the netlist lacks, and std::runtime_error naming the element for
    // an element the matrices cannot take; the circuit is unchanged after a throw.
    void load(const Netlist& source);

    // Loads a netlist that loading has already assembled: a circuit's own netlist
    // copy, its outputs edited, as the probe rebuild reloads it. Its series
    // resistors with their nodes and its ground ties are there already and are not
    // made a second time, so the circuit gets the same elements and nodes, with the
    // same numbers, as the circuit the copy came from. Throws as load does.
    void loadAssembled(const Netlist& assembled);

    void setSampleRate(double rate);
    void setPoleTrapezoidal(bool trapezoidal);
    void setControlValue(int control, double value); // out of range: ignored
    // The solver's switches this circuit follows: the process's when it is made,
    // those set here from then on.
    void setSolverOptions(const SolverOptions& solverOptions);
    const SolverOptions& solverOptions() const noexcept { return options; }
    // The name diagnostics give the circuit.
    void setName(std::string name);
    // The value of declared input `input` (the netlist's input number), read by the
    // next sample; out of range: ignored.
    void setInput(int input, double value);
    // Takes the present inputs as the previous sample's too, so that the next sample
    // sees no change of its inputs to interpolate across.
    void holdPresentInputs();

    // The circuit's parts, to read: what the netlist fixes, what the user set, the
    // stamped matrices, the record of one step size (4 * set + depth), what changes
    // every step, the linear mode, the solver's counts and its working storage.
    const CircuitTopology& circuitTopology() const noexcept { return topology; }
    const CircuitSettings& circuitSettings() const noexcept { return settings; }
    const NodalMatrices& nodalMatrices() const noexcept { return matrices; }
    const Discretisation& discretisation(std::size_t index) const noexcept { return discretisations[index]; }
    const SolverState& solverState() const noexcept { return state; }
    const LinearMode& linearMode() const noexcept { return linear; }
    const SolverCounters& solverCounters() const noexcept { return counters; }
    const SolverScratch& solverScratch() const noexcept { return scratch; }

    // Silences the circuit's outputs: every output 0 and a step fault cleared, as
    // the voice engine does once it has reported the fault.
    void silenceOutputs() noexcept;

    CircuitState saveState();
    // The same into a state already sized for this circuit (no allocation then).
    void saveStateInto(CircuitState& into) noexcept;
    void restoreState(const CircuitState& state);
    void leaveLinearMode();
    void refreshHistory();
    // The voltage of capacitor k now, the value refreshHistory would give it, read
    // without bringing the whole capacitor state up to date.
    double capacitorVoltageNow(std::size_t k) const;

    // Stamps the nodal matrices at the present settings, resets the eight records and
    // builds the normal depth-0 one. Throws the singular-matrix error, leaving the
    // circuit dirty.
    void stamp();

    // Builds one record for the present matrices. Throws std::runtime_error "the
    // circuit's matrix is singular (a floating node or a loop of sources?)".
    void discretise(Discretisation& record, bool edgeSet);

    // One sample as the voice engine takes it, the only place that chooses how: the
    // linearised map while linear mode is on (advanceLinear), the cached product of
    // a circuit without ports (advancePortless), each straight away while nothing is
    // pending (no re-stamp, input jump or substeps); else, and after a refused
    // linearised sample, the full integration (integrateSample).
    void advance();

    // One sample of the linearised system at the present inputs (false, having left
    // linear mode, when a port leaves its window). Counts no step.
    bool advanceLinear();

    // An edge of the inputs at the present sample (a trigger): the next step settles
    // the jump in sixteenth steps, the following steps are taken in quarters for at
    // least quarterSamples samples, the first edgeQuarters quarters with every
    // capacitor integrated by backward Euler. Raises the countdowns, never lowers them.
    void flagInputEdge(int quarterSamples, int edgeQuarters) noexcept;

    // Linear mode. enterLinearMode freezes every device at the present port
    // voltages and precomputes the circuit as one affine map per sample, with a
    // validity window per port; false when a device is in no state to be frozen (the
    // next attempt is then pushed back). applyLinearMap takes one sample of that map
    // with the declared inputs of sources (a whole input vector); false, with nothing
    // of the sample committed, when a port leaves its window, after which the caller
    // leaves linear mode before taking the sample otherwise.
    bool enterLinearMode();
    bool applyLinearMap(const double* sources);
    // The shape of this circuit's linearisation (LinearMode::forEachBuffer).
    LinearMode::Shape linearModeShape() const;

    // The device currents i and their Jacobian (P x P, row-major; only the devices'
    // own blocks are written) at the port voltages v. Writes the junction values of
    // the solver's working storage.
    void evalDevices(const double* v, double* i, double* jacobian);

    // Newton's method on the ports with the record's port impedance, as the DC
    // operating point uses it (a time step runs the same kernel itself): solves
    // p - v + Z i(v) = 0 from the start v; true when it converged. v is the last
    // iterate and i the currents there either way.
    bool solvePorts(Discretisation& record, const double* p, double* v, double* i, int maxIterations);

    // One time step of depth 0 to 3 (T / 4^depth) to the input vector sources, with the
    // record of the present edge set; false when Newton did not converge, the solution
    // then as before. May throw the singular-matrix error of a record built on first use.
    bool timeStep(int depth, const double* sources);

    // Four substeps of the given depth, the inputs interpolated from from to to.
    bool quarterSteps(int depth, const double* from, const double* to);

    // The DC operating point at the present inputs, installed as the state the next
    // step starts from. False when the DC matrix is singular or Newton fails even with
    // source stepping and the softening continuation; the solution is then unchanged.
    // Throws what stamping throws.
    bool solveDc();

protected:
    // After the state was set from outside the solver: linear mode left, the
    // devices evaluated anew, and the capacitors' own values (not the history ring)
    // the state the next step starts from.
    void dropCachedSolution() noexcept
    {
        linear.active = false;
        state.devicesFresh = false;
        state.ringValid = false;
        state.capacitorStateStale = false;
    }

private:
    friend class CircuitParts;

    SolverOptions options = processSolverOptions();

    // The solver's ways through one sample (StepControl.cpp), which advance chooses
    // among.
    //
    // The full integration of one sample from the present inputs: stamps when
    // dirty, leaves linear mode, and takes the sample by Newton time steps with
    // their substeps and rescues. Never throws: a matrix that cannot be built while
    // integrating sets stepFault and fails the sample.
    void integrateSample();
    // One sample of a circuit without ports whose ring row is ready: the cached
    // product.
    void advancePortless();
    // One sample as sixteen T/16 substeps with the inputs held at to.
    bool settleJump(const double* to);
    // One substep of the given depth from the input vector from to the vector to,
    // split into four of the next depth when it fails, down to T/64, and retried there
    // with softened comparators.
    bool trySubstep(int depth, const double* from, const double* to);

    // The declared inputs of the sample just taken become the previous sample's,
    // which the next sample's substeps interpolate from.
    void keepInputsForNextSample() noexcept;

    // Loading in stages: the element lists and counts, the solver's device lists,
    // the ports' limiting constants, then every per-step vector sized.
    void assemble(const Netlist& source, bool addGeneratedElements);
    void classifyElements();
    void addDevice(const Element& element);
    void listSolverDevices();
    void setPortLimits();
    void sizeWorkingStorage();
    void rebindDeviceModels(const Circuit& source);
};

} // namespace vo808::circuit
