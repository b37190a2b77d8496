// The web app's sign-in sessions: opened by the sign-in form, named by a
// random ID that travels in the session cookie, and checked by the auth
// server before it hands out a token. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace kivo::sandbox {

// How many sessions a store keeps open by default.
inline constexpr size_t kMaxSessions = 1000;

class SessionStore {
 public:
  // A store that keeps at most `limit` sessions open (at least one): each
  // sign-in opens one and nothing else closes them, so without a bound a
  // sandbox left running would grow for ever.
  // A non-empty `fixedID` is every session's ID instead of a random one,
  // for tests that need to know the cookie the web app sets.
  explicit SessionStore(size_t limit = kMaxSessions, std::string fixedID = "")
      : limit_(limit > 0 ? limit : 1), fixedID_(std::move(fixedID)) {}

  // A new session's ID (32 hex digits, or the fixed ID). When `limit` sessions are open
  // already, the oldest is closed first. Fails when the random source does.
  Result<std::string> Open();
  bool IsOpen(std::string_view id) const;

 private:
  const size_t limit_;
  std::string fixedID_;  // empty: random IDs
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> open_;  // guarded by mu_
  std::deque<std::string> byAge_;            // the same IDs, oldest first; guarded by mu_
};

// The value of cookie `name` in a Cookie header, or "".
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace kivo::sandbox
