// The target list over the shared HTTP client, with a short overall limit
// because the browser answers on loopback at once or not at all.
#include "login/targets.h"

#include <algorithm>
#include <cstdint>

#include "base/url.h"
#include "client/http.h"
#include "json/value.h"

namespace kivo::login {

std::vector<CdpTarget> ParseTargets(std::string_view body) {
  std::vector<CdpTarget> out;
  // A failed parse and a first value that is not an array both end here as an empty list, so
  // callers need no error path.
  auto parsed = json::ParseFirst(body);
  if (!parsed || !parsed->IsArray()) return out;
  for (const json::Value& item : parsed->Items()) {
    CdpTarget t;
    if (item.IsObject()) {
      t.webSocketDebuggerUrl = item.StringMember("webSocketDebuggerUrl");
      t.url = item.StringMember("url");
      t.type = item.StringMember("type");
    }
    // Entries that are not objects are added too, so the result matches the array in length and
    // order; their empty type fails the "page" test of both lookups below.
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<CdpTarget> GetKivoTargets(std::string_view debugPort, std::chrono::milliseconds wait) {
  client::HttpOptions options;
  // A wait of zero or less becomes 1 ms, so the client is never handed a zero or negative limit.
  options.totalTimeoutMs = static_cast<long>(std::max<int64_t>(wait.count(), 1));
  options.acceptGzip = false;
  client::HttpClient http(options);
  client::HttpRequest request;
  request.url = "http://127.0.0.1:" + std::string(debugPort) + "/json";
  auto reply = http.Do(request);
  if (!reply) return {};
  return ParseTargets(reply->body.View());
}

std::string FindKivoTarget(std::string_view debugPort, std::string_view siteDomain,
                           std::chrono::milliseconds wait) {
  for (const CdpTarget& t : GetKivoTargets(debugPort, wait)) {
    if (t.type == "page" && !t.webSocketDebuggerUrl.empty() &&
        url::HostIsOnDomain(url::Host(t.url), siteDomain)) {
      return t.webSocketDebuggerUrl;
    }
  }
  return "";
}

bool IsKivoLoggedIn(std::string_view debugPort, std::string_view webAppOrigin,
                    std::chrono::milliseconds wait) {
  std::string host = url::Authority(webAppOrigin) + "/";
  // The list is fetched afresh on each call; a failed fetch gives false, and pollSignIn simply
  // asks again a period later.
  for (const CdpTarget& t : GetKivoTargets(debugPort, wait)) {
    if (t.type != "page" || t.url.find(host) == std::string::npos) continue;
    for (std::string_view path : kLoggedInPaths) {
      if (t.url.find(path) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace kivo::login
