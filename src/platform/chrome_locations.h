// Where Google Chrome is usually installed on this platform.
#pragma once

#include <string>
#include <vector>

namespace kivo::platform {

// The usual paths of the Chrome (or Chromium) executable, in the order they
// are tried. Linux: google-chrome-stable, google-chrome, chromium and
// chromium-browser in each PATH directory, then their standard install
// paths. macOS: the Chrome and Chromium app bundles, system-wide then in
// the home directory. Windows: Google\Chrome\Application\chrome.exe under
// %ProgramFiles%, %ProgramFiles(x86)% and %LocalAppData%.
std::vector<std::string> ChromeLocations();

}  // namespace kivo::platform
