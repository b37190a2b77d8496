// HttpClient over one libcurl easy handle.
//
// libcurl does the talking; this file decides everything that must hold
// exactly: which schemes are spoken, how redirects are followed (libcurl's
// own following would send Authorization again when a redirect comes back
// to the first host), the one time limit over the whole exchange, and the
// split between "no reply" and "the reply's body broke". Each hop of a
// request is one curl_easy_perform on the same handle, so connections are
// reused across redirects and across calls.
//
// The body is written straight into a platform::Buffer sized once from
// Content-Length when the reply carries one and is not encoded.
#include "client/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "base/url.h"
#include "client/redirect.h"
#include "client/reply_reader.h"
#include "platform/env_vars.h"
#include "platform/root_bundle.h"
#include "platform/tls_check.h"

namespace kivo::client {
namespace {

// libcurl's receive buffer (default 16 KiB). Measured on 100 MB bodies:
// 512 KiB fetched about 10% faster than 16 KiB, but the command's time is
// set by the JSON work that follows, and the larger buffer's touched pages
// add to the peak resident size; 64 KiB costs nothing measurable in either.
constexpr long kReceiveBufferSize = 64 * 1024;

using Clock = std::chrono::steady_clock;

// The scheme of `url` as a URL parser reads it: the letters before the first
// ":" when they form a valid scheme, lower-cased; empty for a URL without
// one ("foo", "/path", "").
std::string schemeOf(std::string_view url) {
  size_t i = 0;
  while (i < url.size()) {
    char c = url[i];
    bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    bool other =
        std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    if (letter || (i > 0 && other)) {
      ++i;
      continue;
    }
    break;
  }
  if (i == 0 || i >= url.size() || url[i] != ':') return "";
  return ascii::ToLower(url.substr(0, i));
}

// Owner of a CURLU handle.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string urlPart(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

// The libcurl callbacks hand each line and piece to the hop's ReplyReader.
// A different count than given makes libcurl abort the transfer.
size_t headerCallback(char* data, size_t size, size_t count, void* user) {
  size_t n = size * count;
  return static_cast<ReplyReader*>(user)->OnHeader(std::string_view(data, n)) ? n : 0;
}

size_t writeCallback(char* data, size_t size, size_t count, void* user) {
  size_t n = size * count;
  return static_cast<ReplyReader*>(user)->OnBody(std::string_view(data, n)) ? n
                                                                            : CURL_WRITEFUNC_ERROR;
}

// The server certificate check kivo makes itself where the TLS library does
// not make it in the handshake (see platform/tls_check.h). libcurl calls it
// once the connection of a transfer is up, new or reused, and before the
// request goes out; a refusal aborts the transfer and is kept here for the
// error. `https` and `host` describe the hop about to be sent.
struct PeerCheck {
  CURL* curl = nullptr;
  bool https = false;
  std::string host;
  std::optional<Error> refusal;
};

int prereqCallback(void* user, char*, char*, int, int) {
  auto* check = static_cast<PeerCheck*>(user);
  if (!check->https) return CURL_PREREQFUNC_OK;
  // Where the check is made, kivo's libcurl speaks TLS through Schannel,
  // whose connection handle the platform code reads; anything else shows no
  // handle and is refused.
  curl_tlssessioninfo* info = nullptr;
  const void* context = nullptr;
  if (curl_easy_getinfo(check->curl, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info != nullptr &&
      info->backend == CURLSSLBACKEND_SCHANNEL) {
    context = info->internals;
  }
  try {
    Result<void> checked = platform::CheckServerCertificate(context, check->host);
    if (checked) return CURL_PREREQFUNC_OK;
    check->refusal = std::move(checked.error());
  } catch (...) {
    // Nothing may pass through libcurl; without a word of the cause the
    // transfer still ends unsent, as "aborted by pre-request callback".
  }
  return CURL_PREREQFUNC_ABORT;
}

// Installs the indexed bundle's roots into each TLS context libcurl makes,
// for the server and for an HTTPS proxy alike (see platform/root_bundle.h).
CURLcode rootsCallback(CURL*, void* tlsContext, void* onDemand) {
  try {
    auto* roots =
        static_cast<const std::shared_ptr<const platform::RootsSetup::OnDemand>*>(onDemand);
    if (platform::InstallRoots(tlsContext, *roots)) return CURLE_OK;
  } catch (...) {
    // nothing may pass through libcurl
  }
  return CURLE_SSL_CACERT_BADFILE;
}

// The host part of a URL as a certificate names it: an IPv6 address
// without its brackets.
std::string certificateHost(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// The curl easy handle with what it points to: the header list of the
// current hop and the error buffer. One owner, so that neither can be freed
// while the handle still refers to it. Move-only.
class CurlHandle {
 public:
  CurlHandle() : curl_(curl_easy_init()), errors_(std::make_unique<char[]>(CURL_ERROR_SIZE)) {
    if (curl_ != nullptr) curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errors_.get());
  }
  ~CurlHandle() { reset(); }
  CurlHandle(CurlHandle&& other) noexcept
      : curl_(std::exchange(other.curl_, nullptr)),
        headers_(std::exchange(other.headers_, nullptr)),
        errors_(std::move(other.errors_)) {}
  CurlHandle& operator=(CurlHandle&& other) noexcept {
    if (this != &other) {
      reset();
      curl_ = std::exchange(other.curl_, nullptr);
      headers_ = std::exchange(other.headers_, nullptr);
      errors_ = std::move(other.errors_);
    }
    return *this;
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CURL* get() const { return curl_; }
  explicit operator bool() const { return curl_ != nullptr; }

  // Takes `list` as the request headers of the next transfer, freeing the
  // previous list only after the handle no longer points to it.
  void SetHeaders(curl_slist* list) {
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    if (headers_ != nullptr) curl_slist_free_all(headers_);
    headers_ = list;
  }

  void ClearErrors() { errors_[0] = '\0'; }
  // libcurl's words for the last failure.
  std::string Errors(CURLcode rc) const {
    return errors_[0] != '\0' ? std::string(errors_.get()) : std::string(curl_easy_strerror(rc));
  }

 private:
  void reset() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    if (headers_ != nullptr) curl_slist_free_all(headers_);
    curl_ = nullptr;
    headers_ = nullptr;
  }

  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::unique_ptr<char[]> errors_;
};

// Appends one header line; a failed allocation is thrown like any other.
curl_slist* appendHeader(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (grown == nullptr) {
    curl_slist_free_all(list);
    throw std::bad_alloc();
  }
  return grown;
}

// Whether libcurl gave up on the reply's header block for its size: it
// holds one header line to at most 100 KiB (and then says "Out of memory")
// and all of them to a few hundred KiB, both below kMaxHeaderBytes.
bool headerBlockRefused(CURLcode rc, std::string_view words) {
  return rc == CURLE_OUT_OF_MEMORY ||
         (rc == CURLE_RECV_ERROR && words.starts_with("Too large response header"));
}

// Progress callback: a non-zero answer aborts the transfer.
int stopCallback(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  try {
    return (*static_cast<const std::function<bool()>*>(data))() ? 1 : 0;
  } catch (...) {
    return 1;  // nothing may be thrown through libcurl
  }
}

HttpFailure failure(HttpFailure::Stage stage, std::string message) {
  return HttpFailure{stage, Error(std::move(message))};
}

}  // namespace

struct HttpClient::Impl {
  HttpOptions options;
  CurlHandle curl;
  PeerCheck peerCheck;
  // The proxy of plain-http hops that libcurl would not find itself.
  std::optional<std::string> httpProxy;
  Result<platform::TrustedRoots> roots = platform::SystemTrustedRoots();
  platform::RootsSetup rootsSetup = roots ? platform::PrepareRoots(*roots) : platform::RootsSetup{};

  explicit Impl(HttpOptions o) : options(o) {
    if (curl) setFixedOptions();
  }

  // Options that stay the same for every hop of every request.
  void setFixedOptions() {
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // The path goes out exactly as built: "." and ".." are data here (an
    // argument inserted as one segment must stay one segment).
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    // Loopback never goes through a proxy; the environment's list adds to
    // that.
    std::optional<std::string> fromEnvironment = platform::GetEnv("no_proxy");
    if (!fromEnvironment) fromEnvironment = platform::GetEnv("NO_PROXY");
    curl_easy_setopt(c, CURLOPT_NOPROXY, NoProxyList(fromEnvironment).c_str());
    httpProxy = UpperCaseHTTPProxy(platform::GetEnv("http_proxy"), platform::GetEnv("HTTP_PROXY"),
                                   platform::GetEnv("REQUEST_METHOD").has_value());
    // A proxy's answer to CONNECT is not the reply; keep it from the header
    // callback.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, options.acceptGzip ? "gzip" : nullptr);
    // The server and an https proxy alike: chain and name.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (platform::ChecksServerCertificate()) {
      peerCheck.curl = c;
      curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, prereqCallback);
      curl_easy_setopt(c, CURLOPT_PREREQDATA, &peerCheck);
    }
    // The machine's roots, wherever its distribution keeps them, for the
    // server and for an https proxy, which libcurl would otherwise check
    // against the bundle it was built with (or none); none at all keeps
    // every HTTPS request from going out (see run). Empty roots (Windows)
    // leave both to the system's certificate store.
    if (roots) {
      // The on-demand lookup goes in through the TLS context callback,
      // which libcurl calls for the proxy's connection too.
      const platform::RootsSetup& r = rootsSetup;
      const char* directory = r.directory.empty() ? nullptr : r.directory.c_str();
      const char* bundle = r.bundle.empty() ? nullptr : r.bundle.c_str();
      curl_easy_setopt(c, CURLOPT_CAPATH, directory);
      curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
      curl_easy_setopt(c, CURLOPT_PROXY_CAPATH, directory);
      curl_easy_setopt(c, CURLOPT_PROXY_CAINFO, bundle);
      if (r.onDemand) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, rootsCallback);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &r.onDemand);
      }
    }
    if (options.connectTimeoutMs > 0) {
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    }
    if (options.lowSpeedBytes > 0 && options.lowSpeedSeconds > 0) {
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    if (options.stopRequested) {
      // libcurl calls this while it waits, too: a stop request does not
      // wait for the next byte.
      curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, stopCallback);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &options.stopRequested);
    }
  }

  // One request from its first hop to its answer.
  HttpResult<long> run(const HttpRequest& request, platform::Buffer* body, const BodySink* sink,
                       BodyWatcher* watcher);

 private:
  // Where a request stands between its hops.
  struct Exchange {
    std::string url;   // of the hop about to be sent, as it goes on the wire
    UrlHandle parsed;  // the same URL, parsed; resolves the next Location
    std::string firstHost;
    RedirectState state;
    std::optional<Clock::time_point> deadline;
  };
  HttpResult<Exchange> start(const HttpRequest& request) const;
  std::optional<HttpFailure> setUpHop(const HttpRequest& request, const Exchange& exchange);
  HttpResult<bool> performHop(const Exchange& exchange, ReplyReader& reader);
  std::optional<HttpFailure> followRedirect(Exchange& exchange, const ReplyReader& reader) const;
};

std::string NoProxyList(const std::optional<std::string>& fromEnvironment) {
  std::string list = "localhost,127.0.0.0/8,::1";
  if (!fromEnvironment) return list;
  std::string_view env = *fromEnvironment;
  while (!env.empty() && (env.front() == ' ' || env.front() == '\t')) env.remove_prefix(1);
  while (!env.empty() && (env.back() == ' ' || env.back() == '\t')) env.remove_suffix(1);
  if (env == "*") return "*";  // every host; a lone star only counts alone
  if (!env.empty()) list.append(",").append(env);
  return list;
}

std::optional<std::string> UpperCaseHTTPProxy(const std::optional<std::string>& lower,
                                              const std::optional<std::string>& upper,
                                              bool underCGI) {
  if (lower || !upper || upper->empty() || underCGI) return std::nullopt;
  return upper;
}

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(options)) {}

HttpClient::~HttpClient() = default;

HttpResult<HttpResponse> HttpClient::Do(const HttpRequest& request, BodyWatcher* watcher) {
  HttpResponse response;
  auto status = impl_->run(request, &response.body, nullptr, watcher);
  if (!status) return std::unexpected(std::move(status.error()));
  response.status = *status;
  return response;
}

HttpResult<long> HttpClient::DoStreaming(const HttpRequest& request, const BodySink& sink) {
  return impl_->run(request, nullptr, &sink, nullptr);
}

// Sets up the first hop: refuses other schemes before libcurl could guess
// one, and Authorization over plain http off loopback; escapes the URL for the wire and parses it.
// The same URL handle later resolves each Location against the URL it answered.
HttpResult<HttpClient::Impl::Exchange> HttpClient::Impl::start(const HttpRequest& request) const {
  Exchange exchange;
  exchange.state.method = request.method;
  exchange.state.withContent = request.body.has_value();
  const std::string& url = request.url;
  if (!curl) {
    return std::unexpected(failure(HttpFailure::kNoResponse,
                                   request.method + " " + url + ": could not start libcurl"));
  }
  if (options.totalTimeoutMs > 0) {
    exchange.deadline = Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs);
  }
  std::string scheme = schemeOf(url);
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(
        failure(HttpFailure::kNoResponse,
                request.method + " " + url + ": unsupported protocol scheme \"" + scheme + "\""));
  }
  // What goes on the wire: bytes that cannot stand in a URL escaped as a URL
  // parser would, so that libcurl needs to change nothing.
  auto wire = url::WireURL(url);
  if (!wire) {
    return std::unexpected(
        failure(HttpFailure::kBadURL, "parse \"" + url + "\": " + wire.error().Message()));
  }
  exchange.url = std::move(*wire);
  exchange.parsed.reset(curl_url());
  if (!exchange.parsed) throw std::bad_alloc();
  if (CURLUcode uc = curl_url_set(exchange.parsed.get(), CURLUPART_URL, exchange.url.c_str(),
                                  CURLU_PATH_AS_IS);
      uc != CURLUE_OK) {
    return std::unexpected(
        failure(HttpFailure::kBadURL, "parse \"" + url + "\": " + curl_url_strerror(uc)));
  }
  exchange.firstHost = urlPart(exchange.parsed.get(), CURLUPART_HOST);
  exchange.state.https = scheme == "https";
  // The token would cross the network, and any proxy on the way, in clear
  // text: the request does not go out at all.
  bool carriesAuthorization = std::ranges::any_of(request.headers, [](const auto& header) {
    return ascii::EqualsIgnoreCase(header.first, "Authorization");
  });
  if (carriesAuthorization && !AuthorizationMayGo(scheme, exchange.firstHost)) {
    return std::unexpected(
        failure(HttpFailure::kNoResponse, request.method + " " + url + ": " + kPlainHttpRefusal));
  }
  return exchange;
}

// Sets method, content, headers, URL, proxy and time left for the next hop.
// Fails only when the time limit is already used up.
std::optional<HttpFailure> HttpClient::Impl::setUpHop(const HttpRequest& request,
                                                      const Exchange& exchange) {
  CURL* c = curl.get();
  const RedirectState& state = exchange.state;
  const std::string* content = state.withContent && request.body ? &*request.body : nullptr;
  const std::string& method = state.method;
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
  if (content != nullptr || method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(content != nullptr ? content->size() : 0));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, content != nullptr ? content->data() : "");
    if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Headers of this hop, in the caller's order, less what the redirect
  // rules took away (Authorization off the first host or down to http,
  // Content-Type once the method has changed). libcurl's own defaults that
  // the caller did not ask for are switched off: the form Content-Type of a
  // POST and "Expect: 100-continue".
  curl_slist* list = nullptr;
  bool hasContentType = false;
  bool methodChanged = method != request.method;
  for (const auto& [name, value] : request.headers) {
    bool isAuthorization = ascii::EqualsIgnoreCase(name, "Authorization");
    bool isContentType = ascii::EqualsIgnoreCase(name, "Content-Type");
    if ((isAuthorization && !state.sendAuthorization) || (isContentType && methodChanged)) {
      continue;
    }
    hasContentType = hasContentType || isContentType;
    list = appendHeader(list, name + ": " + value);
  }
  if (!hasContentType) list = appendHeader(list, "Content-Type:");
  list = appendHeader(list, "Expect:");
  curl.SetHeaders(list);

  curl_easy_setopt(c, CURLOPT_URL, exchange.url.c_str());
  // The upper-case plain-http proxy that libcurl does not read; null lets
  // libcurl choose from the environment as usual.
  bool viaUpperCaseProxy = !state.https && httpProxy.has_value();
  curl_easy_setopt(c, CURLOPT_PROXY, viaUpperCaseProxy ? httpProxy->c_str() : nullptr);
  if (exchange.deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*exchange.deadline - Clock::now());
    if (left.count() <= 0) {
      return failure(HttpFailure::kNoResponse,
                     method + " " + exchange.url + ": Operation timed out after " +
                         std::to_string(options.totalTimeoutMs) + " milliseconds");
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  } else {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 0L);
  }
  peerCheck.https = state.https;
  peerCheck.host = certificateHost(urlPart(exchange.parsed.get(), CURLUPART_HOST));
  return std::nullopt;
}

// Sends the hop set up and reads its reply into `reader`. True when the
// reply is a redirect to follow; false when it is the answer (its status is
// the reader's).
HttpResult<bool> HttpClient::Impl::performHop(const Exchange& exchange, ReplyReader& reader) {
  CURL* c = curl.get();
  const std::string& method = exchange.state.method;
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reader);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reader);
  peerCheck.refusal.reset();
  // No trusted roots anywhere: nothing goes out over https.
  if (exchange.state.https && !roots) {
    return std::unexpected(failure(HttpFailure::kNoResponse,
                                   method + " " + exchange.url + ": " + roots.error().Message()));
  }
  curl.ClearErrors();
  CURLcode rc = curl_easy_perform(c);
  reader.Finish();
  if (peerCheck.refusal) {
    return std::unexpected(failure(HttpFailure::kNoResponse, method + " " + exchange.url + ": " +
                                                                 peerCheck.refusal->Message()));
  }

  switch (reader.Stopped()) {
    case ReplyReader::StopReason::kNone: break;
    case ReplyReader::StopReason::kSinkStopped: return false;
    case ReplyReader::StopReason::kHeadersTooLarge:
      return std::unexpected(failure(HttpFailure::kReadBody, std::string(kHeadersTooLarge)));
    case ReplyReader::StopReason::kBodyTooLarge:
      return std::unexpected(failure(HttpFailure::kReadBody, std::string(kBodyTooLarge)));
    case ReplyReader::StopReason::kOutOfMemory:
      // Caught inside the callback, where it could not pass through
      // libcurl; thrown on from here as any failed allocation is.
      throw std::bad_alloc();
  }
  if (rc != CURLE_OK && !(reader.Follow() && reader.HeadersDone())) {
    if (!reader.HeadersDone() && headerBlockRefused(rc, curl.Errors(rc))) {
      return std::unexpected(failure(HttpFailure::kReadBody, std::string(kHeadersTooLarge)));
    }
    std::string words = curl.Errors(rc);
    if (reader.HeadersDone()) return std::unexpected(failure(HttpFailure::kReadBody, words));
    return std::unexpected(
        failure(HttpFailure::kNoResponse, method + " " + exchange.url + ": " + words));
  }
  return reader.Follow();
}

// Moves `exchange` on to the redirect's target: resolves Location against
// this hop's URL and applies the redirect rule. Any scheme is parsed here
// and judged by NextHop, so the answer does not depend on the protocols
// this libcurl happens to be built with.
std::optional<HttpFailure> HttpClient::Impl::followRedirect(Exchange& exchange,
                                                            const ReplyReader& reader) const {
  const std::string& method = exchange.state.method;
  CURLU* parsed = exchange.parsed.get();
  if (CURLUcode uc =
          curl_url_set(parsed, CURLUPART_URL, reader.Location().c_str(), CURLU_NON_SUPPORT_SCHEME);
      uc != CURLUE_OK) {
    return failure(HttpFailure::kNoResponse, method + " " + exchange.url +
                                                 ": bad redirect location \"" + reader.Location() +
                                                 "\": " + curl_url_strerror(uc));
  }
  std::string next = urlPart(parsed, CURLUPART_URL);
  auto hop = NextHop(exchange.state, reader.Status(), urlPart(parsed, CURLUPART_SCHEME),
                     urlPart(parsed, CURLUPART_HOST), exchange.firstHost, options.maxRedirects);
  if (!hop)
    return failure(HttpFailure::kNoResponse, method + " " + next + ": " + hop.error().Message());
  exchange.state = std::move(*hop);
  exchange.url = std::move(next);
  return std::nullopt;
}

HttpResult<long> HttpClient::Impl::run(const HttpRequest& request, platform::Buffer* body,
                                       const BodySink* sink, BodyWatcher* watcher) {
  auto exchange = start(request);
  if (!exchange) return std::unexpected(std::move(exchange.error()));
  for (;;) {
    if (auto failed = setUpHop(request, *exchange)) return std::unexpected(std::move(*failed));
    ReplyReader reader(body, sink, watcher);
    auto follow = performHop(*exchange, reader);
    if (!follow) return std::unexpected(std::move(follow.error()));
    if (!*follow) return reader.Status();
    if (auto failed = followRedirect(*exchange, reader)) return std::unexpected(std::move(*failed));
  }
}

}  // namespace kivo::client
