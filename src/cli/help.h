// The help screen, laid out from the command registry.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/output.h"
#include "cli/environment.h"

namespace kivo::cli {

// The help screen without its final line feed: "Usage: kivo <command>", an
// empty line, then each section that has commands (heading, then one line
// per command: two spaces, name and placeholder padded to 27 columns, the
// help line), sections separated by one empty line.
std::string UsageText();

// Writes the help screen and one line feed to `err`.
void PrintUsage(Output& err);

// The `help`, `-h` and `--help` action.
Result<void> CmdHelp(const std::vector<std::string>& args, Environment& env);

}  // namespace kivo::cli
