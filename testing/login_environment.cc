/*
 * Assembles the settings for a login run inside the test process; it stores the addresses of the
 * two streams, so both must outlive the returned environment.
 */
#include "testing/login_environment.h"

#include "platform/clock.h"

namespace kivo::testing {

cli::Environment LoginEnvironment(Output& out, Output& err, const std::string& home,
                                  const Endpoints& endpoints, const std::string& chromePath) {
  using std::chrono::milliseconds;
  cli::Environment env;
  env.out = &out;
  env.err = &err;
  env.home = home;
  env.now = [] { return platform::Now(); };
  env.endpoints = endpoints;
  // The login settings carry endpoints of their own, separate from those set above.
  env.login.endpoints = endpoints;
  env.login.chromeCandidates = {chromePath};
  env.login.searchSystemChrome = false;
  env.login.pollPeriod = milliseconds(200);
  env.login.tokenPause = milliseconds(200);
  env.login.scriptWait = milliseconds(1000);
  return env;
}

}  // namespace kivo::testing
