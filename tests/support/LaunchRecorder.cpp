/*
 * Swaps the launcher's spawn step for a lambda that appends each launch to one shared record and
 * answers whether it started. The reading, clearing and failing calls work on that same record
 * under its one mutex, so launches may come from other threads.
 */
#include "tests/support/LaunchRecorder.h"

#include "host/editor/Launcher.h"

#include <mutex>

namespace testkit {

namespace {

struct Record
{
    std::mutex lock;
    std::vector<Launch> launches;
    bool failing = false;
};

Record& record()
{
    // Built on first use, so it exists however early during static initialisation it is asked for.
    static Record instance;
    return instance;
}

// Installed while the test program starts, before main and before any test.
[[maybe_unused]] const bool installed = [] {
    karvo::launcher::setSpawn([](const std::string& program, const std::string& argument) {
        const std::lock_guard<std::mutex> hold(record().lock);
        record().launches.push_back({program, argument});
        return !record().failing;
    });
    return true;
}();

} // namespace

std::vector<Launch> recordedLaunches()
{
    const std::lock_guard<std::mutex> hold(record().lock);
    return record().launches;
}

void clearRecordedLaunches()
{
    const std::lock_guard<std::mutex> hold(record().lock);
    record().launches.clear();
}

FailingLaunches::FailingLaunches()
{
    const std::lock_guard<std::mutex> hold(record().lock);
    record().failing = true;
}

FailingLaunches::~FailingLaunches()
{
    const std::lock_guard<std::mutex> hold(record().lock);
    record().failing = false;
}

} // namespace testkit
