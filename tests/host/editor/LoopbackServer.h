#pragma once

// A small HTTP server of the test's own on 127.0.0.1, on a port the system picks.
// It answers every request with one fixed response, or, when told to stall,
// accepts connections and never answers. It is bounded: it stops by itself after
// its lifetime, and a request head larger than 16 KiB is cut off.

#include "tests/support/Patience.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class LoopbackServer
{
public:
    // A server that sends `response` (the raw bytes of an HTTP answer) to every
    // request and then closes the connection.
    explicit LoopbackServer(std::string response, int lifetimeMs = patienceMs);

    // A server that accepts and reads requests but never answers them.
    static std::unique_ptr<LoopbackServer> stalling(int lifetimeMs = patienceMs);

    ~LoopbackServer();

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // "http://127.0.0.1:<port>" followed by the path.
    juce::String address(const juce::String& path = "/latest.json") const;

    // The heads of the requests received so far (up to the blank line).
    std::vector<std::string> requests() const;

    // Waits until a request head has arrived, at most the time given.
    bool waitForRequest(int timeoutMs) const;

    // An HTTP/1.1 answer with the status, the extra header lines (each ending in
    // CR LF) and the body, its length given.
    static std::string answer(int status, const std::string& body, const std::string& extraHeaders = {});

private:
    LoopbackServer(std::string response, bool stall, int lifetimeMs);
    void serve(int lifetimeMs);

    const std::string response;
    const bool stall;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::vector<std::string> heads;
    std::thread worker;
};

} // namespace testkit
