// An in-process stand-in for the service's web app and auth server, for
// browser-login tests against a real headless Chromium. Two origins on
// 127.0.0.1 (different ports):
//  - the web app: "/" sets the cookie "kivo_session=s3cr3t" and the local
//    storage item "@kivo/companyId", then moves to "/expenses" (a signed-in
//    path), unless signing in is turned off, in which case it stays;
//  - the auth server: POST /session/refresh and GET /sca/session answer
//    with CORS for credentials (for the web app's origin, as the sandbox
//    does: the same code), and /sca/session gives {"accessToken": <JWT>} when the session cookie
//    came along, {} otherwise.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/endpoints.h"

namespace httplib {
class Server;
}

namespace kivo::testing {

class FakeWebApp {
 public:
  struct Options {
    bool signIn = true;          // "/" moves on to "/expenses"
    std::string companyID = "co_42";
    std::string userID = "u_7";
    std::string email = "ada@example.com";
    int emptyTokenReplies = 0;   // the first N /sca/session replies carry no token
  };

  explicit FakeWebApp(Options options);
  ~FakeWebApp();
  FakeWebApp(const FakeWebApp&) = delete;
  FakeWebApp& operator=(const FakeWebApp&) = delete;

  // Loopback endpoints: web-app and auth origins as served here, the REST
  // and site origins on unused loopback ports, site domain "127.0.0.1".
  Endpoints GetEndpoints() const;
  // The access token /sca/session hands out: a JWT whose payload holds
  // data.user.id and data.user.email.
  const std::string& Token() const { return token_; }
  // How many GET /sca/session requests came in.
  int SessionRequests() const { return sessionRequests_.load(); }

 private:
  Options options_;
  std::string token_;
  std::atomic<int> sessionRequests_{0};
  std::unique_ptr<httplib::Server> web_;
  std::unique_ptr<httplib::Server> auth_;
  int webPort_ = 0;
  int authPort_ = 0;
  std::thread webThread_;
  std::thread authThread_;
};

// A JWT "header.payload.signature" whose payload is `claimsJson`, encoded
// base64url without padding.
std::string MakeJwt(const std::string& claimsJson);

}  // namespace kivo::testing
