#pragma once
// Tests only: named addresses sent to loopback peers, so that a test can answer for a host
// such as a Teams connector's. Production code never sets a route.
#include <string>
#include <vector>

namespace kasanemi::feedback {

// "HOST:PORT:127.0.0.1:PORT" entries (CURLOPT_CONNECT_TO; an empty PORT matches any); entries
// aiming anywhere but 127.0.0.1 are dropped. Set between transfers, never while one runs.
void route_to_loopback_for_tests(const std::vector<std::string>& entries);

}  // namespace kasanemi::feedback
