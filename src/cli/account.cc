/*
 * Runs the account, version and update actions, each turning the result of another module into
 * text on the environment's output. Login obtains a record and saves it under the home directory;
 * the summary action resolves a record from that same home, and logout deletes it. Errors return
 * to the caller as results and are not printed here.
 */
#include "cli/account.h"

#include "auth/stored_auth.h"
#include "build_config.h"

namespace kivo::cli {

Result<void> CmdLogin(const std::vector<std::string>&, Environment& env) {
  Result<auth::StoredAuth> record = login::LoginWithBrowser(env.login, *env.out);
  if (!record) return std::unexpected(record.error());
  // The save comes before the confirmation, so when storing the record fails the user gets the
  // error and no "Logged in as" line.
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
  env.out->Write("Email:      " + record->email + "\n" +
                 "User ID:    " + record->userID + "\n" +
                 "Company ID: " + record->companyID + "\n" +
                 "Expires:    " + FormatClock(record->expiresAt) + "\n");
  return {};
}

Result<void> CmdVersion(const std::vector<std::string>&, Environment& env) {
  env.out->Write("kivo " + std::string(build::kVersion) + " (" + std::string(build::kOS) + "/" +
                 std::string(build::kArch) + ")\n");
  return {};
}

Result<void> CmdUpdate(const std::vector<std::string>&, Environment& env) {
  return update::CmdUpdate(env.update, *env.out);
}

}  // namespace kivo::cli
