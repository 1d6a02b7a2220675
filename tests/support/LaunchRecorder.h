#pragma once

// Test programs that link the host editor never start a browser or a file
// manager: before the first test runs, the opener's spawn step is replaced by a
// recorder that notes each launch and reports it as started (or, while a
// FailingLaunches exists, as not started). A test that needs the real spawn step
// puts it back for its own duration (launcher::setSpawn).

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

// While one exists, the recorder still notes each launch but reports it as not
// started, as the spawn step does on a machine without the opener.
class FailingLaunches
{
public:
    FailingLaunches();
    ~FailingLaunches();
    FailingLaunches(const FailingLaunches&) = delete;
    FailingLaunches& operator=(const FailingLaunches&) = delete;
};

} // namespace testkit
