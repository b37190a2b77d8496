/*
 * Turns a scenario into one "key=value" line per field and reads such lines back over a
 * default-built one, so a key that is absent keeps its default. The key strings stand in both
 * functions and must match, as a key without a match is dropped without an error.
 */
#include "testing/browser/fake_browser/scenario.h"

#include <sstream>

namespace kivo::testing {
namespace {

int toInt(const std::string& text, int fallback) {
  // std::stoi reads a leading number, so "12ms" gives 12; empty text, letters or an out-of-range
  // number throw and give the fallback.
  try {
    return std::stoi(text);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

std::string EncodeScenario(const BrowserScenario& s) {
  std::ostringstream out;
  out << "announce=" << (s.announce ? 1 : 0) << "\n"
      << "sign_in_after_lists=" << s.signInAfterLists << "\n"
      << "token=" << s.token << "\n"
      << "company_id=" << s.companyId << "\n"
      << "empty_token_fetches=" << s.emptyTokenFetches << "\n"
      << "cookies=" << s.cookies << "\n"
      << "exit_after_ms=" << s.exitAfterMs << "\n"
      << "helper=" << (s.helper ? 1 : 0) << "\n"
      << "lifetime_ms=" << s.lifetimeMs << "\n";
  return out.str();
}

BrowserScenario DecodeScenario(const std::string& text) {
  BrowserScenario s;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first '=' splits, so "cookies=a=1; b=2" keeps "a=1; b=2" whole as its value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "announce") s.announce = value == "1";
    if (key == "sign_in_after_lists") s.signInAfterLists = toInt(value, s.signInAfterLists);
    if (key == "token") s.token = value;
    if (key == "company_id") s.companyId = value;
    if (key == "empty_token_fetches") s.emptyTokenFetches = toInt(value, 0);
    if (key == "cookies") s.cookies = value;
    if (key == "exit_after_ms") s.exitAfterMs = toInt(value, 0);
    if (key == "helper") s.helper = value == "1";
    if (key == "lifetime_ms") s.lifetimeMs = toInt(value, s.lifetimeMs);
  }
  return s;
}

}  // namespace kivo::testing
