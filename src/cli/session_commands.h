// The commands that manage kivo's own state rather than query the service:
// login, logout, whoami, version and update. Each is a plain action of the
// command registry; arguments after the name are ignored.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/environment.h"

namespace kivo::cli {

// Signs in through the browser and stores the session; prints
// "Logged in as %s" and "Company: %s" for the non-empty fields. A failure
// to store is "save auth: %w". With env.watchInterrupts, a stop request
// (Ctrl-C, SIGTERM, SIGHUP) during the login cancels it: "login cancelled",
// Chrome killed, its profile removed, nothing stored.
Result<void> CmdLogin(const std::vector<std::string>& args, Environment& env);
// Removes the stored session and prints "Logged out.".
Result<void> CmdLogout(const std::vector<std::string>& args, Environment& env);
// Prints e-mail, user ID, company ID and expiry time of a valid session.
Result<void> CmdWhoami(const std::vector<std::string>& args, Environment& env);
// Prints "kivo VERSION (OS/ARCH)". Never fails.
Result<void> CmdVersion(const std::vector<std::string>& args, Environment& env);
// Replaces the executable with the published, signed build. With
// env.watchInterrupts, a stop request (Ctrl-C, SIGTERM, SIGHUP) during the
// update cancels it: "update cancelled", the executable as it was, no
// temporary file left.
Result<void> CmdUpdate(const std::vector<std::string>& args, Environment& env);

}  // namespace kivo::cli
