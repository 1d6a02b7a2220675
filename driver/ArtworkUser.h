#pragma once

// How panel artwork reaches a machine that the machine host knows only by its
// driver record: the host hands artwork to the machines that take it and to no
// other.

#include "driver/Artwork.h"

namespace karvo {

// The interface of machines that take panel artwork. The machine host finds it
// on its machine by a dynamic cast and, on the message thread, hands over newly
// built artwork; a machine without it gets no artwork after its creation.
class ArtworkUser
{
public:
    virtual ~ArtworkUser() = default;
    virtual void setArtwork(Artwork&& artwork) = 0;
};

} // namespace karvo
