/*
 * Starts a caller's HTTP server in two steps, binding and then serving, and ends the program if
 * either fails. Asking for port 0 lets the system pick a free one, and the port returned is the
 * one it picked.
 */
#include "testing/servers/loopback_server.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

#include "sandbox/loopback_server.h"

namespace kivo::testing {
namespace {

// Never returns, so its callers may use their result right after the check.
[[noreturn]] void abortWith(const char* what, const Error& error) {
  std::fprintf(stderr, "%s: %s\n", what, error.Message().c_str());
  std::abort();
}

}  // namespace

int BindLoopbackOrAbort(httplib::Server& server, const char* what) {
  Result<int> port = sandbox::BindLoopback(server, 0);
  if (!port) abortWith(what, port.error());
  return *port;
}

void ServeOrAbort(httplib::Server& server, std::thread& thread, const char* what) {
  Result<void> serving = sandbox::ServeBound(server, thread);
  if (!serving) abortWith(what, serving.error());
}

int StartLoopbackOrAbort(httplib::Server& server, std::thread& thread, const char* what) {
  int port = BindLoopbackOrAbort(server, what);
  ServeOrAbort(server, thread, what);
  return port;
}

}  // namespace kivo::testing
