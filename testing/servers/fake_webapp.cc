/*
 * Runs the web app and the auth server as two HTTP servers, each on its own port and thread, with
 * one context between them. Because both use the same session store, signer and faults, a session
 * opened at one origin can be recognized at the other.
 */
#include "testing/servers/fake_webapp.h"

#include <httplib.h>

#include "testing/servers/access_token.h"
#include "testing/servers/demo_data.h"
#include "testing/servers/loopback_server.h"

namespace kivo::testing {
FakeWebApp::FakeWebApp(Options options)
    : data_(LoadDemoDataOrAbort("fake web app")),
      signer_(TestTokenSigner()),
      sessions_(sandbox::kMaxSessions, "s3cr3t"),
      faults_(options.emptyTokenReplies),
      issuedAt_(sandbox::UnixNow()),
      web_(std::make_unique<httplib::Server>()),
      auth_(std::make_unique<httplib::Server>()) {
  // Changes a copy of the demo user and stores it back, so fields without an option keep their
  // demo values and the routes agree with token_ about the user.
  sandbox::DemoUser user = data_->User();
  user.userID = options.userID;
  user.email = options.email;
  data_->SetUser(user, options.companyID);
  token_ = signer_.Sign(
      {user.userID, user.email, options.companyID, issuedAt_, issuedAt_ + sandbox::kTokenSeconds});

  // The routes name both origins, so both ports come first.
  webPort_ = BindLoopbackOrAbort(*web_, "fake web app");
  authPort_ = BindLoopbackOrAbort(*auth_, "fake auth server");
  // Freezes the routes' clock at the issue time. A token they sign then carries the same times as
  // token_, however long the browser takes to log in.
  int64_t issuedAt = issuedAt_;
  sandbox::Context context{
      .data = data_.get(),
      .signer = &signer_,
      .sessions = &sessions_,
      .downloads = nullptr,
      .endpoints = GetEndpoints(),
      .autoSignIn = options.signIn,
      .now = [issuedAt] { return issuedAt; },
      .webLoginFaults = &faults_,
  };
  sandbox::AddWebApp(*web_, context);
  sandbox::AddAuthServer(*auth_, context);
  ServeOrAbort(*web_, webThread_, "fake web app");
  ServeOrAbort(*auth_, authThread_, "fake auth server");
}

// Both servers stop and both threads end before the sessions, signer and faults they share are
// destroyed.
FakeWebApp::~FakeWebApp() {
  web_->stop();
  auth_->stop();
  if (webThread_.joinable()) webThread_.join();
  if (authThread_.joinable()) authThread_.join();
}

Endpoints FakeWebApp::GetEndpoints() const {
  // Port 9 on loopback fills in for services this fake does not run, which keeps a stray request
  // on this machine.
  return Endpoints{
      .restBase = "http://127.0.0.1:9",
      .webAppOrigin = sandbox::LoopbackOrigin(webPort_),
      .authOrigin = sandbox::LoopbackOrigin(authPort_),
      .siteOrigin = "http://127.0.0.1:9",
      .siteDomain = "127.0.0.1",
      .productBffBase = "http://127.0.0.1:9",
      .functionBffBase = "http://127.0.0.1:9",
      .statusSummaryUrl = "http://127.0.0.1:9/api/v1/summary",
      .updateBase = "http://127.0.0.1:9",
  };
}

}  // namespace kivo::testing
