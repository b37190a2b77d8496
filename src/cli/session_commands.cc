#include "cli/session_commands.h"

#include "auth/stored_auth.h"
#include "cli/stop_requests.h"

namespace kivo::cli {

Result<void> CmdLogin(const std::vector<std::string>&, Environment& env) {
  // A stop request (Ctrl-C, SIGTERM, a closed terminal) cancels the login,
  // which then kills Chrome and removes its profile; without a watcher the
  // request would end the process and leave both behind. The watcher lives
  // until the record is saved or the login has failed.
  StopRequests stops(env.watchInterrupts);
  login::LoginConfig config = env.login;
  if (stops.Watching()) config.cancel = stops.Flag().get();
  Result<auth::StoredAuth> record = login::LoginWithBrowser(config, *env.out);
  if (!record) return std::unexpected(record.error());
  if (Result<void> saved = auth::SaveAuth(env.home, *record); !saved) {
    return Fail("save auth", saved.error());
  }
  if (!record->email.empty()) env.out->Write("Logged in as " + record->email + "\n");
  if (!record->companyID.empty()) env.out->Write("Company: " + record->companyID + "\n");
  return {};
}

Result<void> CmdLogout(const std::vector<std::string>&, Environment& env) {
  if (Result<void> removed = auth::DeleteAuth(env.home); !removed) return removed;
  env.out->Write("Logged out.\n");
  return {};
}

Result<void> CmdWhoami(const std::vector<std::string>&, Environment& env) {
  Result<auth::StoredAuth> record = auth::ResolveAuth(env.home, env.now());
  if (!record) return std::unexpected(record.error());
  env.out->Write("Email:      " + record->email + "\n" + "User ID:    " + record->userID + "\n" +
                 "Company ID: " + record->companyID + "\n" +
                 "Expires:    " + FormatClock(record->expiresAt) + "\n");
  return {};
}

}  // namespace kivo::cli
