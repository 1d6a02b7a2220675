#pragma once

// The front panel as the voice engine applies it: the 23 knob positions (0 to 1,
// the parameters' raw values) and the five switches that turn the toms into congas,
// the rim shot into claves and the hand clap into maracas. A plain record, copied
// by value between the machine and the engine.

namespace vo808 {

struct PanelSettings
{
    double accent = 0.5;
    double bdLevel = 0.8;
    double bdTone = 0.5;
    double bdDecay = 0.5;
    double sdLevel = 0.8;
    double sdTone = 0.5;
    double sdSnappy = 0.5;
    double ltLevel = 0.8;
    double ltTuning = 0.5;
    double mtLevel = 0.8;
    double mtTuning = 0.5;
    double htLevel = 0.8;
    double htTuning = 0.5;
    double rsLevel = 0.8;
    double cpLevel = 0.8;
    double cbLevel = 0.8;
    double cyLevel = 0.8;
    double cyTone = 0.5;
    double cyDecay = 0.5;
    double ohLevel = 0.8;
    double ohDecay = 0.5;
    double chLevel = 0.8;
    double volume = 0.7;
    bool lc = false; // low tom plays the low conga
    bool mc = false; // mid tom plays the mid conga
    bool hc = false; // hi tom plays the hi conga
    bool cl = false; // rim shot plays the claves
    bool ma = false; // hand clap's bus plays the maracas
};

} // namespace vo808
