// Helpers shared by the TCP implementations of each platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/tcp.h"

namespace kivo::platform {

// Milliseconds left until `deadline` for a poll: -1 for none, 0 when passed,
// rounded up so the wait never ends just before the deadline.
int PollTimeout(const std::optional<TcpConn::Clock::time_point>& deadline);

// Splits "host:port" or "[v6]:port"; false when there is no port.
bool SplitHostPort(std::string_view address, std::string& host, std::string& port);

}  // namespace kivo::platform
