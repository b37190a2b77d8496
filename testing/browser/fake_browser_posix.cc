/*
 * The browser's place relative to a folder, and an environment whose PATH is that folder's bin
 * alone.
 */
#include "testing/browser/fake_browser.h"

namespace kivo::testing {

std::string SystemBrowserPlace() { return "bin/google-chrome-stable"; }

std::map<std::string, std::string> SystemBrowserEnvironment(const std::string& folder) {
  return {{"PATH", folder + "/bin"}, {"TMPDIR", folder + "/Temp Folder"}};
}

}  // namespace kivo::testing
