// Test programs that link the host editor never reach the maker's site: before
// the first test runs, the release checker's feed address is pointed at
// a loopback port that this process holds bound but never listens on, so every
// request to it is refused at once. Tests of the checker give it the address of
// a server of their own.

#include "host/editor/UpdateChecker.h"

#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrum::test
{

namespace
{

// Binds a socket to a free port on 127.0.0.1 and keeps it, without listening,
// until the process ends: nobody else can take the port, and connections to it
// are refused.
int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        std::fprintf(stderr, "cannot hold a closed loopback port for the release checker\n");
        std::abort();
    }
    return ntohs(address.sin_port);
}

[[maybe_unused]] const bool installed = [] {
    karvo::updates::setFeedAddressOverride("http://127.0.0.1:" + juce::String(closedLoopbackPort()) + "/latest.json");
    return true;
}();

} // namespace

} // namespace kestrum::test
