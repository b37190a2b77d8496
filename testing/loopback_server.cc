/*
 * Binds a server, starts it on the caller's thread object and returns the bound port, ending the
 * test program if either step fails.
 */
#include "testing/loopback_server.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

#include "sandbox/loopback_server.h"

namespace kivo::testing {

int StartLoopbackOrAbort(httplib::Server& server, std::thread& thread, const char* what) {
  Result<int> port = sandbox::BindLoopback(server, 0);
  // After a failed bind this is only a placeholder success, and the bind error is the one printed.
  Result<void> serving = port ? sandbox::ServeBound(server, thread) : Result<void>();
  if (!port || !serving) {
    std::fprintf(stderr, "%s: %s\n", what,
                 (port ? serving.error() : port.error()).Message().c_str());
    std::abort();
  }
  return *port;
}

}  // namespace kivo::testing
