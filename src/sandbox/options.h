// kivo-sandbox's command line: options only, each with its value in the
// next word.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "sandbox/sandbox.h"

namespace kivo::sandbox {

struct CommandLine {
  bool help = false;
  SandboxOptions options;
};

// Reads `args` (without the program name) over `defaults`. Fails with
// "unknown option: X", "option X needs a value" or "bad port base: X"
// (a port base must leave room for all eight ports below 65536).
Result<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                     const SandboxOptions& defaults);

// The --help text.
std::string HelpText(const SandboxOptions& defaults);

// The lines printed once the servers listen: every address, the demo
// user, how to stop.
std::string StartBanner(const Sandbox& sandbox, const SandboxOptions& options);

}  // namespace kivo::sandbox
