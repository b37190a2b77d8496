// The dispatcher: one run of kivo performs exactly one command.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/environment.h"
#include "client/operations.h"

namespace kivo::cli {

// Looks args[0] up in the registry by exact name and runs it. No arguments,
// or a help name, print the help screen; an unknown name prints
// "unknown command: NAME", an empty line and the help screen; all of these
// to env.err, without error. A command's own error is returned unchanged,
// for the caller to print once as "error: ...".
Result<void> Run(const std::vector<std::string>& args, Environment& env);

// The call runner of every query: resolves the stored credentials, builds
// the client, performs `op` and prints its JSON re-indented (or the bytes
// unchanged when they are not one JSON text), then a line feed.
Result<void> Call(Environment& env, const client::Operation& op, const client::Arguments& args);

}  // namespace kivo::cli
