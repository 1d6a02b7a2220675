#pragma once

// A port on 127.0.0.1 that this process holds bound but never listens on, so
// that every connection to it is refused at once. Test programs point whatever
// could reach the network at it.

#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

// Binds a socket to a free port on 127.0.0.1 and keeps it, without listening,
// until the process ends: nobody else can take the port, and connections to it
// are refused. Aborts when no port can be held, rather than let a test reach out.
inline int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        std::fprintf(stderr, "cannot hold a closed loopback port\n");
        std::abort();
    }
    return ntohs(address.sin_port);
}

} // namespace testkit
