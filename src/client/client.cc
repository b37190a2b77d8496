// Client: fixed headers on every request, then the status rule.
#include "client/client.h"

#include <utility>

#include "client/validating_watcher.h"

namespace kivo::client {
namespace {

constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";

// How much of an error reply's body goes into the message, cut by bytes.
constexpr size_t kPreviewBytes = 400;

HttpOptions defaultOptions() {
  HttpOptions options;
  options.totalTimeoutMs = kRequestTimeoutMs;
  options.connectTimeoutMs = kRequestTimeoutMs;
  return options;
}

}  // namespace

Client::Client(std::string token, std::string companyID, std::string userID, Endpoints endpoints)
    : Client(std::move(token), std::move(companyID), std::move(userID), std::move(endpoints),
             defaultOptions()) {}

Client::Client(std::string token, std::string companyID, std::string userID, Endpoints endpoints,
               HttpOptions options)
    : token_(std::move(token)),
      companyID_(std::move(companyID)),
      userID_(std::move(userID)),
      endpoints_(std::move(endpoints)),
      http_(std::make_unique<HttpClient>(options)) {}

Result<RawJson> Client::Get(std::string_view path) {
  if (!path.empty() && path.front() == '/') return GetURL(endpoints_.restBase + std::string(path));
  return GetURL(path);
}

Result<RawJson> Client::GetURL(std::string_view rawURL) {
  HttpRequest request;
  request.method = "GET";
  request.url = std::string(rawURL);
  return send(std::move(request), false);
}

Result<RawJson> Client::Post(std::string_view rawURL, std::optional<std::string> body) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(rawURL);
  const bool hasBody = body.has_value();
  request.body = std::move(body);
  return send(std::move(request), hasBody);
}

Result<RawJson> Client::send(HttpRequest request, bool jsonBody) {
  // setHeaders: each name once, in this order.
  request.headers = {
      {"Authorization", "Bearer " + token_},   {"Accept", "application/json"},
      {"Origin", endpoints_.webAppOrigin},     {"Referer", endpoints_.webAppOrigin + "/"},
      {"User-Agent", std::string(kUserAgent)},
  };
  if (jsonBody) request.headers.emplace_back("Content-Type", "application/json");

  // A big body is checked for valid JSON while it arrives.
  ValidatingWatcher watcher;
  auto response = http_->Do(request, &watcher);
  if (!response) {
    HttpFailure& f = response.error();
    switch (f.stage) {
      case HttpFailure::kBadURL: return std::unexpected(std::move(f.cause));
      case HttpFailure::kReadBody: return Fail("read response", std::move(f.cause));
      case HttpFailure::kNoResponse: break;
    }
    return Fail("request failed", std::move(f.cause));
  }
  long status = response->status;
  if (status < 200 || status > 299) {
    std::string_view body = response->body.View();
    return Fail("HTTP " + std::to_string(status) + ": " +
                std::string(body.substr(0, kPreviewBytes)));
  }
  // The verdict covers the body only when it is exactly the text that was
  // judged; otherwise the body is checked again later.
  std::optional<bool> verdict = watcher.Verdict(response->body.Size());
  RawJson raw{std::move(response->body), {}, verdict};
  raw.text = raw.body.View();
  return raw;
}

}  // namespace kivo::client
