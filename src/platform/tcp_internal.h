// Helpers shared by the TCP implementations of each platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/handle.h"
#include "platform/tcp.h"

namespace kivo::platform {

// Milliseconds left until `deadline` for a poll: -1 for none, 0 when passed,
// rounded up so the wait never ends just before the deadline.
int PollTimeout(const std::optional<TcpConn::Clock::time_point>& deadline);

// Splits "host:port" or "[v6]:port"; false when there is no port.
bool SplitHostPort(std::string_view address, std::string& host, std::string& port);

// One address the resolver gave for a stream connection: the socket family
// and protocol, and the platform's socket address as bytes.
struct StreamAddress {
  int family = 0;
  int protocol = 0;
  std::string bytes;
};

// Each platform's half of TcpConn::Dial, whose loop over the addresses is
// written once in tcp.cc.
// Reads `host` (a literal IPv4 or IPv6 address, never looked up as a name)
// and `port` (a number) as the stream address to connect to; fails with
// kNotAnAddress for a name, or the reason alone.
Result<std::vector<StreamAddress>> ResolveStream(const std::string& host, const std::string& port);

inline constexpr const char* kNotAnAddress = "not an IP address (names are not looked up)";
// Connects to `address` within the time left until `deadline`. On success
// the socket is blocking, with small writes sent at once (no Nagle delay);
// on failure nothing is left open and the error is the reason alone
// ("i/o timeout", "connection refused", ...).
Result<OwnedHandle> ConnectStream(const StreamAddress& address,
                                  TcpConn::Clock::time_point deadline);

}  // namespace kivo::platform
