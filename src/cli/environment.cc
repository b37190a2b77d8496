#include "cli/environment.h"

#include "build_config.h"
#include "login/chrome.h"
#include "platform/clock.h"
#include "platform/env_vars.h"

namespace kivo::cli {
namespace {

// Keeps the release key's record whole in the program, whatever the
// compiler makes of the copies below (see build_config.h).
[[gnu::used]] constexpr const char* kCarriedPubkeyRecord = build::kUpdatePubkeyRecord;

}  // namespace

Environment SystemEnvironment(Output& out, Output& err) {
  Environment env;
  env.out = &out;
  env.err = &err;
  env.home = platform::HomeDir();
  env.now = [] { return platform::Now(); };
  env.endpoints = DefaultEndpoints();
  env.login.endpoints = env.endpoints;
  env.login.now = env.now;
  env.login.chromeCandidates = login::SplitChromeCandidates(build::kChromeCandidates);
  env.watchInterrupts = true;
  env.update.updateBase = env.endpoints.updateBase;
  env.update.version = std::string(build::kVersion);
  env.update.os = std::string(build::kOS);
  env.update.arch = std::string(build::kArch);
  env.update.publicKey = std::string(build::kUpdatePubkey);
  return env;
}

}  // namespace kivo::cli
