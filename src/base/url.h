// Escaping of text for URLs.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::url {

// Escapes `value` for a query parameter: ASCII letters, digits and "-._~"
// stay, a space becomes "+", every other byte becomes %XX (upper-case hex).
std::string QueryEscape(std::string_view value);

// Escapes `value` as one path segment: ASCII letters, digits and "-._~"
// stay, every other byte (slash, space, "?", "#", "%" ...) becomes %XX, so
// the value can add no segment, query or fragment to the URL.
std::string PathSegmentEscape(std::string_view value);

// `url` (an absolute URL) as it goes on the wire. A path made only of bytes
// that may stand in a URL path (letters, digits, "-._~!$&'()*+,;=:@[]/" and
// %XX escapes) is kept as written, escapes and dot segments included.
// Otherwise the path is decoded and written again with every byte other
// than a letter, a digit or one of "-._~$&+,/:;=@" as %XX in upper-case hex
// (so "/x y" becomes "/x%20y", "/é" "/%C3%A9"). In the query, bytes that
// cannot stand in a URL at all (space, control characters, non-ASCII) are
// written as %XX; the rest stays. A fragment is never sent and is dropped.
// Fails with "invalid URL escape "%zz"" for a "%" in the path that is not
// followed by two hex digits. Text without "://" is returned unchanged.
Result<std::string> WireURL(std::string_view url);

// The authority ("host" or "host:port") of an absolute URL such as
// "https://app.example.com:8080/x"; empty when `absolute` has no "://".
std::string Authority(std::string_view absolute);

// The host name of an absolute http or https URL, without user
// information or port ("app.kivo.com" for "https://app.kivo.com:8080/x");
// empty for any other text.
std::string Host(std::string_view absolute);

// True when `host` is `domain` itself or a subdomain of it (case-blind, as
// host names are): "app.kivo.com" and "kivo.com" are on "kivo.com",
// "evilkivo.com" is not.
bool HostIsOnDomain(std::string_view host, std::string_view domain);

}  // namespace kivo::url
