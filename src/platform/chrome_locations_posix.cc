/*
 * Builds the list of candidate paths from fixed locations and the environment, without checking
 * that any of them exists. Repeats stay in: with /usr/bin in PATH, its entries appear again among
 * the fixed paths.
 */
#include "platform/chrome_locations.h"

#include "platform/env_vars.h"
#include "platform/files.h"

namespace kivo::platform {
std::vector<std::string> ChromeLocations() {
  std::vector<std::string> out;
#ifdef __APPLE__
  const char* bundles[] = {
      "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
      "/Applications/Chromium.app/Contents/MacOS/Chromium",
  };
  for (const char* b : bundles) out.push_back(b);
  std::string home = GetEnv("HOME").value_or("");
  if (!home.empty()) {
    // The bundle paths start with a slash, so they can be appended to the home directory as they
    // are.
    for (const char* b : bundles) out.push_back(home + b);
  }
#else
  const char* names[] = {"google-chrome-stable", "google-chrome", "chromium", "chromium-browser"};
  const std::string path = GetEnv("PATH").value_or("");
  // Each non-empty PATH entry, in order.
  size_t start = 0;
  // For "/a:/b", start goes 0, 3, 6 and the loop ends; an empty PATH makes one pass and adds
  // nothing.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // "." or "bin" would make the browser depend on the current directory.
    if (end > start && path[start] == '/') {
      std::string dir(path.substr(start, end - start));
      for (const char* n : names) out.push_back(JoinPath(dir, n));
    }
    start = end + 1;
  }
  const char* installed[] = {
      "/opt/google/chrome/chrome",  "/usr/bin/google-chrome-stable", "/usr/bin/google-chrome",
      "/usr/bin/chromium",          "/usr/bin/chromium-browser",     "/snap/bin/chromium",
      "/snap/bin/chromium-browser",
  };
  for (const char* p : installed) out.push_back(p);
#endif
  return out;
}

}  // namespace kivo::platform
