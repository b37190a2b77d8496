/*
 * Puts the product BFF, the function BFF and the REST API on one HTTP server, with faults_ shared
 * by all of them for scripted replies and recorded requests. The constructor goes in a fixed
 * order: demo data and token if wanted, then the port, then the context whose endpoints name that
 * port, then the routes, and serving last. In echo mode no demo data is loaded, so Token() and
 * CompanyID() stay empty.
 */
#include "testing/servers/fake_service.h"

#include <httplib.h>

#include "sandbox/routes.h"
#include "testing/servers/access_token.h"
#include "testing/servers/demo_data.h"
#include "testing/servers/loopback_server.h"

namespace kivo::testing {
FakeService::FakeService(Answers answers)
    : signer_(TestTokenSigner()),
      faults_(answers == Answers::kEcho),
      server_(std::make_unique<httplib::Server>()) {
  // Echo answers every request before the routes read anything, so the
  // demo data is loaded only when the routes answer.
  if (answers == Answers::kDemoData) {
    data_ = LoadDemoDataOrAbort("fake service");
    const sandbox::DemoUser& user = data_->User();
    int64_t now = sandbox::UnixNow();
    token_ = signer_.Sign(
        {user.userID, user.email, data_->CompanyID(), now, now + sandbox::kTokenSeconds});
  }
  // Drops an idle kept-alive connection after one second, so that it does not occupy a server
  // thread for long.
  server_->set_keep_alive_timeout(1);
  // Headers and body go out in separate writes; without this, Nagle's
  // algorithm and delayed ACKs hold each reply back by tens of milliseconds.
  server_->set_tcp_nodelay(true);
  // LoopbackEndpoints() reads port_, so the port must be known before the context is built;
  // otherwise the endpoints would name port 0.
  port_ = BindLoopbackOrAbort(*server_, "fake service");
  // The context points into this object, which is why the destructor joins the server thread
  // before the members go away.
  sandbox::Context context{
      .data = data_.get(),
      .signer = &signer_,
      .sessions = nullptr,
      .downloads = nullptr,
      .endpoints = LoopbackEndpoints(),
      .autoSignIn = false,
      .now = sandbox::UnixNow,
      .webLoginFaults = nullptr,
      .serviceFaults = &faults_,
  };
  sandbox::AddBff(*server_, context, "/product");
  sandbox::AddBff(*server_, context, "/fn");
  sandbox::AddRestApi(*server_, context);
  ServeOrAbort(*server_, thread_, "fake service");
}

FakeService::~FakeService() {
  faults_.Release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeService::Origin() const { return OriginAs("127.0.0.1"); }

std::string FakeService::OriginAs(std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_);
}

Endpoints FakeService::LoopbackEndpoints() const {
  std::string origin = Origin();
  return Endpoints{
      .restBase = origin,
      .webAppOrigin = origin + "/app-origin",
      .authOrigin = origin + "/auth",
      .siteOrigin = origin + "/site",
      .siteDomain = "127.0.0.1",
      .productBffBase = origin + "/product",
      .functionBffBase = origin + "/fn",
      .statusSummaryUrl = origin + "/status/api/v1/summary",
      .updateBase = origin + "/dl",
  };
}

std::string FakeService::CompanyID() const { return data_ ? data_->CompanyID() : ""; }

void FakeService::SetReply(const std::string& path, sandbox::ScriptedReply reply) {
  faults_.SetReply(path, std::move(reply));
}

// `location` is sent as given, so it may be relative or name another host.
void FakeService::SetRedirect(const std::string& path, int status, const std::string& location) {
  sandbox::ScriptedReply reply;
  reply.status = status;
  reply.headers = {{"Location", location}};
  SetReply(path, std::move(reply));
}

}  // namespace kivo::testing
