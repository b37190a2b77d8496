// The Chrome executable of the login tests that drive a real browser: a
// shell script that records its process id and arguments, then runs a body
// of the test's choice (usually Debian's Chromium, headless, through
// testing/browser/chromium-headless.sh). The destructor kills the
// process it started if it still runs, so no browser outlives a test.
#pragma once

#include <string>
#include <vector>

#include "testing/files/temp_dir.h"

namespace kivo::testing {

class ChromiumWrapper {
 public:
  // `body` is shell text run after the recording; "$@" holds the login's
  // arguments.
  explicit ChromiumWrapper(const std::string& body);
  ~ChromiumWrapper();
  ChromiumWrapper(const ChromiumWrapper&) = delete;
  ChromiumWrapper& operator=(const ChromiumWrapper&) = delete;

  // Execs testing/browser/chromium-headless.sh with the login's arguments.
  static std::string HeadlessBody();
  // Runs the headless wrapper for `seconds`, then kills it and exits, as
  // if the user closed the window.
  static std::string ClosingBody(int seconds);

  // The executable script to pass as a Chrome candidate.
  const std::string& Path() const { return path_; }
  // The arguments it was started with (empty before it ran).
  std::vector<std::string> Args() const;
  // The value of its --user-data-dir= argument.
  std::string UserDataDir() const;
  // True while the recorded process exists and has not ended.
  bool IsRunning() const;
  // Kills the recorded process (if it still runs) and waits until it is gone.
  void Kill();

 private:
  int pid() const;
  TempDir dir_;
  std::string path_;
};

}  // namespace kivo::testing
