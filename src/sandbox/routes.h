// The sandbox's servers, one function per service: each adds its handlers
// to an HTTP server. The state they read (the demo data, the token key, the
// sessions, the download site) is owned by the Sandbox and outlives the
// servers; only the session store changes while they run.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/endpoints.h"
#include "sandbox/access_token.h"
#include "sandbox/browser_protocol.h"
#include "sandbox/demo_data.h"
#include "sandbox/download_site.h"
#include "sandbox/service_faults.h"
#include "sandbox/sessions.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kivo::sandbox {

// A web login that misbehaves, for tests of kivo's login: the auth server
// answers the first `emptyTokenReplies` token requests with "{}" (a token
// that has not come yet, or never comes). Counts the token requests; safe
// to use from the server's threads.
class WebLoginFaults {
 public:
  explicit WebLoginFaults(int emptyTokenReplies) : emptyTokenReplies_(emptyTokenReplies) {}
  // Counts one token request; true when its reply is to carry no token.
  bool WithholdToken() {
    std::lock_guard<std::mutex> lock(mu_);
    return ++tokenRequests_ <= emptyTokenReplies_;
  }
  int TokenRequests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return tokenRequests_;
  }

 private:
  const int emptyTokenReplies_;
  mutable std::mutex mu_;
  int tokenRequests_ = 0;  // guarded by mu_
};

struct Context {
  const DemoData* data = nullptr;
  const TokenSigner* signer = nullptr;
  SessionStore* sessions = nullptr;
  DownloadSite* downloads = nullptr;
  Endpoints endpoints;                       // where every server of this sandbox listens
  bool autoSignIn = false;                   // the sign-in page submits itself
  std::function<int64_t()> now;              // Unix seconds
  WebLoginFaults* webLoginFaults = nullptr;  // none: the service as it is
  ServiceFaults* serviceFaults = nullptr;    // REST and BFFs; none: as they are
};

// The clock of the sandbox's routes: Unix seconds now.
int64_t UnixNow();
// "http://127.0.0.1:<port>".
std::string LoopbackOrigin(int port);

// How long a token of the auth server is valid: 14 minutes.
inline constexpr int64_t kTokenSeconds = 14 * 60;

// Sends GET and POST of every path to `handle`, with `context`.
using Handler = void (*)(const Context&, const httplib::Request&, httplib::Response&);
void ServeEveryPath(httplib::Server& server, const Context& context, Handler handle);

// Whether `host`, a request's Host header, names this machine's loopback
// (127.0.0.1, localhost in any case, or [::1]) with `port`, the port of the
// server that got the request.
bool IsOwnHost(std::string_view host, int port);
// Answers every request whose Host header fails IsOwnHost with 403 and a
// line that names the accepted hosts, before any route sees it.
void AddHostGuard(httplib::Server& server, int port);

// REST API: GET of every path template of the data, POST of the expense
// search; 401 without a valid bearer token, 404 for other paths or IDs.
// With service faults, those come first (service_faults.h).
void AddRestApi(httplib::Server& server, const Context& context);
// A BFF endpoint: tRPC query calls of the procedures of the data, named by
// the path after `mount` + "/" ("/<procedure>" on a server of its own;
// `mount` is a plain path such as "/fn"). A
// server with BFFs under mounts and the REST API adds the BFFs first: the
// REST API takes every path. With service faults, those come first.
void AddBff(httplib::Server& server, const Context& context, const std::string& mount = "");
// The web app: the sign-in page, the sign-in form's target and the
// signed-in pages.
void AddWebApp(httplib::Server& server, const Context& context);
// The auth server: /session/refresh and /sca/session for the web app's
// page, with CORS for credentials.
void AddAuthServer(httplib::Server& server, const Context& context);
// The root domain's home page.
void AddSite(httplib::Server& server, const Context& context);
// The status page: /api/v1/summary.
void AddStatusPage(httplib::Server& server, const Context& context);
// The download site: /version.txt and /releases/<file> (DownloadSite).
void AddDownloadSite(httplib::Server& server, const Context& context);

}  // namespace kivo::sandbox
