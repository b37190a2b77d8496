/*
 * Escapes text for URLs and takes absolute URLs apart with plain searches, not a full parser.
 * WireURL first cuts off the fragment, then checks the path and rewrites it only if some byte may
 * not stand there, while the query is escaped byte by byte. Host builds on Authority, and its
 * result has the form HostIsOnDomain expects.
 */
#include "base/url.h"

#include <cctype>

namespace kivo::url {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void appendPercent(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Needs a character that isHex accepts; others give a meaningless number. WireURL checks each
// escape before it calls this.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Bytes a path keeps unescaped when it is written again.
bool pathKeeps(unsigned char c) {
  return unreserved(c) || c == '$' || c == '&' || c == '+' || c == ',' || c == '/' || c == ':' ||
         c == ';' || c == '=' || c == '@';
}

// Bytes that may stand in a path as written.
bool pathAllows(unsigned char c) {
  return pathKeeps(c) || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '[' ||
         c == ']' || c == '%';
}

}  // namespace

Result<std::string> WireURL(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t pathStart = url.find_first_of("/?#", scheme + 3);
  if (pathStart == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(pathStart);
  // The fragment goes first, so a "?" inside it is not taken for the start of a query.
  rest = rest.substr(0, rest.find('#'));
  size_t q = rest.find('?');
  std::string_view path = rest.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q);

  bool asWritten = true;
  for (size_t i = 0; i < path.size(); ++i) {
    // An escape needs two more bytes: in "/%4" the "%" is at 1, and 1 + 2 reaches the size 3, so
    // it fails.
    if (path[i] == '%' && (i + 2 >= path.size() || !isHex(path[i + 1]) || !isHex(path[i + 2]))) {
      return Fail("invalid URL escape \"" + std::string(path.substr(i, 3)) + "\"");
    }
    asWritten = asWritten && pathAllows(static_cast<unsigned char>(path[i]));
  }

  std::string out(url.substr(0, pathStart));
  if (asWritten) {
    out += path;
  } else {
    for (size_t i = 0; i < path.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(path[i]);
      if (c == '%') {
        c = static_cast<unsigned char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
        i += 2;
      }
      // A decoded "%" is not among the kept bytes, so %25 is written as %25 again, while %41
      // becomes "A".
      if (pathKeeps(c)) {
        out.push_back(static_cast<char>(c));
      } else {
        appendPercent(out, c);
      }
    }
  }
  for (unsigned char c : query) {
    // A "%" in the query passes through, so existing escapes are not escaped twice.
    if (c <= 0x20 || c >= 0x7f) {
      appendPercent(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string QueryEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      // A literal "+" takes the branch below and becomes %2B, so it cannot be confused with a
      // space.
      out.push_back('+');
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string PathSegmentEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

std::string Authority(std::string_view absolute) {
  size_t scheme = absolute.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = absolute.substr(scheme + 3);
  size_t end = rest.find_first_of("/?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  // Drop any user information before the host.
  size_t at = rest.rfind('@');
  // The path is already cut off, so an "@" in it does not count; the last "@" left is taken as the
  // end of the user information.
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

std::string Host(std::string_view absolute) {
  if (absolute.rfind("http://", 0) != 0 && absolute.rfind("https://", 0) != 0) return "";
  std::string authority = Authority(absolute);
  // An IPv6 address has colons of its own, so the host ends at the bracket: "[::1]:9" gives
  // "[::1]".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

bool HostIsOnDomain(std::string_view host, std::string_view domain) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string h = lower(host), d = lower(domain);
  if (d.empty() || h.size() < d.size()) return false;
  if (h == d) return true;
  // The byte before the suffix must be a dot: at index 3, "app.kivo.com" has "." and
  // "evilkivo.com" has "l".
  return h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
         h[h.size() - d.size() - 1] == '.';
}

}  // namespace kivo::url
