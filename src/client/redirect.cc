#include "client/redirect.h"

#include "base/ascii.h"

namespace kivo::client {
namespace {

// Whether `host` is `first` or one of its subdomains (both lower case); an
// IPv6 literal only matches itself.
bool isDomainOrSubdomain(std::string_view host, std::string_view first) {
  if (host == first) return true;
  if (first.empty() || host.find_first_of(":%[") != std::string_view::npos) return false;
  return host.size() > first.size() && host.ends_with(first) &&
         host[host.size() - first.size() - 1] == '.';
}

}  // namespace

bool IsRedirect(long status, std::string_view location) {
  bool redirectStatus =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirectStatus && !location.empty();
}

Result<RedirectState> NextHop(const RedirectState& from, long status, std::string_view nextScheme,
                              std::string_view nextHost, std::string_view firstHost,
                              int maxRedirects) {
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
