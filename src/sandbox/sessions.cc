/*
 * Keeps the open session IDs in a set for lookup and in a queue by age for eviction, both under
 * mu_, and reads single values out of a Cookie header.
 */
#include "sandbox/sessions.h"

#include "platform/random.h"

namespace kivo::sandbox {

Result<std::string> SessionStore::Open() {
  if (!fixedID_.empty()) {
    std::lock_guard<std::mutex> lock(mu_);
    // Opening the fixed ID again inserts nothing, so the queue gets no duplicate.
    if (open_.insert(fixedID_).second) byAge_.push_back(fixedID_);
    return fixedID_;
  }
  auto bytes = platform::RandomBytes(16);
  if (!bytes) return Fail("open session", bytes.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : *bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  std::lock_guard<std::mutex> lock(mu_);
  // Makes room first: with a limit_ of 3 and three sessions open, the oldest is closed.
  while (byAge_.size() >= limit_) {
    open_.erase(byAge_.front());
    byAge_.pop_front();
  }
  open_.insert(id);
  byAge_.push_back(id);
  return id;
}

bool SessionStore::IsOpen(std::string_view id) const {
  std::lock_guard<std::mutex> lock(mu_);
  return !id.empty() && open_.find(id) != open_.end();
}

std::string CookieValue(std::string_view header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = header.substr(pos, end - pos);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // Only the first "=" separates name and value, so a value may contain more. A piece without
    // one is skipped.
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      return std::string(pair.substr(eq + 1));
    }
    pos = end + 1;
  }
  return "";
}

}  // namespace kivo::sandbox
