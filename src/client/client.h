// The authenticated client of the service: the session (token, company and
// user IDs), the endpoints it talks to, and the one rule that turns a reply
// into raw JSON or an error. Every REST operation, every BFF call and the
// generic `get` command end here.
//
// Each request carries five fixed headers: "Authorization: Bearer <token>",
// "Accept: application/json", "Origin" and "Referer" naming the web-app
// origin (the Referer with a trailing "/"), and a desktop browser's
// User-Agent. No cookie is sent. Replies may be gzip-encoded; they are
// decoded before they are looked at.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/endpoints.h"
#include "base/error.h"
#include "client/http.h"
#include "platform/buffer.h"

namespace kivo::client {

// Raw JSON bytes passed on unparsed: the reply body, held once, and the span
// of it that is the result (all of it for REST; result.data for a BFF
// reply). `text` views into `body`; moving a RawJson keeps it valid because
// a Buffer move keeps its data pointer. It may be empty.
struct RawJson {
  platform::Buffer body;
  std::string_view text;
  // Whether `text` is one valid JSON text, set by whoever checked it (the
  // body checker while the body arrived, or a decoder that validated the
  // reply `text` was cut from); nullopt when nobody has. Whoever narrows
  // `text` keeps this true only when the new span is a whole value of a
  // valid text.
  std::optional<bool> textValid;
};

// The time limit of one request, redirects and body included.
inline constexpr long kRequestTimeoutMs = 30000;

class Client {
 public:
  // A client for the session of `token`, `companyID` and `userID`, talking to
  // `endpoints` (DefaultEndpoints() in the program, loopback ones in tests),
  // with an HTTP client of its own limited to 30 seconds per request.
  Client(std::string token, std::string companyID, std::string userID, Endpoints endpoints);
  // The same with other HTTP options (tests use short time limits).
  Client(std::string token, std::string companyID, std::string userID, Endpoints endpoints,
         HttpOptions options);

  const std::string& CompanyID() const { return companyID_; }
  const std::string& UserID() const { return userID_; }
  const Endpoints& endpoints() const { return endpoints_; }

  // GET of a REST path or a URL: a `path` that starts with "/" is appended
  // to the REST base as it is (no separator added); anything else, empty
  // text included, is used unchanged as the URL. Then as GetURL.
  [[nodiscard]] Result<RawJson> Get(std::string_view path);

  // GET of the absolute URL `rawURL` with the fixed headers. Returns the
  // body unchanged for a status from 200 to 299, whatever it holds (it may
  // be empty or not JSON). Fails with
  //   - the URL parser's message when `rawURL` cannot be parsed;
  //   - "request failed: <method> <url>: <cause>" when no reply came (network,
  //     TLS, time limit before the headers, too many redirects, a scheme
  //     other than http or https, plain http to a host other than loopback,
  //     which the token must not cross the network over);
  //   - "read response: <cause>" when the body broke off or the time limit
  //     ran out while it arrived;
  //   - "HTTP <status>: <the body's first 400 bytes>" for any other status.
  [[nodiscard]] Result<RawJson> GetURL(std::string_view rawURL);

  // POST to `rawURL`, otherwise as GetURL. With a body (an empty one counts)
  // its bytes are sent with "Content-Type: application/json"; without one
  // the request has no content and no Content-Type.
  [[nodiscard]] Result<RawJson> Post(std::string_view rawURL, std::optional<std::string> body);

 private:
  // setHeaders and do: adds the fixed headers (and the JSON Content-Type
  // when `jsonBody`), sends, and applies the status rule.
  Result<RawJson> send(HttpRequest request, bool jsonBody);

  std::string token_;
  std::string companyID_;
  std::string userID_;
  Endpoints endpoints_;
  std::unique_ptr<HttpClient> http_;
};

}  // namespace kivo::client
