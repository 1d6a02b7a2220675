/*
 * Runs a small HTTP responder on one worker thread over a loopback socket. The constructor binds
 * and listens before it starts the worker, so the port is known and clients can connect once it
 * returns. The worker takes one client at a time, stores its request head under the mutex, wakes
 * waiters, then sends the fixed response and closes, or keeps the socket open when stalling. The
 * destructor raises the stop flag, joins the worker and closes the listener last, because the
 * worker polls that socket until it ends.
 */
#include "tests/host/editor/LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t greatestHead = 16384;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped at zero because poll() takes a negative timeout as "wait for ever".
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads a request head (up to the blank line), bounded in size and time.
std::string readHead(int fd, Clock::time_point deadline)
{
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < greatestHead)
    {
        pollfd wait{fd, POLLIN, 0};
        // A timeout, a poll error or a closed peer ends the loop, and whatever has come so far
        // counts as the head.
        if (::poll(&wait, 1, std::min(millisecondsLeft(deadline), 5000)) <= 0)
            break;
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<size_t>(got));
    }
    // Without a blank line find() gives npos, so substr() keeps the whole text; otherwise bytes
    // after the head are dropped.
    return head.substr(0, head.find("\r\n\r\n"));
}

void sendAll(int fd, const std::string& bytes, Clock::time_point deadline)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        pollfd wait{fd, POLLOUT, 0};
        if (::poll(&wait, 1, std::min(millisecondsLeft(deadline), 5000)) <= 0)
            return;
        // MSG_NOSIGNAL turns a write to a closed client into an error return; SIGPIPE would end
        // the test process. send() may take fewer bytes than offered, hence the loop.
        const auto done = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (done <= 0)
            return;
        sent += static_cast<size_t>(done);
    }
}

} // namespace

LoopbackServer::LoopbackServer(std::string responseToSend, int lifetimeMs)
    : LoopbackServer(std::move(responseToSend), false, lifetimeMs)
{
}

std::unique_ptr<LoopbackServer> LoopbackServer::stalling(int lifetimeMs)
{
    // std::make_unique cannot reach the private constructor, so the object is made with new here.
    return std::unique_ptr<LoopbackServer>(new LoopbackServer({}, true, lifetimeMs));
}

LoopbackServer::LoopbackServer(std::string responseToSend, bool stallForever, int lifetimeMs)
    : response(std::move(responseToSend)), stall(stallForever)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still zero, so bind() picks a free one, and getsockname() writes
    // it back for the port member.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        if (listener >= 0)
            ::close(listener);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    worker = std::thread([this, lifetimeMs] { serve(lifetimeMs); });
}

LoopbackServer::~LoopbackServer()
{
    stopping = true;
    worker.join();
    ::close(listener);
}

juce::String LoopbackServer::address(const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String(port) + path;
}

std::vector<std::string> LoopbackServer::requests() const
{
    const std::lock_guard<std::mutex> hold(lock);
    return heads;
}

bool LoopbackServer::waitForRequest(int timeoutMs) const
{
    std::unique_lock<std::mutex> hold(lock);
    // Heads are never removed, so once one has arrived each later call returns true at once.
    return arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return !heads.empty(); });
}

std::string LoopbackServer::answer(int status, const std::string& body, const std::string& extraHeaders)
{
    const char* reason = status == 200 ? "OK" : status == 302 ? "Found" : status == 404 ? "Not Found" : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason
           + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
           + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void LoopbackServer::serve(int lifetimeMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(lifetimeMs);
    std::vector<int> open;
    while (!stopping && Clock::now() < deadline)
    {
        pollfd wait{listener, POLLIN, 0};
        // The short wait lets the loop notice the stop flag or the deadline while no client comes.
        if (::poll(&wait, 1, 20) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const auto head = readHead(client, deadline);
        {
            const std::lock_guard<std::mutex> hold(lock);
            heads.push_back(head);
        }
        arrived.notify_all();
        if (stall)
        {
            // Kept open so that the client sees silence, not a closed connection; the sockets are
            // closed when the loop ends.
            open.push_back(client);
            continue;
        }
        sendAll(client, response, deadline);
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
    for (const int client : open)
        ::close(client);
}

} // namespace testkit
