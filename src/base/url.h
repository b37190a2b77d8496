// Escaping of text for URLs.
#pragma once

#include <string>
#include <string_view>

namespace kivo::url {

// Escapes `value` for a query parameter: ASCII letters, digits and "-._~"
// stay, a space becomes "+", every other byte becomes %XX (upper-case hex).
std::string QueryEscape(std::string_view value);

// Escapes `value` as one path segment: ASCII letters, digits and "-._~"
// stay, every other byte (slash, space, "?", "#", "%" ...) becomes %XX, so
// the value can add no segment, query or fragment to the URL.
std::string PathSegmentEscape(std::string_view value);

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
