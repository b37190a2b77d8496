// The test's side of the fake browser (testing/browser/fake_browser/): puts a copy
// of the program where a test wants a browser found, with the scenario
// beside it, and reads back what it recorded. Works the same on Linux and
// Windows; whether the browser and its helper still run is seen from
// outside, by whether their ports still take connections.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testing/browser/fake_browser/scenario.h"
#include "testing/files/temp_dir.h"

namespace kivo::testing {

class FakeBrowser {
 public:
  // Copies the fake to `relativePath` inside a new temporary folder
  // (folders made as needed, the platform's executable suffix added) and
  // writes `scenario` beside it.
  explicit FakeBrowser(const BrowserScenario& scenario,
                       const std::string& relativePath = "Fake Browser/chrome");
  // Asks a fake that still runs to end.
  ~FakeBrowser();
  FakeBrowser(const FakeBrowser&) = delete;
  FakeBrowser& operator=(const FakeBrowser&) = delete;

  // The executable to pass as a Chrome candidate.
  const std::string& Path() const { return path_; }
  // The temporary folder everything is in.
  const TempDir& Root() const { return root_; }
  // The arguments it was started with (empty before it ran).
  std::vector<std::string> Args() const;
  // The value of its --user-data-dir= argument.
  std::string UserDataDir() const;
  // How many times the page ran the token script.
  int TokenFetches() const;
  // Whether the browser's DevTools port, or its helper's port, takes
  // connections. False before the process opened it.
  bool IsRunning() const;
  bool HelperIsRunning() const;
  // Waits up to 10 seconds until the browser, and its helper when the
  // scenario has one, take connections; true when they do.
  bool WaitUntilRunning() const;
  // Waits up to 5 seconds for both to be gone (a killed job or group may
  // take a moment); true when they are.
  bool EndsSoon() const;

 private:
  std::string file(const char* name) const;
  TempDir root_;
  std::string path_;
  bool helper_ = false;
};

// Where the lookup of the built kivo finds a browser when none is set at
// build time, inside a test's folder: the place relative to the folder to
// pass to FakeBrowser, and the environment of kivo that leads the lookup
// there and makes "<folder>/Temp Folder" (a name with a space) its
// temporary folder, which must exist. On POSIX the browser is
// google-chrome-stable in PATH; on Windows Google\Chrome\Application\chrome
// in the local application data folder, the only one of its places set.
std::string SystemBrowserPlace();
std::map<std::string, std::string> SystemBrowserEnvironment(const std::string& folder);

}  // namespace kivo::testing
