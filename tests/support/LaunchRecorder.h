#pragma once

// Test programs that link the host editor never start a browser or a file
// manager: before the first test runs, the opener's spawn step is replaced by a
// recorder that notes each launch and reports it as started. A test that needs
// the real spawn step puts it back for its own duration (launcher::setSpawn).

#include <string>
#include <vector>

namespace testkit {

struct Launch
{
    std::string program;
    std::string argument;

    bool operator==(const Launch&) const = default;
};

// Every launch recorded since the last clear, oldest first.
std::vector<Launch> recordedLaunches();
void clearRecordedLaunches();

} // namespace testkit
