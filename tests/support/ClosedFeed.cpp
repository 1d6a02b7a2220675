// Test programs that link the host editor never reach the maker's site: before
// the first test runs, the release checker's feed address is pointed at
// a loopback port that this process holds bound but never listens on, so every
// request to it is refused at once. Tests of the checker give it the address of
// a server of their own.

#include "tests/support/ClosedLoopbackPort.h"
#include "host/editor/UpdateChecker.h"

namespace testkit {

namespace {

[[maybe_unused]] const bool installed = [] {
    karvo::updates::setFeedAddressOverride("http://127.0.0.1:" + juce::String(closedLoopbackPort()) + "/latest.json");
    return true;
}();

} // namespace

} // namespace testkit
