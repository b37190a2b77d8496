// The one HTTP client of kivo, over libcurl. This is the only file pair that
// includes <curl/curl.h>. It knows nothing of the service: callers set the
// headers, the limits and what to do with the body.
//
// Redirects are followed here, not by libcurl, so that the rules hold
// exactly: at most `maxRedirects` in a row; a 301, 302 or 303 answer to a
// POST turns it into a GET without body; 307 and 308 repeat method and
// body; a redirect without Location is not followed (the 3xx reply is
// returned); the "Authorization" header is dropped once a redirect leaves
// the first host and its subdomains or goes from https down to http, and
// is not sent again on later redirects of that request (see
// client/redirect.h). A request carrying "Authorization" is not sent at
// all over plain http to a host other than loopback (localhost,
// 127.0.0.0/8, [::1]): it fails at the kNoResponse stage with
// kPlainHttpRefusal. Only http and https are spoken. The path goes out
// exactly as given: "." and ".." segments are not removed. Proxies come
// from the environment (HTTPS_PROXY, HTTP_PROXY and NO_PROXY in either
// case; upper-case HTTP_PROXY not when running as a CGI program), but a
// loopback host (localhost, 127.0.0.0/8, ::1) is always reached directly.
// Certificates are always verified against the system's roots (the hashed
// CA directory, else the bundle file; on Windows the certificate store)
// and the host name, those of an https proxy as well as the server's; on
// Windows kivo also checks the server's chain itself before any request
// byte goes out (platform/tls_check.h). A refused certificate fails at the
// kNoResponse stage, in libcurl-over-OpenSSL's words ("GET <url>: SSL
// certificate problem: self-signed certificate").
//
// Every reply is bounded: its header lines to 1 MiB in all, a body held in
// memory to 1 GiB after decoding (see client/reply_reader.h); beyond either
// the exchange fails at the kReadBody stage with "headers too large" or
// "body larger than 1 GiB".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/buffer.h"

namespace kivo::client {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;             // absolute http or https URL
  // Sent as given, in this order. Names are matched case-insensitively
  // where the redirect rule needs to find "Authorization".
  std::vector<std::pair<std::string, std::string>> headers;
  // Request content; nullopt sends none (and no Content-Length body).
  std::optional<std::string> body;
};

struct HttpOptions {
  long totalTimeoutMs = 0;  // the whole exchange, redirects included; 0: none
  long connectTimeoutMs = 30000;
  // Abandon the transfer when it moves fewer than lowSpeedBytes per second
  // for lowSpeedSeconds; 0: no such rule.
  long lowSpeedBytes = 0;
  long lowSpeedSeconds = 0;
  int maxRedirects = 10;
  bool acceptGzip = true;  // send "Accept-Encoding: gzip" and decode
  // Asked on the calling thread while an exchange runs, at least once a
  // second even while no byte moves; once it returns true the exchange ends
  // at once and fails at the stage it had reached, in libcurl's words.
  // Empty: never asked.
  std::function<bool()> stopRequested;
};

struct HttpResponse {
  long status = 0;
  platform::Buffer body;  // the whole body, held once
};

// Why an exchange failed, and how far it got.
struct HttpFailure {
  enum Stage {
    kNoResponse,  // no reply: scheme, network, TLS, time limit, redirect limit
    kReadBody,    // the reply came but its body could not be read to the end
    kBadURL,      // the request's URL could not be parsed; nothing was sent
  };
  Stage stage;
  // kNoResponse: "GET https://host/path: <libcurl's words>" (method and URL
  // first); a URL whose scheme is not http or https reads
  // "GET foo: unsupported protocol scheme """, one refused for plain http
  // "GET http://host/path: <kPlainHttpRefusal>". kReadBody: libcurl's words.
  // kBadURL: the URL parser's message, "parse "<url>": <reason>".
  Error cause;
};

// Why a request carrying "Authorization" to a plain-http URL off loopback
// was not sent.
inline constexpr const char* kPlainHttpRefusal =
    "refusing to send the session token over plain http — use https";

template <class T>
using HttpResult = std::expected<T, HttpFailure>;

// Receives the body in pieces as it arrives; returns false to stop reading
// (the exchange then ends successfully with what was taken).
using BodySink = std::function<bool(std::string_view piece)>;

// Watches a reply body while it arrives, so that work on it can overlap the
// transfer. It hears only of a final reply whose whole body lands in one
// buffer of known size that does not move (the reply has a Content-Length,
// no Transfer-Encoding and no Content-Encoding but identity); for any other
// reply it is not called at all. The body may still turn out longer than
// announced: whoever uses what the watcher concluded compares lengths.
// All calls come from the thread that called Do.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  // The body of a reply with `status` will be `size` bytes at `data`; none
  // are there yet.
  virtual void Start(long status, const char* data, size_t size) = 0;
  // The first `received` bytes are in place.
  virtual void Received(size_t received) = 0;
  // No more bytes will come, whole body or not. After this returns the
  // bytes may move or go away: the watcher must have stopped reading them.
  virtual void Stop() = 0;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends `request` and reads the whole body into memory (at most 1 GiB), sized once from
  // Content-Length when the reply has one. Any status is a success here.
  // With a `watcher`, tells it about the body as it arrives (see
  // BodyWatcher).
  HttpResult<HttpResponse> Do(const HttpRequest& request, BodyWatcher* watcher = nullptr);

  // Sends `request` and hands the body to `sink` instead of holding it.
  // Returns the final status.
  HttpResult<long> DoStreaming(const HttpRequest& request, const BodySink& sink);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;  // the curl handle with its header list and error buffer
};

// The hosts that go without proxy: loopback ("localhost,127.0.0.0/8,::1"),
// then the entries of `fromEnvironment` (the NO_PROXY value, if any) after
// a comma; a lone "*" (every host) stays alone.
std::string NoProxyList(const std::optional<std::string>& fromEnvironment);

// The proxy of plain-http requests that libcurl does not take from the
// environment itself: the upper-case HTTP_PROXY value `upper`, unless the
// lower-case http_proxy (`lower`) is set, which libcurl reads and which
// wins, or kivo runs as a CGI program (`underCGI`: REQUEST_METHOD is set),
// where HTTP_PROXY may come from a request's "Proxy:" header. nullopt when
// libcurl's own choice stands.
std::optional<std::string> UpperCaseHTTPProxy(const std::optional<std::string>& lower,
                                              const std::optional<std::string>& upper,
                                              bool underCGI);

}  // namespace kivo::client
