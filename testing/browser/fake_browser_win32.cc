/*
 * The browser's place under a folder, and variables that match it: LOCALAPPDATA names its first
 * part, TMP and TEMP one shared folder.
 */
#include "testing/browser/fake_browser.h"

namespace kivo::testing {

std::string SystemBrowserPlace() { return "Local App Data/Google/Chrome/Application/chrome"; }

std::map<std::string, std::string> SystemBrowserEnvironment(const std::string& folder) {
  std::string temp = folder + "\\Temp Folder";
  return {{"LOCALAPPDATA", folder + "\\Local App Data"}, {"TMP", temp}, {"TEMP", temp}};
}

}  // namespace kivo::testing
