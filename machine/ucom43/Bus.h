#pragma once

// The seam between the CPU core and the machine around it, so that the core knows
// nothing of the TR-808 and tests can drive it with a bus of their own.

#include <cstdint>

namespace vo808::ucom43 {

// Everything outside the chip: the owner of a Cpu implements this to give the
// core its input nibbles and to receive its output ports.
class Bus
{
public:
    virtual ~Bus() = default;

    // Returns a byte whose low 4 bits are the input nibble of port 0 to 15.
    virtual uint8_t read(int port) = 0;

    // The CPU drives an output port. Called only for ports 2 to 8; port 8 gets
    // only its low 3 bits.
    virtual void write(int port, uint8_t value) = 0;
};

} // namespace vo808::ucom43
