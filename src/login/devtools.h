// The DevTools calls of the browser login, made to the web-app page over
// the WebSocket client: one request/reply exchange (CdpCall), reading the
// service's cookies (ExtractCookies), and having the page fetch an access
// token from the auth server (TryFetchJWT).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/stored_auth.h"
#include "base/endpoints.h"
#include "base/error.h"
#include "json/value.h"
#include "login/targets.h"
#include "login/websocket.h"
#include "platform/clock.h"

namespace kivo::login {

// Frames read while waiting for one reply; browser events count too.
inline constexpr int kMaxFramesPerCall = 50;
// How long a stored session is used: the expiry written into the record.
inline constexpr int64_t kSessionSeconds = 840;

// The time limits and the clock of the DevTools calls; the defaults are the
// product's, tests may shorten them or fix the time.
struct DevToolsLimits {
  std::chrono::milliseconds replyWait{5000};  // per CdpCall, all frames together
  std::chrono::milliseconds scriptWait{
      5000};  // between starting the token script and reading its status
  std::chrono::milliseconds targetListWait = kTargetListWait;  // for each target-list fetch
  WsLimits ws{};                                               // to open each connection
  std::function<Time()> now = platform::Now;                   // for the record's expiry
};

// Sends {"id":id,"method":method,"params":params} (params left out when
// null; keys written sorted) as one frame, then reads up to
// kMaxFramesPerCall frames within `replyWait`, skipping frames that are not
// a reply message (not JSON, id not an integer, error not an object) and
// replies for other ids. For the reply with `id`: fails with "CDP: %s" and
// the error's message when "error" is present and not null; otherwise
// returns the raw JSON text of "result" (empty when absent). Fails with
// "no CDP response for id %d" after kMaxFramesPerCall other frames, and
// passes write and read errors ("websocket closed", the deadline, the end
// of the stream) on unchanged.
Result<std::string> CdpCall(WsConn& conn, int id, std::string_view method,
                            const json::Value* params, std::chrono::milliseconds replyWait);

// The browser's cookies for the web-app, auth, REST and site origins, as
// "name=value" pairs joined by "; " in the browser's order, an identical
// pair listed once. Empty text when there is no service page, no
// connection, or the cookie call fails; never an error. Uses the limits'
// waits (not scriptWait or now).
std::string ExtractCookies(std::string_view debugPort, const Endpoints& endpoints,
                           const DevToolsLimits& limits);

// One try at a token: starts the token-fetch script in the service page,
// waits limits.scriptWait, reads the page's status over a second
// connection, and when it holds a token returns a new record: the token,
// the page's company ID, user ID and e-mail from the token's claims,
// `cookieStr`, and an expiry kSessionSeconds after limits.now() at its
// offset. nullopt for any failure or a page without a token (yet).
std::optional<auth::StoredAuth> TryFetchJWT(std::string_view debugPort, std::string_view cookieStr,
                                            const Endpoints& endpoints,
                                            const DevToolsLimits& limits);

// The script evaluated in the page: sets window.__kivoCLI to
// {status:"fetching"}, then asynchronously POSTs authOrigin/session/refresh
// and GETs authOrigin/sca/session with the page's credentials and leaves
// {status:"done", accessToken, companyId} (companyId from local storage
// "@kivo/companyId") or {status:"error", error} there. Its value is
// "started".
std::string TokenFetchScript(std::string_view authOrigin);

// Reads the script's outcome back as JSON text.
inline constexpr std::string_view kStatusExpression =
    "JSON.stringify(window.__kivoCLI || {status: 'missing'})";

}  // namespace kivo::login
