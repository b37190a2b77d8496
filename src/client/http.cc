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
#include <filesystem>
#include <memory>
#include <system_error>

namespace kivo::client {
namespace {

// Where Debian and most Linux systems keep the trusted roots: the hashed
// directory (each certificate loaded on demand) and the bundle file (all of
// them parsed on every run, which costs tens of milliseconds).
constexpr const char* kCADirectory = "/etc/ssl/certs";
constexpr const char* kCABundle = "/etc/ssl/certs/ca-certificates.crt";

// libcurl's receive buffer (default 16 KiB). Measured on 100 MB bodies:
// 512 KiB fetched about 10% faster than 16 KiB, but the command's time is
// set by the JSON work that follows, and the larger buffer's touched pages
// add to the peak resident size; 64 KiB costs nothing measurable in either.
constexpr long kReceiveBufferSize = 64 * 1024;

// A Content-Length is trusted for sizing the body up to this much; a larger
// body still arrives, growing the buffer as it comes.
constexpr uint64_t kMaxPresize = uint64_t{1} << 30;

using Clock = std::chrono::steady_clock;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The scheme of `url` as a URL parser reads it: the letters before the first
// ":" when they form a valid scheme, lower-cased; empty for a URL without
// one ("foo", "/path", "").
std::string schemeOf(std::string_view url) {
  size_t i = 0;
  while (i < url.size()) {
    char c = url[i];
    bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
    bool other = std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    if (letter || (i > 0 && other)) {
      ++i;
      continue;
    }
    break;
  }
  if (i == 0 || i >= url.size() || url[i] != ':') return "";
  return toLower(url.substr(0, i));
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Whether `host` is `first` or one of its subdomains; an IPv6 literal only
// matches itself.
bool isDomainOrSubdomain(std::string_view host, std::string_view first) {
  if (host == first) return true;
  if (host.find_first_of(":%") != std::string_view::npos) return false;
  return host.size() > first.size() && host.ends_with(first) &&
         host[host.size() - first.size() - 1] == '.';
}

// Owner of a CURLU handle.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owner of a curl header list.
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

std::string urlPart(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  std::string out(text);
  curl_free(text);
  return out;
}

// What one hop (one curl_easy_perform) saw of its reply.
struct Hop {
  // Filled by the header callback. A new status line starts over, so the
  // values are those of the last (final) response of the hop.
  long status = 0;
  bool headersDone = false;  // the final response's header block has ended
  bool hasLocation = false;
  std::string location;
  std::optional<uint64_t> contentLength;
  bool encoded = false;  // Content-Encoding other than identity

  // Where the body goes; decided once the headers are complete.
  bool follow = false;  // a redirect to follow: its body is skipped
  platform::Buffer* body = nullptr;
  const BodySink* sink = nullptr;
  bool sinkStopped = false;
  BodyWatcher* watcher = nullptr;
  bool watching = false;  // watcher started and not yet stopped

  Hop(platform::Buffer* b, const BodySink* s, BodyWatcher* w) : body(b), sink(s), watcher(w) {}
  ~Hop() { stopWatching(); }

  void stopWatching() {
    if (watching) {
      watching = false;
      watcher->Stop();
    }
  }

  // Forgets what an earlier (interim) response of this hop said.
  void startResponse(long newStatus) {
    status = newStatus;
    headersDone = false;
    hasLocation = false;
    location.clear();
    contentLength.reset();
    encoded = false;
    follow = false;
  }
};

void onHeadersDone(Hop& hop) {
  hop.headersDone = true;
  hop.follow = isRedirectStatus(hop.status) && hop.hasLocation;
  if (hop.follow || hop.body == nullptr) return;
  hop.body->Clear();
  if (hop.contentLength && !hop.encoded) {
    hop.body->Reserve(static_cast<size_t>(std::min(*hop.contentLength, kMaxPresize)));
    // The whole body fits the buffer as reserved, so it will not move.
    if (hop.watcher != nullptr && *hop.contentLength <= kMaxPresize) {
      hop.watching = true;
      hop.watcher->Start(hop.status, hop.body->Data(), static_cast<size_t>(*hop.contentLength));
    }
  }
}

size_t headerCallback(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response (an interim 1xx may come before the final one).
    long status = 0;
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    hop.stopWatching();
    hop.startResponse(status);
    return n;
  }
  if (trim(line).empty()) {
    if (hop.status >= 200) onHeadersDone(hop);
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view name = trim(line.substr(0, colon));
  std::string_view value = trim(line.substr(colon + 1));
  if (equalsIgnoreCase(name, "Location")) {
    hop.hasLocation = true;
    hop.location = std::string(value);
  } else if (equalsIgnoreCase(name, "Content-Length")) {
    uint64_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size()) hop.contentLength = length;
  } else if (equalsIgnoreCase(name, "Content-Encoding")) {
    hop.encoded = !value.empty() && !equalsIgnoreCase(value, "identity");
  }
  return n;
}

size_t writeCallback(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  size_t n = size * count;
  if (hop.follow) return n;  // a redirect's own body is of no use
  if (hop.sink != nullptr) {
    if (!(*hop.sink)(std::string_view(data, n))) {
      hop.sinkStopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
  if (hop.body != nullptr) {
    // More than announced would move the buffer: the watcher lets go first.
    if (hop.watching && hop.body->Size() + n > hop.body->Capacity()) hop.stopWatching();
    hop.body->Append(std::string_view(data, n));
    if (hop.watching) hop.watcher->Received(hop.body->Size());
  }
  return n;
}

HttpFailure failure(HttpFailure::Stage stage, std::string message) {
  return HttpFailure{stage, Error(std::move(message))};
}

}  // namespace

struct HttpClient::Impl {
  HttpOptions options;
  CURL* curl = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  explicit Impl(HttpOptions o) : options(o), curl(curl_easy_init()) {}
  ~Impl() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }

  // Options that stay the same for every hop of every request.
  void setFixedOptions() {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's answer to CONNECT is not the reply; keep it from the header
    // callback.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, options.acceptGzip ? "gzip" : nullptr);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    std::error_code ec;
    if (std::filesystem::is_directory(kCADirectory, ec)) {
      curl_easy_setopt(curl, CURLOPT_CAPATH, kCADirectory);
      curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    } else if (std::filesystem::exists(kCABundle, ec)) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, kCABundle);
    }
    if (options.connectTimeoutMs > 0) {
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    }
    if (options.lowSpeedBytes > 0 && options.lowSpeedSeconds > 0) {
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
  }

  HttpResult<long> run(const HttpRequest& request, platform::Buffer* body, const BodySink* sink,
                       BodyWatcher* watcher);
};

HttpClient::HttpClient(HttpOptions options) : impl_(new Impl(options)) {
  if (impl_->curl != nullptr) impl_->setFixedOptions();
}

HttpClient::~HttpClient() { delete impl_; }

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

HttpResult<long> HttpClient::Impl::run(const HttpRequest& request, platform::Buffer* body,
                                       const BodySink* sink, BodyWatcher* watcher) {
  std::string method = request.method;
  std::string url = request.url;
  if (curl == nullptr) {
    return std::unexpected(failure(HttpFailure::kNoResponse,
                                   method + " " + url + ": could not start libcurl"));
  }

  std::optional<Clock::time_point> deadline;
  if (options.totalTimeoutMs > 0) {
    deadline = Clock::now() + std::chrono::milliseconds(options.totalTimeoutMs);
  }

  // The first URL: refuse other schemes before libcurl could guess one,
  // then parse it. The same handle later resolves each Location against the
  // URL it answered.
  std::string scheme = schemeOf(url);
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(failure(HttpFailure::kNoResponse, method + " " + url +
                                                                 ": unsupported protocol scheme \"" +
                                                                 scheme + "\""));
  }
  UrlHandle parsed(curl_url());
  if (!parsed) {
    return std::unexpected(failure(HttpFailure::kNoResponse, method + " " + url + ": out of memory"));
  }
  if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); uc != CURLUE_OK) {
    return std::unexpected(
        failure(HttpFailure::kBadURL, "parse \"" + url + "\": " + curl_url_strerror(uc)));
  }
  const std::string firstHost = toLower(urlPart(parsed.get(), CURLUPART_HOST));

  const std::string* content = request.body ? &*request.body : nullptr;
  bool sendAuthorization = true;
  bool sendContentType = true;

  for (int redirects = 0;;) {
    // Method and content of this hop.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    if (content != nullptr || method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(content != nullptr ? content->size() : 0));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, content != nullptr ? content->data() : "");
      if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      if (method != "GET") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // Headers of this hop, in the caller's order, less what the redirect
    // rules took away. libcurl's own defaults that the caller did not ask
    // for are switched off: the form Content-Type of a POST and
    // "Expect: 100-continue".
    curl_slist* list = nullptr;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
      bool isAuthorization = equalsIgnoreCase(name, "Authorization");
      bool isContentType = equalsIgnoreCase(name, "Content-Type");
      if ((isAuthorization && !sendAuthorization) || (isContentType && !sendContentType)) continue;
      hasContentType = hasContentType || isContentType;
      list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    HeaderList headers(list);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        return std::unexpected(failure(
            HttpFailure::kNoResponse, method + " " + url + ": Operation timed out after " +
                                          std::to_string(options.totalTimeoutMs) + " milliseconds"));
      }
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    } else {
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L);
    }

    Hop hop(body, sink, watcher);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    errorBuffer[0] = '\0';
    CURLcode rc = curl_easy_perform(curl);
    hop.stopWatching();
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);

    if (rc != CURLE_OK && !(hop.follow && hop.headersDone)) {
      if (hop.sinkStopped) return hop.status;
      std::string words = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc);
      if (hop.headersDone) return std::unexpected(failure(HttpFailure::kReadBody, words));
      return std::unexpected(failure(HttpFailure::kNoResponse, method + " " + url + ": " + words));
    }
    if (!hop.follow) return hop.status;

    // Follow the redirect: resolve Location against this hop's URL.
    if (CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, hop.location.c_str(), 0);
        uc != CURLUE_OK) {
      return std::unexpected(failure(HttpFailure::kNoResponse,
                                     method + " " + url + ": bad redirect location \"" +
                                         hop.location + "\": " + curl_url_strerror(uc)));
    }
    std::string next = urlPart(parsed.get(), CURLUPART_URL);
    std::string nextScheme = toLower(urlPart(parsed.get(), CURLUPART_SCHEME));
    if (++redirects > options.maxRedirects) {
      return std::unexpected(failure(HttpFailure::kNoResponse,
                                     method + " " + next + ": stopped after " +
                                         std::to_string(options.maxRedirects) + " redirects"));
    }
    if (nextScheme != "http" && nextScheme != "https") {
      return std::unexpected(failure(HttpFailure::kNoResponse, method + " " + next +
                                                                   ": unsupported protocol scheme \"" +
                                                                   nextScheme + "\""));
    }
    if (sendAuthorization &&
        !isDomainOrSubdomain(toLower(urlPart(parsed.get(), CURLUPART_HOST)), firstHost)) {
      sendAuthorization = false;  // and never again on this request
    }
    if (hop.status != 307 && hop.status != 308 && method != "GET" && method != "HEAD") {
      method = "GET";
      content = nullptr;
      sendContentType = false;
    }
    url = std::move(next);
  }
}

}  // namespace kivo::client
