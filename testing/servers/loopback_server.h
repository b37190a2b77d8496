// How the in-process fakes start their servers: kivo-sandbox's own start-up
// (sandbox/loopback_server.h) on a free port of 127.0.0.1, within its time
// limit.
#pragma once

#include <thread>

namespace httplib {
class Server;
}

namespace kivo::testing {

// Binds `server` to a free loopback port, serves it on `thread` and returns
// the port once it accepts connections. A fake that cannot listen makes
// every check after it meaningless, so a failure ends the test program
// with "<what>: <reason>" on stderr. The caller stops the server and joins
// the thread.
int StartLoopbackOrAbort(httplib::Server& server, std::thread& thread, const char* what);

// The two halves of StartLoopbackOrAbort, for a fake whose routes need its
// own port: bind to a free loopback port and return it; then serve.
int BindLoopbackOrAbort(httplib::Server& server, const char* what);
void ServeOrAbort(httplib::Server& server, std::thread& thread, const char* what);

}  // namespace kivo::testing
