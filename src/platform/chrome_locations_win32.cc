/*
 * Builds one candidate path per base directory whose environment variable is set and not empty;
 * whether the file exists is not checked.
 */
#include "platform/chrome_locations.h"

#include "platform/env_vars.h"

namespace kivo::platform {

std::vector<std::string> ChromeLocations() {
  std::vector<std::string> out;
  for (const char* base : {"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"}) {
    std::string dir = GetEnv(base).value_or("");
    if (!dir.empty()) out.push_back(dir + "\\Google\\Chrome\\Application\\chrome.exe");
  }
  return out;
}

}  // namespace kivo::platform
