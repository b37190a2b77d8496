/*
 * Runs two HTTP servers that together imitate a browser login. The web app's page sets the session
 * cookie and company ID by script, and the auth server gives out the token made at construction
 * once a request brings that cookie back. Cookies are not separated by port, which is why one set
 * by the web app also reaches the auth server on the same host. Handlers run on server threads and
 * share only the ports, the options, the token and an atomic request counter.
 */
#include "testing/fake_webapp.h"

#include <httplib.h>

#include <chrono>

#include "base/base64.h"
#include "sandbox/browser_protocol.h"
#include "testing/loopback_server.h"

namespace kivo::testing {
// The third part is the encoded word "signature", not a computed one, so the token suits only
// readers that decode the payload without verifying it. The claims are encoded as given, with no
// check that they are JSON.
std::string MakeJwt(const std::string& claimsJson) {
  return base64::EncodeRawUrl(R"({"alg":"HS256","typ":"JWT"})") + "." + base64::EncodeRawUrl(claimsJson) + "." +
         base64::EncodeRawUrl("signature");
}

// The token is built from options_, not from the moved-from parameter, which relies on options_
// being declared before token_. The ID and email go into the JSON unescaped, so they must not
// contain quotes or backslashes.
FakeWebApp::FakeWebApp(Options options)
    : options_(std::move(options)),
      token_(MakeJwt(R"({"data":{"user":{"id":")" + options_.userID + R"(","email":")" +
                     options_.email + R"("}},"exp":1893456000})")),
      web_(std::make_unique<httplib::Server>()),
      auth_(std::make_unique<httplib::Server>()) {
  web_->Get("/", [this](const httplib::Request&, httplib::Response& res) {
    std::string script = "document.cookie = '" + std::string(sandbox::kSessionCookie) +
                         "=s3cr3t; path=/';\n" + sandbox::StoreCompanyIDScript(options_.companyID) +
                         "\n";
    // The redirect comes last in the script, so the cookie and the storage item are in place
    // before the page changes.
    if (options_.signIn) script += "location.replace('/expenses');\n";
    res.set_content("<!doctype html><title>Kivo</title><script>" + script + "</script>",
                    "text/html");
  });
  web_->Get("/expenses", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>Expenses</title><p>Expenses</p>", "text/html");
  });

  // The page script calls the auth server from the web app's origin.
  auto webOrigin = [this] { return "http://127.0.0.1:" + std::to_string(webPort_); };
  // The handlers call webOrigin per request because webPort_ is still 0 while they are being
  // registered.
  auth_->Options(".*", [webOrigin](const httplib::Request& req, httplib::Response& res) {
    sandbox::AnswerPreflight(req, res, webOrigin());
  });
  auth_->Post("/session/refresh", [webOrigin](const httplib::Request& req, httplib::Response& res) {
    sandbox::AllowCredentials(req, res, webOrigin());
    res.set_content("{}", "application/json");
  });
  auth_->Get("/sca/session", [this, webOrigin](const httplib::Request& req, httplib::Response& res) {
    sandbox::AllowCredentials(req, res, webOrigin());
    // Every request counts, even one without the cookie. With emptyTokenReplies 2, requests 1 and
    // 2 get {} and request 3 gets the token if it carries the cookie.
    int n = ++sessionRequests_;
    bool withCookie = req.get_header_value("Cookie").find(std::string(sandbox::kSessionCookie) +
                                                          "=s3cr3t") != std::string::npos;
    if (withCookie && n > options_.emptyTokenReplies) {
      res.set_content(R"({"accessToken":")" + token_ + R"("})", "application/json");
    } else {
      res.set_content("{}", "application/json");
    }
  });

  // The web app starts first, so webPort_ is set before the auth server can take a request that
  // reads it.
  webPort_ = StartLoopbackOrAbort(*web_, webThread_, "fake web app");
  authPort_ = StartLoopbackOrAbort(*auth_, authThread_, "fake auth server");
}

FakeWebApp::~FakeWebApp() {
  web_->stop();
  auth_->stop();
  webThread_.join();
  authThread_.join();
}

Endpoints FakeWebApp::GetEndpoints() const {
  std::string web = "http://127.0.0.1:" + std::to_string(webPort_);
  std::string auth = "http://127.0.0.1:" + std::to_string(authPort_);
  // Services that are not imitated here point at loopback port 9, so a stray call to them stays on
  // this machine.
  return Endpoints{
      .restBase = "http://127.0.0.1:9",
      .webAppOrigin = web,
      .authOrigin = auth,
      .siteOrigin = "http://127.0.0.1:9",
      .siteDomain = "127.0.0.1",
      .productBffBase = "http://127.0.0.1:9",
      .functionBffBase = "http://127.0.0.1:9",
      .statusSummaryUrl = "http://127.0.0.1:9/api/v1/summary",
      .updateBase = "http://127.0.0.1:9",
  };
}

}  // namespace kivo::testing
