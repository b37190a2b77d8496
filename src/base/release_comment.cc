/*
 * Writes the comment of a release and checks one against an expected file and version. The check
 * compares whole fields, never parts of them, so a longer name or version does not match a shorter
 * one.
 */
#include "base/release_comment.h"

namespace kivo {
namespace {

// True when `field` is one of the space- or tab-separated fields of `text`.
bool hasField(std::string_view text, std::string_view field) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == field) return true;
    // Steps past one separator, so a run of them yields empty fields, which match neither
    // "file:..." nor "version:...".
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string ReleaseComment(int64_t unixSeconds, std::string_view asset, std::string_view version) {
  return "timestamp:" + std::to_string(unixSeconds) + " file:" + std::string(asset) +
         " version:" + std::string(version);
}

Result<void> CheckReleaseComment(std::string_view comment, std::string_view asset,
                                 std::string_view version) {
  if (!hasField(comment, "file:" + std::string(asset))) {
    return Fail("signature is not for file " + std::string(asset));
  }
  if (!hasField(comment, "version:" + std::string(version))) {
    return Fail("signature is not for version " + std::string(version));
  }
  return {};
}

}  // namespace kivo
