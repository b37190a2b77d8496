// What the fake browser does, as a test chooses it. The test writes it as
// "key=value" lines into the file "scenario" beside the fake's executable;
// the fake reads it from there, since the login starts the browser with
// Chrome's arguments only.
#pragma once

#include <string>

namespace kivo::testing {

struct BrowserScenario {
  // Announce "DevTools listening on ws://127.0.0.1:PORT/..." on the error
  // output; false stands for a browser that never gets that far.
  bool announce = true;
  // Target-list requests answered with the start page before the page
  // moves on to a signed-in path ("/expenses"); -1: never signs in.
  int signInAfterLists = 1;
  // What the page's token script leaves behind: the access token (empty:
  // the auth server gave none) and the company ID from local storage.
  std::string token{};
  std::string companyId{};
  // Token scripts that find no token before `token` is handed out.
  int emptyTokenFetches = 0;
  // The cookies of the service's origins, "name=value" pairs joined by "; ".
  std::string cookies{};
  // Milliseconds after which the browser ends by itself, as when the user
  // closes the window; 0: not before `lifetimeMs`.
  int exitAfterMs = 0;
  // Start one helper process that must end with the browser.
  bool helper = false;
  // The longest the fake (and its helper) lives, so that none outlives a
  // failed test for long.
  int lifetimeMs = 60000;
};

// The file text of `scenario`.
std::string EncodeScenario(const BrowserScenario& scenario);
// Reads the file text back; unknown keys and malformed lines are skipped.
BrowserScenario DecodeScenario(const std::string& text);

// Names of the files the fake writes beside its executable.
inline constexpr char kScenarioFile[] = "scenario";
inline constexpr char kArgsFile[] = "args";                   // one argument per line
inline constexpr char kPortFile[] = "port";                   // its DevTools port
inline constexpr char kHelperPortFile[] = "helper-port";      // a port its helper listens on
inline constexpr char kTokenFetchesFile[] = "token-fetches";  // token scripts run so far
// The argument that makes the executable act as the helper.
inline constexpr char kHelperFlag[] = "--fake-helper";

}  // namespace kivo::testing
