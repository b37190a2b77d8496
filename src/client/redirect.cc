/*
 * Decides from plain values, without I/O, whether a reply is followed, what the next request looks
 * like and whether credentials may travel. A caller asks IsRedirect first and passes accepted
 * replies to NextHop, whose result is the input for the hop after it; that is how the count grows
 * and a dropped Authorization stays dropped. AuthorizationMayGo is a separate check on a URL's
 * scheme and host.
 */
#include "client/redirect.h"

#include "base/ascii.h"

namespace kivo::client {
namespace {

// Whether `host` is `first` or one of its subdomains (both lower case); an
// IPv6 literal only matches itself.
bool isDomainOrSubdomain(std::string_view host, std::string_view first) {
  if (host == first) return true;
  if (first.empty() || host.find_first_of(":%[") != std::string_view::npos) return false;
  // The dot tells x.api.kivo.com from evilapi.kivo.com, as both end in api.kivo.com. The size test
  // comes first, so the index cannot wrap below zero.
  return host.size() > first.size() && host.ends_with(first) &&
         host[host.size() - first.size() - 1] == '.';
}

// Whether `text` is a decimal number from 0 to 255 without leading zeros
// ("0" itself excepted).
bool isOctet(std::string_view text) {
  // Three digits at most keep the value below 1000, so it cannot overflow.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0')) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  std::string lower = ascii::ToLower(host);
  if (lower == "localhost" || lower == "[::1]") return true;
  // 127.a.b.c: four octets, the first 127.
  if (!lower.starts_with("127.")) return false;
  std::string_view rest = std::string_view(lower).substr(4);
  // Takes the second and third octets, each up to its dot. The last must fill the rest:
  // 127.0.0.1.evil.example fails on "1.evil.example".
  for (int part = 0; part < 2; ++part) {
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !isOctet(rest.substr(0, dot))) return false;
    rest.remove_prefix(dot + 1);
  }
  return isOctet(rest);
}

bool AuthorizationMayGo(std::string_view scheme, std::string_view host) {
  return scheme == "https" || (scheme == "http" && IsLoopbackHost(host));
}

bool IsRedirect(long status, std::string_view location) {
  bool redirectStatus =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirectStatus && !location.empty();
}

Result<RedirectState> NextHop(const RedirectState& from, long status, std::string_view nextScheme,
                              std::string_view nextHost, std::string_view firstHost,
                              int maxRedirects) {
  // With a limit of 10, a count of 9 passes and becomes 10; the next call fails.
  if (from.followed >= maxRedirects) {
    return Fail("stopped after " + std::to_string(maxRedirects) + " redirects");
  }
  std::string scheme = ascii::ToLower(nextScheme);
  if (scheme != "http" && scheme != "https") {
    return Fail("unsupported protocol scheme \"" + scheme + "\"");
  }
  RedirectState next = from;
  next.followed = from.followed + 1;
  next.https = scheme == "https";
  bool downToHTTP = from.https && !next.https;
  if (next.sendAuthorization &&
      (downToHTTP || !isDomainOrSubdomain(ascii::ToLower(nextHost), ascii::ToLower(firstHost)))) {
    next.sendAuthorization = false;
  }
  if (status != 307 && status != 308 && from.method != "GET" && from.method != "HEAD") {
    next.method = "GET";
    next.withContent = false;
  }
  return next;
}

}  // namespace kivo::client
