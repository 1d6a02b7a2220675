#pragma once

// The 23 knobs of the TR-808's front panel in the order of the panel record: the
// parameter id, the name a host shows, the record's field the knob fills and the
// knob's position when the machine starts. The machine's parameters and knob
// bindings and the command-line tools' knobs all come from this one table.

#include "engine/voices/PanelSettings.h"

namespace vo808 {

struct PanelKnob
{
    const char* id;
    const char* name;
    double PanelSettings::*field;
    float defaultValue;
};

inline constexpr PanelKnob panelKnobs[] = {
    {"ac_level", "Accent Level", &PanelSettings::accent, 0.75f},
    {"bd_level", "BD Level", &PanelSettings::bdLevel, 0.75f},
    {"bd_tone", "BD Tone", &PanelSettings::bdTone, 0.5f},
    {"bd_decay", "BD Decay", &PanelSettings::bdDecay, 0.5f},
    {"sd_level", "SD Level", &PanelSettings::sdLevel, 0.75f},
    {"sd_tone", "SD Tone", &PanelSettings::sdTone, 0.5f},
    {"sd_snappy", "SD Snappy", &PanelSettings::sdSnappy, 0.5f},
    {"lt_level", "LT/LC Level", &PanelSettings::ltLevel, 0.75f},
    {"lt_tuning", "LT/LC Tuning", &PanelSettings::ltTuning, 0.5f},
    {"mt_level", "MT/MC Level", &PanelSettings::mtLevel, 0.75f},
    {"mt_tuning", "MT/MC Tuning", &PanelSettings::mtTuning, 0.5f},
    {"ht_level", "HT/HC Level", &PanelSettings::htLevel, 0.75f},
    {"ht_tuning", "HT/HC Tuning", &PanelSettings::htTuning, 0.5f},
    {"rs_level", "RS/CL Level", &PanelSettings::rsLevel, 0.75f},
    {"cp_level", "CP/MA Level", &PanelSettings::cpLevel, 0.75f},
    {"cb_level", "CB Level", &PanelSettings::cbLevel, 0.75f},
    {"cy_level", "CY Level", &PanelSettings::cyLevel, 0.75f},
    {"cy_tone", "CY Tone", &PanelSettings::cyTone, 0.5f},
    {"cy_decay", "CY Decay", &PanelSettings::cyDecay, 0.5f},
    {"oh_level", "OH Level", &PanelSettings::ohLevel, 0.75f},
    {"oh_decay", "OH Decay", &PanelSettings::ohDecay, 0.5f},
    {"ch_level", "CH Level", &PanelSettings::chLevel, 0.75f},
    {"volume", "Master Volume", &PanelSettings::volume, 0.7f},
};

} // namespace vo808
