// The session commands: login, logout and whoami, which sign in through the
// browser, forget the stored session and show it. Each is a plain action of
// the command registry; arguments after the name are ignored.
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

}  // namespace kivo::cli
