// The sandbox's REST API and BFFs (sandbox/routes.h) in process, for tests
// of kivo's client: plain HTTP on 127.0.0.1 at a free port, served from a
// thread of its own and stopped when the object goes away. One server
// holds them all: the product BFF under "/product", the function BFF under
// "/fn", the REST API at every other path.
//
// Every request is recorded (method, path, query, decoded parameters,
// headers, body) so a test can check exactly what went out, and any path
// can be given a scripted reply: a failure, a body of the test's choosing,
// a redirect, a reply delayed before the headers or part way through the
// body (sandbox/service_faults.h). What other paths get depends on
// `Answers`:
//  - kEcho: 200 with the JSON object {"path":"<path>"}, whatever the
//    request, for tests of what kivo sends and how replies reach the user;
//  - kDemoData: the sandbox's answers from its demo data, which need the
//    bearer token Token() (a 401 or a tRPC error otherwise).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/endpoints.h"
#include "sandbox/access_token.h"
#include "sandbox/demo_data.h"
#include "sandbox/service_faults.h"

namespace httplib {
class Server;
}

namespace kivo::testing {

class FakeService {
 public:
  enum class Answers { kEcho, kDemoData };

  explicit FakeService(Answers answers = Answers::kEcho);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string Origin() const;
  // "http://<host>:<port>", for tests that need other names of the same
  // server ("localhost", "sub.localhost").
  std::string OriginAs(std::string_view host) const;

  // Every service endpoint pointed at this server: REST base the origin;
  // product BFF "/product", function BFF "/fn", status summary
  // "/status/api/v1/summary", update base "/dl", web-app origin
  // "/app-origin" (also the auth and site origins, "/auth", "/site"), site
  // domain "127.0.0.1".
  Endpoints LoopbackEndpoints() const;

  // With kDemoData: the demo company's ID, and the demo user's token,
  // valid for 14 minutes from the fake's start. Empty with kEcho.
  std::string CompanyID() const;
  const std::string& Token() const { return token_; }

  // Answers every method on `path` (exact match, no query) with `reply`.
  void SetReply(const std::string& path, sandbox::ScriptedReply reply);
  // Answers `path` with `status` and "Location: <location>".
  void SetRedirect(const std::string& path, int status, const std::string& location);

  // All requests so far, in arrival order.
  std::vector<sandbox::RecordedRequest> Requests() const { return faults_.Requests(); }
  // The last request; an empty record when there was none.
  sandbox::RecordedRequest LastRequest() const { return faults_.LastRequest(); }
  void ClearRequests() { faults_.ClearRequests(); }

 private:
  std::unique_ptr<sandbox::DemoData> data_;  // kDemoData only
  sandbox::TokenSigner signer_;
  sandbox::ServiceFaults faults_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace kivo::testing
