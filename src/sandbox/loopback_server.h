// Starting an HTTP server on 127.0.0.1, written once for kivo-sandbox's
// servers and the in-process fakes of the tests: bind first (so that the
// port is known before the routes that name it are added), then serve on a
// thread of the caller's and wait, within a time limit, until connections
// are accepted.
#pragma once

#include <chrono>
#include <thread>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace kivo::sandbox {

// How long a server may take to accept connections once started.
inline constexpr std::chrono::milliseconds kServerStartLimit{5000};

// Binds `server` to 127.0.0.1:`port`, or to a free port when `port` is 0,
// and returns the port. Fails with "listen on 127.0.0.1:<port>: port in
// use or not allowed" (port 0 when no free port was found).
[[nodiscard]] Result<int> BindLoopback(httplib::Server& server, int port);

// Serves the bound `server` on a new thread, stored in `thread`, and
// returns once it accepts connections. Fails with "start server: not
// accepting connections after <n> ms" when `limit` passes first; the server
// is then stopped and the thread joined. The caller stops the server
// (httplib::Server::stop) and joins the thread when done.
[[nodiscard]] Result<void> ServeBound(httplib::Server& server, std::thread& thread,
                                      std::chrono::milliseconds limit = kServerStartLimit);

}  // namespace kivo::sandbox
