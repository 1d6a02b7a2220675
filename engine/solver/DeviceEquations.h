#pragma once

// The current-voltage laws of the nonlinear devices, one function per kind.
//
// Each function takes a device's port voltages (v[0] is its first port), writes
// its port currents (i[0] ...) and every entry of its block of the port Jacobian:
// jacobian points at the block's top-left entry (row of the first port, column of
// the first port) and rowStride is the number of ports of the whole circuit, so
// entry (r, c) of the block is jacobian[r * rowStride + c]. A port current flows
// from the port's plus node through the device to its minus node. Nothing outside
// the device's block is written, and nothing is allocated.
//
// The functions are inline: they are the innermost work of every Newton
// iteration, and a call across translation units would cost more than a diode.
// Every expression keeps the order of the device equations as documented, so that
// results are bit-for-bit the same in every build (contraction is off).

#include "engine/circuit/Circuit.h"
#include "engine/circuit/Netlist.h"
#include "engine/solver/ElementaryFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vo808::circuit {

// thermalVoltage (0.025864186 V) comes with the circuit record.
inline constexpr double otaInputScale = 0.051728372;         // 2 * thermalVoltage, V
inline constexpr double junctionGmin = 1e-12;                // S, across every pn junction
inline constexpr double expLimitSlope = 5.54062238439351e34; // e^80
inline constexpr double softLimitWidth = 0.05;               // V
inline constexpr double softLimitCap = 40;
inline constexpr double comparatorExponentLimit = 60;
inline constexpr double outputKneeVolts = 1.5;
inline constexpr double clampOffsetVolts = 2.5;
inline constexpr double clampGain = 1e-5; // A per volt of excess

// exp(x) continued along its tangent above 80 and cut to 0 below -40, so that no
// port voltage overflows a junction; value and slope.
struct LimitedExponential
{
    double value;
    double slope;
};

inline LimitedExponential limitedExp(double x)
{
    if (x > 80)
        return {expLimitSlope * (x - 79), expLimitSlope};
    if (x < -40)
        return {0.0, 0.0};
    const double e = inlineExp(x);
    return {e, e};
}

// The constants of a diode, with its reciprocal ready: 1 port, anode to cathode.
struct DiodeParameters
{
    double is;     // A
    double invNVt; // 1 / (N * vt), 1/V
};

// The constants of a bipolar transistor with every division done in advance.
// 2 ports: base to emitter, base to collector. polarity -1 makes a pnp.
struct BjtParameters
{
    double polarity;
    double is;      // A
    double invNfVt; // 1 / (NF * vt)
    double invNrVt; // 1 / (NR * vt)
    double invNeVt; // 1 / (NE * vt)
    double invNcVt; // 1 / (NC * vt)
    double ise;     // A; 0 leaves out the base-emitter leakage
    double isc;     // A; 0 leaves out the base-collector leakage
    double invVaf;  // 1 / VAF, 0 without Early effect
    double invBf;   // 1 / BF
    double invBr;   // 1 / BR
};

DiodeParameters makeDiodeParameters(const Model& model);
BjtParameters makeBjtParameters(const Model& model);

// The polarity of a device of the given kind: -1 for pnp and pjf, +1 otherwise.
double devicePolarity(std::int32_t kind);

// The number of ports of a device of the given kind (a D element is a diode).
int devicePortCount(std::int32_t kind);

// Record: DiodeParameters, or any record with its members (is, invNVt), such as
// the circuit's own diode list, so that no copy is needed.
template <typename Record>
inline void evalDiode(const Record& d, const double* v, double* i, double* jacobian)
{
    const LimitedExponential e = limitedExp(v[0] * d.invNVt);
    i[0] = d.is * (e.value - 1) + junctionGmin * v[0];
    jacobian[0] = d.is * e.slope * d.invNVt + junctionGmin;
}

// A junction's current and conductance.
struct JunctionCurrent
{
    double current;
    double conductance;
};

// The transistor's port currents and Jacobian block from its junctions: forward
// and reverse with their shunt conductances, leakage without.
template <typename Record>
inline void bjtFromJunctions(const Record& b, double s, double vbc, JunctionCurrent f, JunctionCurrent r,
                             JunctionCurrent e, JunctionCurrent c, double* i, double* jacobian, int rowStride)
{
    const double forward = f.current;
    const double gForward = f.conductance;
    const double reverse = r.current;
    const double gReverse = r.conductance;
    const double q = 1 - vbc * b.invVaf;
    const double transport = (forward - reverse) * q;

    i[0] = s * (e.current + forward * b.invBf + transport);
    i[1] = s * (reverse * b.invBr - transport + c.current);

    double* row0 = jacobian;
    double* row1 = jacobian + rowStride;
    row0[0] = e.conductance + gForward * b.invBf + gForward * q;
    row0[1] = -gReverse * q - (forward - reverse) * b.invVaf;
    row1[0] = -gForward * q;
    row1[1] = gReverse * b.invBr + gReverse * q + (forward - reverse) * b.invVaf + c.conductance;
}

// Transport Ebers-Moll with forward Early effect and two leakage diodes (the DC
// subset of Gummel-Poon). Record: BjtParameters, or any record with its members.
template <typename Record>
inline void evalBjt(const Record& b, const double* v, double* i, double* jacobian, int rowStride)
{
    const double s = b.polarity;
    const double vbe = s * v[0];
    const double vbc = s * v[1];

    const LimitedExponential ef = limitedExp(vbe * b.invNfVt);
    const double forward = b.is * (ef.value - 1) + junctionGmin * vbe;
    const double gForward = b.is * ef.slope * b.invNfVt + junctionGmin;

    const LimitedExponential er = limitedExp(vbc * b.invNrVt);
    const double reverse = b.is * (er.value - 1) + junctionGmin * vbc;
    const double gReverse = b.is * er.slope * b.invNrVt + junctionGmin;

    double leakE = 0;
    double gLeakE = 0;
    if (b.ise > 0)
    {
        const LimitedExponential ee = limitedExp(vbe * b.invNeVt);
        leakE = b.ise * (ee.value - 1);
        gLeakE = b.ise * ee.slope * b.invNeVt;
    }
    double leakC = 0;
    double gLeakC = 0;
    if (b.isc > 0)
    {
        const LimitedExponential ec = limitedExp(vbc * b.invNcVt);
        leakC = b.isc * (ec.value - 1);
        gLeakC = b.isc * ec.slope * b.invNcVt;
    }

    bjtFromJunctions(b, s, vbc, {forward, gForward}, {reverse, gReverse}, {leakE, gLeakE}, {leakC, gLeakC}, i, jacobian,
                     rowStride);
}

// evalBjt once its junctions are evaluated (JunctionValues: c the currents, g the
// conductances, of the transistor's junctions b.junction, b.junction + 1, b.leakE and
// b.leakC). Every operation is evalBjt's, in its order, so the bits are the same.
inline void evalBjtFromJunctions(const BjtDevice& b, const double* c, const double* g, const double* v, double* i,
                                 double* jacobian, int rowStride)
{
    const double s = b.polarity;
    const double vbe = s * v[0];
    const double vbc = s * v[1];
    const int j = b.junction;

    const double forward = c[j] + junctionGmin * vbe;
    const double gForward = g[j] + junctionGmin;
    const double reverse = c[j + 1] + junctionGmin * vbc;
    const double gReverse = g[j + 1] + junctionGmin;
    const double leakE = c[b.leakE];
    const double gLeakE = g[b.leakE];
    const double leakC = c[b.leakC];
    const double gLeakC = g[b.leakC];

    bjtFromJunctions(b, s, vbc, {forward, gForward}, {reverse, gReverse}, {leakE, gLeakE}, {leakC, gLeakC}, i, jacobian,
                     rowStride);
}

// evalDiode once its junction is evaluated, likewise.
inline void evalDiodeFromJunction(const DiodeDevice& d, const double* c, const double* g, const double* v, double* i,
                                  double* jacobian)
{
    i[0] = c[d.junction] + junctionGmin * v[0];
    jacobian[0] = g[d.junction] + junctionGmin;
}

// Shichman-Hodges JFET with two gate junctions; 2 ports: gate to source, gate to
// drain. polarity -1 makes a p-channel device.
inline void evalJfet(const Model& m, double polarity, const double* v, double* i, double* jacobian, int rowStride)
{
    const double s = polarity;
    const double vgs = s * v[0];
    const double vgd = s * v[1];
    const double vds = vgs - vgd;
    const double nvt = m.n * thermalVoltage;

    const LimitedExponential es = limitedExp(vgs / nvt);
    const LimitedExponential ed = limitedExp(vgd / nvt);

    // Channel current drain to source, a = dId/dvgs, b = dId/dvgd; all 0 in cut-off.
    double id = 0;
    double a = 0;
    double b = 0;
    if (vds >= 0)
    {
        const double vgst = vgs - m.vto;
        if (vgst > 0)
        {
            const double c = 1 + m.lambda * vds;
            if (vgst > vds)
            {
                id = m.beta * vds * (2 * vgst - vds) * c;
                const double gds = m.beta * ((2 * vgst - 2 * vds) * c + (2 * vgst - vds) * vds * m.lambda);
                a = 2 * m.beta * vds * c + gds;
                b = -gds;
            }
            else
            {
                id = m.beta * vgst * vgst * c;
                const double gds = m.lambda * m.beta * vgst * vgst;
                a = 2 * m.beta * vgst * c + gds;
                b = -gds;
            }
        }
    }
    else
    {
        // Drain and source exchange roles.
        const double vgdt = vgd - m.vto;
        const double vsd = -vds;
        if (vgdt > 0)
        {
            const double c = 1 + m.lambda * vsd;
            if (vgdt > vsd)
            {
                id = -m.beta * vsd * (2 * vgdt - vsd) * c;
                a = m.beta * ((2 * vgdt - 2 * vsd) * c + (2 * vgdt - vsd) * vsd * m.lambda);
                b = -(2 * m.beta * vsd * c + a);
            }
            else
            {
                id = -m.beta * vgdt * vgdt * c;
                a = m.lambda * m.beta * vgdt * vgdt;
                b = -(2 * m.beta * vgdt * c + a);
            }
        }
    }

    i[0] = s * (m.is * (es.value - 1) + junctionGmin * vgs + id);
    i[1] = s * (m.is * (ed.value - 1) + junctionGmin * vgd - id);

    double* row0 = jacobian;
    double* row1 = jacobian + rowStride;
    row0[0] = m.is * es.slope / nvt + junctionGmin + a;
    row0[1] = b;
    row1[0] = -a;
    row1[1] = m.is * ed.slope / nvt + junctionGmin - b;
}

// Transconductance amplifier whose output current is set by the bias current it
// draws through a junction; 3 ports: bias junction, differential input, output
// to ground. The inputs draw no current.
inline void evalOta(const Model& m, const double* v, double* i, double* jacobian, int rowStride)
{
    const LimitedExponential e = limitedExp(v[0] / thermalVoltage);
    const double ib = m.is * (e.value - 1) + junctionGmin * v[0];
    const double gb = m.is * e.slope / thermalVoltage + junctionGmin;
    const double t = inlineTanh(v[1] / otaInputScale);
    const double bias = ib < 0 ? 0.0 : ib; // max(0, Ib), keeping a NaN

    i[0] = ib;
    i[1] = 0;
    i[2] = -m.gm * bias * t;

    double* row0 = jacobian;
    double* row1 = jacobian + rowStride;
    double* row2 = jacobian + 2 * rowStride;
    row0[0] = gb;
    row0[1] = 0;
    row0[2] = 0;
    row1[0] = 0;
    row1[1] = 0;
    row1[2] = 0;
    row2[0] = ib > 0 ? -m.gm * t * gb : 0.0;
    row2[1] = -(1 - t * t) * m.gm * bias / otaInputScale;
    row2[2] = 0;
}

// An input voltage softly limited from above at the common-mode ceiling vcm:
// value and slope.
struct SoftLimit
{
    double value;
    double slope;
};

inline SoftLimit softCeiling(double x, double vcm)
{
    const double y = (vcm - x) / softLimitWidth;
    if (y > softLimitCap)
        return {x, 1.0};
    if (y < -softLimitCap)
        return {vcm, 0.0};
    const double e = inlineExp(y);
    return {vcm - softLimitWidth * std::log1p(e), e / (e + 1)};
}

// Open-collector comparator that sinks current while in+ is below in-; 3 ports:
// in+ to ground, in- to ground, output to reference. softeningFactor widens the
// input transition (1 in normal stepping).
inline void evalComparator(const Model& m, double softeningFactor, const double* v, double* i, double* jacobian,
                           int rowStride)
{
    const SoftLimit plus = softCeiling(v[0], m.vcm);
    const SoftLimit minus = softCeiling(v[1], m.vcm);
    const double w = m.vg * softeningFactor;
    const double d = (plus.value - minus.value + m.vos) / w;
    // Written with comparisons so that a D that is not a number stays one.
    const double dClamped = d > comparatorExponentLimit ? comparatorExponentLimit
                                                        : (d < -comparatorExponentLimit ? -comparatorExponentLimit : d);
    const double sigma = 1 / (1 + inlineExp(dClamped));

    const double x = v[2] / m.vsat;
    double output = x;
    double outputSlope = 1;
    if (x > 0)
    {
        output = inlineTanh(x);
        outputSlope = 1 - output * output;
    }

    i[0] = 0;
    i[1] = 0;
    i[2] = m.isink * sigma * output;

    // The slope uses sigma also where D was clamped.
    const double u = -sigma * (1 - sigma) / w;
    double* row0 = jacobian;
    double* row1 = jacobian + rowStride;
    double* row2 = jacobian + 2 * rowStride;
    row0[0] = 0;
    row0[1] = 0;
    row0[2] = 0;
    row1[0] = 0;
    row1[1] = 0;
    row1[2] = 0;
    row2[0] = plus.slope * m.isink * u * output;
    row2[1] = -minus.slope * m.isink * u * output;
    row2[2] = sigma * m.isink * outputSlope / m.vsat;
}

// An op-amp's soft-saturating output (1 ohm to a target that follows gm times the
// internal node and bends towards vsat) with an anti-windup clamp on the internal
// node; 2 ports: internal node to ground, output to ground.
// Record: Model, or any record with its members gm and vsat.
template <typename Record>
inline void evalOutputLimiter(const Record& m, const double* v, double* i, double* jacobian, int rowStride)
{
    const double h = m.gm * v[0];
    const double magnitude = std::fabs(h);
    const double knee = m.vsat - outputKneeVolts;

    double target = h;
    double targetSlope = 1;
    if (magnitude > knee)
    {
        const double z = inlineTanh(std::min(softLimitCap, (magnitude - knee) / outputKneeVolts));
        const double bent = knee + outputKneeVolts * z;
        target = h > 0 ? bent : -bent;
        targetSlope = 1 - z * z;
    }

    const double y = (magnitude - m.vsat - clampOffsetVolts) / softLimitWidth;
    double clamp = 0;
    double clampSlope = 0;
    if (y <= -softLimitCap)
    {
        // Well inside the rails: no clamp current at all.
    }
    else if (y > softLimitCap)
    {
        clamp = softLimitWidth * y;
        clampSlope = 1;
    }
    else
    {
        const double e = inlineExp(y);
        clamp = softLimitWidth * std::log1p(e);
        clampSlope = e / (e + 1);
    }

    i[0] = h > 0 ? clampGain * clamp : -clampGain * clamp;
    i[1] = v[1] - target;

    double* row0 = jacobian;
    double* row1 = jacobian + rowStride;
    row0[0] = clampSlope * clampGain * m.gm;
    row0[1] = 0;
    row1[0] = -m.gm * targetSlope;
    row1[1] = 1;
}

// An op-amp's slew limit: a transconductance gm whose current saturates at
// +-Imax (held in the model's is field); 1 port.
// Record: Model, or any record with its members gm and is.
template <typename Record>
inline void evalSlewLimiter(const Record& m, const double* v, double* i, double* jacobian)
{
    const double t = inlineTanh(m.gm * v[0] / m.is);
    i[0] = m.is * t;
    jacobian[0] = m.gm * (1 - t * t);
}

// The devices that are evaluated from their model records (JFETs, OTAs,
// comparators and the op-amp stages), dispatched by the model's kind. Diodes and
// bipolar transistors take their precomputed parameters instead and do nothing here.
inline void evalModelDevice(const Model& m, double polarity, double softeningFactor, const double* v, double* i,
                            double* jacobian, int rowStride)
{
    switch (m.kind)
    {
        case Njf:
        case Pjf: evalJfet(m, polarity, v, i, jacobian, rowStride); return;
        case Ota: evalOta(m, v, i, jacobian, rowStride); return;
        case Comparator: evalComparator(m, softeningFactor, v, i, jacobian, rowStride); return;
        case OutputLimiter: evalOutputLimiter(m, v, i, jacobian, rowStride); return;
        case SlewLimiter: evalSlewLimiter(m, v, i, jacobian); return;
        default: return;
    }
}

} // namespace vo808::circuit
