/*
 * Fills login settings for tests and reads back the arguments a browser was started with. Both
 * login builders name one browser and turn the system search off, so the given path is the sole
 * candidate; waits they don't set keep their defaults. RecordedArgs produces the list that
 * UserDataDirOf searches.
 */
#include "testing/browser/login_environment.h"

#include <sstream>

#include "platform/clock.h"

namespace kivo::testing {

cli::Environment LoginEnvironment(Output& out, Output& err, const std::string& home,
                                  const Endpoints& endpoints, const std::string& chromePath) {
  using std::chrono::milliseconds;
  cli::Environment env;
  // Only the addresses are kept, so both outputs must outlive the returned environment.
  env.out = &out;
  env.err = &err;
  env.home = home;
  env.now = [] { return platform::Now(); };
  env.endpoints = endpoints;
  env.login.endpoints = endpoints;
  env.login.chromeCandidates = {chromePath};
  env.login.searchSystemChrome = false;
  env.login.pollPeriod = milliseconds(200);
  env.login.tokenPause = milliseconds(200);
  env.login.scriptWait = milliseconds(1000);
  return env;
}

Endpoints TestDomainEndpoints() {
  Endpoints e;
  e.webAppOrigin = "https://app.kivo.test";
  e.authOrigin = "https://auth.kivo.test";
  e.restBase = "https://api.kivo.test";
  e.siteOrigin = "https://kivo.test";
  e.siteDomain = "kivo.test";
  return e;
}

login::LoginConfig FastLoginConfig(const Endpoints& endpoints, const std::string& browser) {
  using std::chrono::milliseconds;
  login::LoginConfig c;
  c.endpoints = endpoints;
  c.chromeCandidates = {browser};
  c.searchSystemChrome = false;
  c.portWait = milliseconds(20000);
  c.signInWait = milliseconds(30000);
  c.pollPeriod = milliseconds(200);
  c.tokenPause = milliseconds(200);
  c.scriptWait = milliseconds(1000);
  c.cdpReplyWait = milliseconds(5000);
  return c;
}

std::vector<std::string> RecordedArgs(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline adds no empty argument, while an empty line between others is kept as one.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string UserDataDirOf(const std::vector<std::string>& args) {
  const std::string flag = "--user-data-dir=";
  for (const std::string& a : args) {
    // rfind from position 0 matches at the start only; the first such argument wins.
    if (a.rfind(flag, 0) == 0) return a.substr(flag.size());
  }
  return "";
}

}  // namespace kivo::testing
