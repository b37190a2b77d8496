#include "cli/environment.h"

#include "build_config.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace kivo::cli {
namespace {

std::vector<std::string> splitList(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t semi = list.find(';');
    std::string_view item = list.substr(0, semi);
    if (!item.empty()) out.emplace_back(item);
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace

Environment SystemEnvironment(Output& out, Output& err) {
  Environment env;
  env.out = &out;
  env.err = &err;
  env.home = platform::HomeDir();
  env.now = [] { return platform::Now(); };
  env.endpoints = DefaultEndpoints();
  env.login.endpoints = env.endpoints;
  env.login.chromeCandidates = splitList(build::kChromeCandidates);
  env.update.updateBase = env.endpoints.updateBase;
  env.update.version = std::string(build::kVersion);
  env.update.os = std::string(build::kOS);
  env.update.arch = std::string(build::kArch);
  env.update.publicKey = std::string(build::kUpdatePubkey);
  return env;
}

}  // namespace kivo::cli
