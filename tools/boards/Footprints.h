#pragma once

// The footprints of the parts the generator draws: pads on the 2.54 mm grid in
// pin order, and the cells each body covers as the service view draws it (a lying
// resistor's body between its pads, a pot's body above its pins, a TO-92's round
// back beside its pin row, an electrolytic can around its pads' middle...).

#include "tools/boards/Placement.h"

namespace vo808::tools::footprints {

Footprint resistor(bool lying);        // lying: pads 10.16 mm apart; standing: 2.54 mm
Footprint diode(bool lying);           // lying: 7.62 mm; standing: 2.54 mm
Footprint capacitor(double farads);    // by value: ceramic, film, or an electrolytic can; -1 unknown (film)
Footprint transistor();                // TO-92, three pins in a row
Footprint pot();                       // panel pot: three pins 5.08 mm apart, body above them
Footprint trimmer();                   // three pins in a triangle under a round body
Footprint dip(int pins, int rowSteps); // two rows, rowSteps grid steps apart, pin 1 at the bottom left
Footprint sip(int pins);               // one row
Footprint connector(int pins);         // one row with a housing
Footprint slideSwitch();               // two columns of three pins
Footprint rotarySwitch();              // twelve pins on the edge of a 4 x 4 square
Footprint keySwitch();                 // two pins 7.62 mm apart under a key
Footprint wireLink(int steps);         // a jumper wire, pads of the jumper kind
Footprint testPoint();
Footprint led(); // two pins 2.54 mm apart
Footprint freePad();

} // namespace vo808::tools::footprints
