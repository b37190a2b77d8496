// The web app's sign-in sessions: opened by the sign-in form, named by a
// random ID that travels in the session cookie, and checked by the auth
// server before it hands out a token. Safe to use from several threads.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::sandbox {

class SessionStore {
 public:
  // A new session's ID (32 hex digits). Fails when the random source does.
  Result<std::string> Open();
  bool IsOpen(std::string_view id) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> open_;
};

// The value of cookie `name` in a Cookie header, or "".
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace kivo::sandbox
