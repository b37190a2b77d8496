// Every way out of the browser login as one table, played by each browser
// the tests can drive: the fake browser (src/login/login_test.cc, every
// platform) and a real headless Chromium against the fake web app
// (src/login/login_posix_test.cc). A row says what the browser and the web
// app do, and what the login must give back, print and leave behind.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "login/login.h"

namespace kivo::testing {

// What the browser and the web app do in one way out.
struct BrowserPlay {
  bool signsIn = true;              // the page signs in (false: it never does)
  int emptyTokenReplies = 0;        // token requests answered without one first
  bool closesBeforeSignIn = false;  // the window closes by itself while waiting
  bool announcesPort = true;        // the DevTools port appears on stderr
  bool helper = false;              // a helper process that must end with it
                                    // (a browser that can start one)
};

// A browser as the login meets it, made afresh for each way out.
class LoginBrowser {
 public:
  virtual ~LoginBrowser() = default;
  // The login's configuration: this browser as its only one, the web app's
  // endpoints, waits that suit it.
  virtual login::LoginConfig Config() const = 0;
  // The arguments it was started with, and its --user-data-dir= value.
  virtual std::vector<std::string> Args() const = 0;
  virtual std::string UserDataDir() const = 0;
  // Waits until it runs (and its helper, if any); true when it does.
  virtual bool WaitUntilRunning() const = 0;
  virtual bool IsRunning() const = 0;
  // True when it (and all it started) has ended, or ends within what this
  // browser needs to be seen gone.
  virtual bool EndsSoon() const = 0;
  // How many times the page asked for a token.
  virtual int TokenFetches() const = 0;
  // The token and the cookies a login that signs in must return.
  virtual std::string Token() const = 0;
  virtual std::string Cookie() const = 0;
};

struct LoginBrowserKind {
  // Makes the browser (and what it talks to) for one way out.
  std::function<std::unique_ptr<LoginBrowser>(const BrowserPlay&)> make;
  // A wait (for the sign-in, for the port) that runs out in this browser's
  // time, before it would get there.
  std::chrono::milliseconds shortWait;
};

// The kind whose browsers are `Browser`s, each made from the play.
template <class Browser>
LoginBrowserKind KindOf(std::chrono::milliseconds shortWait) {
  return {.make = [](const BrowserPlay& play) -> std::unique_ptr<LoginBrowser> {
            return std::make_unique<Browser>(play);
          },
          .shortWait = shortWait};
}

// Runs the login through every way out with browsers of `kind`, each row
// under a SCOPED_TRACE of its name, with gtest's EXPECT/ASSERT.
void ExpectEveryWayOut(const LoginBrowserKind& kind);

}  // namespace kivo::testing
