// The redirect rule of the HTTP client, as pure functions of what a reply
// said and where it leads, so that it can be tested (and fuzzed) without a
// server.
//
// A reply is followed when its status is 301, 302, 303, 307 or 308 and it
// names a location (an empty Location is none). At most `maxRedirects` are
// followed in a row. A 301, 302 or 303 answer to anything but GET or HEAD
// turns the request into a GET without content; 307 and 308 repeat method
// and content. "Authorization" is dropped once a redirect leads off the
// first host and its subdomains, or from https down to plain http (the
// token would cross the network in clear text), and stays dropped for the
// rest of the request. Only http and https are followed.
//
// Before the first hop the same concern is settled once: Authorization goes
// over https, or over plain http to this machine's loopback only, where it
// crosses no network (AuthorizationMayGo).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::client {

// Whether a reply with `status` and the (trimmed) Location value `location`
// is a redirect to follow.
bool IsRedirect(long status, std::string_view location);

// Whether `host`, as a parsed URL holds it (any case; an IPv6 address in
// brackets), names this machine's loopback: "localhost", an IPv4 address
// of 127.0.0.0/8 as four decimal numbers, or "[::1]". The URL parser writes
// every other spelling of those addresses ("127.1", "[0:0::1]") in these
// forms first; anything else is not loopback here.
bool IsLoopbackHost(std::string_view host);

// Whether a request that carries "Authorization" may go to a URL of
// `scheme` (lower case) and `host` (as for IsLoopbackHost): over https
// always, over plain http only to loopback, over nothing else.
bool AuthorizationMayGo(std::string_view scheme, std::string_view host);

// Where a request stands between two hops.
struct RedirectState {
  std::string method = "GET";
  bool withContent = false;       // the request content is sent
  bool sendAuthorization = true;  // "Authorization" still goes out
  int followed = 0;               // redirects followed so far
  bool https = false;             // the current hop goes over https
};

// The state of the next hop after a reply with `status` (one that
// IsRedirect accepted) whose location resolved to a URL of `nextScheme` and
// `nextHost` (both as in the URL, any case). `firstHost` is the host of the
// request's first URL; `from.https` says whether the hop that answered went
// over https. Fails with "stopped after <max> redirects" when the
// limit is used up, and with "unsupported protocol scheme "<scheme>"" (the
// scheme lower-cased) for anything but http and https; the caller puts the
// method and the new URL before either.
Result<RedirectState> NextHop(const RedirectState& from, long status, std::string_view nextScheme,
                              std::string_view nextHost, std::string_view firstHost,
                              int maxRedirects);

}  // namespace kivo::client
