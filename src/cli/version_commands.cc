#include "cli/version_commands.h"

#include "build_config.h"
#include "cli/stop_requests.h"

namespace kivo::cli {

Result<void> CmdVersion(const std::vector<std::string>&, Environment& env) {
  env.out->Write("kivo " + std::string(build::kVersion) + " (" + std::string(build::kOS) + "/" +
                 std::string(build::kArch) + ")\n");
  return {};
}

Result<void> CmdUpdate(const std::vector<std::string>&, Environment& env) {
  // As for the login (session_commands.cc): a stop request cancels the
  // update, which then removes its temporary file and leaves the executable
  // as it was.
  StopRequests stops(env.watchInterrupts);
  update::UpdateConfig config = env.update;
  if (stops.Watching()) config.cancel = stops.Flag().get();
  return update::Run(config, *env.out);
}

}  // namespace kivo::cli
