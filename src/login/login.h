// The browser login: start Chrome on a fresh profile with DevTools on, wait
// until the user has signed in to the web app in that window, then read the
// cookies and an access token through the page and return a new record.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "auth/stored_auth.h"
#include "base/endpoints.h"
#include "base/error.h"
#include "base/output.h"
#include "login/targets.h"
#include "login/websocket.h"
#include "platform/clock.h"
#include "platform/one_shot_event.h"

namespace kivo::login {

struct LoginConfig {
  Endpoints endpoints;
  // Chrome executables tried before the usual places (the build's
  // candidate list); see FindChrome.
  std::vector<std::string> chromeCandidates;
  // Whether the usual places of the platform are searched after
  // chromeCandidates; tests turn it off to control what is found.
  bool searchSystemChrome = true;
  // Time limits; the defaults are the product's, tests may shorten them.
  std::chrono::milliseconds portWait{15000};                   // for the DevTools port
  std::chrono::milliseconds signInWait{300000};                // for the user to sign in
  std::chrono::milliseconds pollPeriod{2000};                  // between sign-in checks
  std::chrono::milliseconds tokenPause{2000};                  // between token tries
  std::chrono::milliseconds scriptWait{5000};                  // for the page's token requests
  std::chrono::milliseconds cdpReplyWait{5000};                // per DevTools call
  std::chrono::milliseconds targetListWait = kTargetListWait;  // per target-list fetch
  WsLimits ws{};                                               // to open a DevTools connection
  // The clock the new record's expiry is taken from.
  std::function<Time()> now = platform::Now;
  int tokenTries = 5;
  // The caller's cancellation: once set while Chrome runs and before the
  // record is returned, Chrome is killed and the login fails with "login
  // cancelled" (at once while waiting for the port or the sign-in; between
  // token tries after sign-in). Optional; must outlive the call.
  const platform::OneShotEvent* cancel = nullptr;
};

// Runs the whole login and returns the new record (not saved here).
// Writes "Waiting for Kivo login...\n" once the DevTools port is known and
// "Extracting token...\n" once the user has signed in; nothing before the
// port is known. Fails with:
//  - "Chrome not found — install Google Chrome" (nothing made or started);
//  - the pipe error, or "launch Chrome: %w";
//  - "timed out waiting for Chrome debug port" (Chrome is killed);
//  - "login cancelled" (Chrome is killed; see LoginConfig::cancel);
//  - "login timed out after 5 minutes" (Chrome is killed);
//  - "browser was closed before login completed";
//  - "could not extract access token — try logging in again".
// After sign-in Chrome is left running, token or not. The temporary profile
// directory is removed on every way out. The token and cookies appear in no
// message.
Result<auth::StoredAuth> LoginWithBrowser(const LoginConfig& config, Output& progress);

}  // namespace kivo::login
