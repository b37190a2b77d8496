// URL escaping and host reading. Properties: escaped text holds only
// unreserved characters and %XX escapes with upper-case hex (and "+" for a
// space in a query), and unescaping gives back the input; a path segment
// escape holds no "/", "?" or "#"; a host is on its own domain.
#include <string>

#include "base/url.h"
#include "fuzz/fuzz_util.h"

namespace {

using kivo::fuzz::Check;

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is not what the escapers write
}

std::string unescape(std::string_view escaped, bool plusIsSpace) {
  std::string out;
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '%') {
      Check(i + 2 < escaped.size(), "escape complete");
      int hi = hexValue(escaped[i + 1]);
      int lo = hexValue(escaped[i + 2]);
      Check(hi >= 0 && lo >= 0, "escape is %XX with upper-case hex");
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (plusIsSpace && c == '+') {
      out += ' ';
    } else {
      Check(unreserved(c), "only unreserved characters stay unescaped");
      out += c;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = kivo::fuzz::AsText(data, size);
  std::string query = kivo::url::QueryEscape(text);
  Check(unescape(query, true) == text, "query escape round trip");
  std::string segment = kivo::url::PathSegmentEscape(text);
  Check(unescape(segment, false) == text, "path segment escape round trip");
  Check(segment.find_first_of("/?#") == std::string::npos, "a segment stays one segment");

  std::string host = kivo::url::Host(text);
  (void)kivo::url::Authority(text);
  if (!host.empty()) {
    Check(kivo::url::HostIsOnDomain(host, host), "a host is on its own domain");
  }
  return 0;
}
