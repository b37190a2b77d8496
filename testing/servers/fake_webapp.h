// The sandbox's web app and auth server (sandbox/routes.h) in process, for
// browser-login tests against a real headless Chromium. Two origins on
// 127.0.0.1 (different ports):
//  - the web app: the sign-in page, which submits itself (unless signing in
//    is turned off, in which case it stays), opens a session with its
//    cookie (kivo_session=s3cr3t) and moves on to "/expenses", where the
//    company ID goes into local storage;
//  - the auth server: POST /session/refresh and GET /sca/session with CORS
//    for credentials from the web app's origin; /sca/session gives
//    {"accessToken": <JWT>} to a signed-in session, or {} while the token
//    is withheld (emptyTokenReplies).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "base/endpoints.h"
#include "sandbox/routes.h"

namespace httplib {
class Server;
}

namespace kivo::testing {

class FakeWebApp {
 public:
  struct Options {
    bool signIn = true;  // the sign-in page submits itself
    std::string companyID = "co_42";
    std::string userID = "u_7";
    std::string email = "ada@example.com";
    int emptyTokenReplies = 0;  // the first N /sca/session replies carry no token
  };

  explicit FakeWebApp(Options options);
  ~FakeWebApp();
  FakeWebApp(const FakeWebApp&) = delete;
  FakeWebApp& operator=(const FakeWebApp&) = delete;

  // Loopback endpoints: web-app and auth origins as served here, the REST
  // and site origins on unused loopback ports, site domain "127.0.0.1".
  Endpoints GetEndpoints() const;
  // The access token /sca/session hands out: the sandbox's JWT for the
  // user and company of the options, issued when this object was made.
  const std::string& Token() const { return token_; }
  // How many GET /sca/session requests came in.
  int SessionRequests() const { return faults_.TokenRequests(); }

 private:
  std::unique_ptr<sandbox::DemoData> data_;
  sandbox::TokenSigner signer_;
  sandbox::SessionStore sessions_;
  sandbox::WebLoginFaults faults_;
  int64_t issuedAt_;
  std::string token_;
  std::unique_ptr<httplib::Server> web_;
  std::unique_ptr<httplib::Server> auth_;
  int webPort_ = 0;
  int authPort_ = 0;
  std::thread webThread_;
  std::thread authThread_;
};

}  // namespace kivo::testing
