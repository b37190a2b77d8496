// The commands about kivo itself: version, which says which build runs,
// and update, which replaces it with the published one. Each is a plain
// action of the command registry; arguments after the name are ignored.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/environment.h"

namespace kivo::cli {

// Prints "kivo VERSION (OS/ARCH)". Never fails.
Result<void> CmdVersion(const std::vector<std::string>& args, Environment& env);
// Replaces the executable with the published, signed build. With
// env.watchInterrupts, a stop request (Ctrl-C, SIGTERM, SIGHUP) during the
// update cancels it: "update cancelled", the executable as it was, no
// temporary file left.
Result<void> CmdUpdate(const std::vector<std::string>& args, Environment& env);

}  // namespace kivo::cli
