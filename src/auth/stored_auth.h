// The one signed-in session of kivo: the credentials record, its file
// ~/.config/kivo/auth.json, and the rule that says when it is too old.
//
// The file holds the access token and the session cookies, so it is
// owner-only: the directory is created 0700, and every save writes a new
// 0600 file beside the old one, flushes it and renames it into place, so the
// file is never left truncated and never keeps wider bits of an older file.
#pragma once

#include <string>

#include "base/error.h"
#include "base/rfc3339.h"

namespace kivo::auth {

struct StoredAuth {
  std::string accessToken;        // bearer token of every service request
  std::string companyID;          // the user's company; REST paths use it
  std::string userID;             // from the token's claims
  std::string email;              // from the token's claims
  std::string cookie;             // "a=1; b=2": kept in the file only, never sent
  Time expiresAt = Time::Zero();  // unset means expired

  // True when `now` is later than the expiry minus 60 seconds.
  bool IsExpired(const Time& now) const;
};

// `home` is the user's home directory as the platform reports it (or the
// reason it could not); every operation fails with "get home dir: %w" when
// it is an error.

// home + ".config/kivo/auth.json".
Result<std::string> AuthFilePath(const Result<std::string>& home);

// The exact bytes of the file for `auth`: "{\n", six `  "key": value` lines
// in fixed order, "}" with no final line feed. Fails with the RFC 3339
// writer's error for an expiry outside the years 0 to 9999.
Result<std::string> EncodeAuth(const StoredAuth& auth);
// Reads a record from file content; unknown keys are ignored, a missing key
// or null leaves a field empty. Fails with the decoder's message.
Result<StoredAuth> DecodeAuth(std::string_view content);

// Writes the record. Fails with "create config dir: %w", "marshal auth: %w"
// or the file system's own error.
Result<void> SaveAuth(const Result<std::string>& home, const StoredAuth& auth);
// Reads the record without testing its expiry. Fails with
// "not logged in — run: kivo login" when there is no file,
// "read auth file: %w" or "parse auth file: %w".
Result<StoredAuth> LoadAuth(const Result<std::string>& home);
// Removes the file; no file is success. Fails with "remove auth file: %w".
Result<void> DeleteAuth(const Result<std::string>& home);
// LoadAuth, then "session expired — run: kivo login" when expired at `now`.
Result<StoredAuth> ResolveAuth(const Result<std::string>& home, const Time& now);

}  // namespace kivo::auth
