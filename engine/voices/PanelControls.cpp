// The operations through which the machine acts on the built board and reads it
// back: knobs and switches, the MULTI OUT jacks, the service trims, the worker pool,
// the buses' levels and the noise's RMS. The scope probes are in ScopeProbes.cpp.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/NetlistRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace vo808 {

void VoiceEngine::applyPanel(const PanelSettings& settings)
{
    panelState = settings;
    board->setMaracas(settings.ma);
    const auto taper = [&](const char* knob, double position) { return unitValues.taper(knob, position); };
    const auto flag = [](bool on) { return on ? 1.0 : 0.0; };

    board->setSharedControl(CircuitSet::AccentCircuit, "accent", taper("accent", settings.accent));

    struct KnobControl
    {
        const char* control;
        double value;
    };
    const auto applyTo = [&](int record, std::initializer_list<KnobControl> controls) {
        if (board->voice(record).parts().empty())
            return;
        for (const KnobControl& entry : controls)
            board->setVoiceControl(record, entry.control, entry.value);
    };
    applyTo(Record::bd, {{"level", taper("bdLevel", settings.bdLevel)},
                         {"tone", taper("bdTone", settings.bdTone)},
                         {"decay", taper("bdDecay", settings.bdDecay)}});
    applyTo(Record::sd, {{"level", taper("sdLevel", settings.sdLevel)},
                         {"tone", taper("sdTone", settings.sdTone)},
                         {"snappy", taper("sdSnappy", settings.sdSnappy)}});
    applyTo(Record::lt, {{"level", taper("ltLevel", settings.ltLevel)},
                         {"tuning", taper("ltTuning", settings.ltTuning)},
                         {"conga", flag(settings.lc)}});
    applyTo(Record::mt, {{"level", taper("mtLevel", settings.mtLevel)},
                         {"tuning", taper("mtTuning", settings.mtTuning)},
                         {"conga", flag(settings.mc)}});
    applyTo(Record::ht, {{"level", taper("htLevel", settings.htLevel)},
                         {"tuning", taper("htTuning", settings.htTuning)},
                         {"conga", flag(settings.hc)}});
    applyTo(Record::rs, {{"level", taper("rsLevel", settings.rsLevel)}, {"claves", flag(settings.cl)}});
    applyTo(Record::cp, {{"level", taper("cpLevel", settings.cpLevel)}, {"offset", unitValues.cpOffset}});
    applyTo(Record::ma, {{"level", taper("cpLevel", settings.cpLevel)}});
    applyTo(Record::cb, {{"level", taper("cbLevel", settings.cbLevel)}});
    applyTo(Record::cy, {{"level", taper("cyLevel", settings.cyLevel)},
                         {"tone", taper("cyTone", settings.cyTone)},
                         {"decay", taper("cyDecay", settings.cyDecay)}});
    applyTo(Record::hats, {{"levelo", taper("ohLevel", settings.ohLevel)},
                           {"levelc", taper("chLevel", settings.chLevel)},
                           {"decay", taper("ohDecay", settings.ohDecay)}});

    // The volume is taken raw, but like every knob it stays within 0 to 1: a
    // position that is no number would otherwise make the whole output no number.
    double volume = settings.volume;
    if (!(volume >= 0))
        volume = 0;
    board->setSharedControl(CircuitSet::MixCircuit, "volume", std::min(volume, 1.0));
}

void VoiceEngine::setPlug(int bus, bool plugged)
{
    if (bus < 0 || bus >= CircuitSet::busCount)
        return;
    jackPlugs[static_cast<std::size_t>(bus)] = plugged;
    const double value = plugged ? 1.0 : 0.0;
    const std::string name(plugNames[static_cast<std::size_t>(bus)]);
    board->setSharedControl(CircuitSet::MixCircuit, name.c_str(), value);
    const auto plugVoice = [&](int record, const char* control) { board->setVoiceControl(record, control, value); };
    // A voice that drives one bus has one "plug" control; the hats, which drive
    // two, have a control per bus under the bus's plug name.
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        const std::uint16_t buses = voiceRouting.busesOfRecord[static_cast<std::size_t>(record)];
        if ((buses & (1u << bus)) != 0)
            plugVoice(record, (buses & (buses - 1)) != 0 ? name.c_str() : "plug");
    }
}

void VoiceEngine::setServiceTrims(double firstFrequencyHz, double secondFrequencyHz, double level, double offset)
{
    unitValues.metalFrequency[0] = firstFrequencyHz;
    unitValues.metalFrequency[1] = secondFrequencyHz;
    unitValues.noiseLevel = level;
    unitValues.cpOffset = offset;
    board->tuneOscillator(0, firstFrequencyHz, unitValues.metalDuty);
    board->tuneOscillator(1, secondFrequencyHz, unitValues.metalDuty);
    board->setNoiseLevel(buildSwitches.noNoise ? 0.0 : level);
    board->setVoiceControl(Record::cp, "offset", offset);
}

void VoiceEngine::setWorkerPool(WorkerPool* workers)
{
    schedule.setWorkerPool(workers);
}

double VoiceEngine::voiceLevel(int bus) const
{
    if (bus < 0 || bus >= CircuitSet::busCount)
        return 0.0;
    return mixer.level(bus);
}

double VoiceEngine::noiseRms() const
{
    return board->noiseRms();
}

} // namespace vo808
