/*
 * Runs the demo service in one process. Start loads the demo data, creates the token signer and
 * prepares the release, then binds every port before any server serves, because the shared Context
 * must already hold all the endpoints. The route handlers then work on that one Context, which
 * points into the Sandbox, so sessions and tokens agree across the servers. Stop undoes a full or
 * partial start, and both the error paths and the destructor use it.
 */
#include "sandbox/sandbox.h"

#include <httplib.h>

#include <chrono>

#include "base/release_comment.h"
#include "build_config.h"
#include "platform/files.h"
#include "sandbox/loopback_server.h"
#include "sandbox/release_signer.h"

namespace kivo::sandbox {
namespace {

// The order fixes the port offsets: with a base of 9000, kAuth listens on 9004. The adders table
// in Start and the list in sandbox.h follow the same order, so a change here has to be made there
// too.
enum Server { kRest, kProductBff, kFunctionBff, kWebApp, kAuth, kSite, kStatus, kDownloads };

Endpoints endpointsOf(const std::vector<int>& ports) {
  return Endpoints{
      .restBase = LoopbackOrigin(ports[kRest]),
      .webAppOrigin = LoopbackOrigin(ports[kWebApp]),
      .authOrigin = LoopbackOrigin(ports[kAuth]),
      .siteOrigin = LoopbackOrigin(ports[kSite]),
      .siteDomain = "127.0.0.1",
      .productBffBase = LoopbackOrigin(ports[kProductBff]),
      .functionBffBase = LoopbackOrigin(ports[kFunctionBff]),
      .statusSummaryUrl = LoopbackOrigin(ports[kStatus]) + "/api/v1/summary",
      .updateBase = LoopbackOrigin(ports[kDownloads]),
  };
}

Result<Release> makeRelease(const SandboxOptions& options) {
  Release release;
  release.version = options.releaseVersion;
  if (options.releaseFile.empty() || options.releaseKeyFile.empty()) return release;
  // The outer result carries a read error, while an empty inner value means that the file does not
  // exist. Hence the two checks and the double dereference below.
  auto content = platform::ReadFile(options.releaseFile);
  if (!content) return Fail("read " + options.releaseFile, content.error());
  if (!*content) return Fail("read " + options.releaseFile + ": no such file");
  auto key = platform::ReadFile(options.releaseKeyFile);
  if (!key) return Fail("read " + options.releaseKeyFile, key.error());
  if (!*key) return Fail("read " + options.releaseKeyFile + ": no such file");
  std::string asset = "kivo-" + std::string(build::kOS) + "-" + std::string(build::kArch);
  // The trusted comment names the file and the version, which kivo checks.
  auto signature = SignRelease(**key, **content, ReleaseComment(UnixNow(), asset, release.version));
  if (!signature) return std::unexpected(signature.error());
  // The content is moved only now, since signing had to read it first.
  release.files[asset] = std::move(**content);
  release.files[asset + ".minisig"] = std::move(*signature);
  return release;
}

}  // namespace

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LoopbackOrigin(int port) { return "http://127.0.0.1:" + std::to_string(port); }

Endpoints EndpointsAt(int portBase) {
  std::vector<int> ports;
  for (int i = 0; i < kServerCount; ++i) ports.push_back(portBase + i);
  return endpointsOf(ports);
}

Sandbox::Sandbox() = default;

Sandbox::~Sandbox() { Stop(); }

Result<void> Sandbox::Start(const SandboxOptions& options) {
  auto data = DemoData::Load(options.dataDir);
  if (!data) return Fail("load demo data", data.error());
  data_ = std::make_unique<DemoData>(std::move(*data));
  auto signer = TokenSigner::Create();
  if (!signer) return std::unexpected(signer.error());
  signer_ = std::make_unique<TokenSigner>(std::move(*signer));
  auto release = makeRelease(options);
  if (!release) return Fail("sign release", release.error());
  downloads_.Set(std::move(*release));

  std::vector<int> ports;
  for (int i = 0; i < kServerCount; ++i) {
    auto server = std::make_unique<httplib::Server>();
    // An idle kept-alive connection holds one of the library's worker threads, so it is dropped
    // after a second.
    server->set_keep_alive_timeout(1);
    Result<int> port = BindLoopback(*server, options.portBase == 0 ? 0 : options.portBase + i);
    // This server is not in servers_ yet and dies with its pointer. Stop takes care of the ones
    // bound before it.
    if (!port) {
      Stop();
      return Fail(port.error().Message() + " — try --port-base");
    }
    ports.push_back(*port);
    servers_.push_back(std::move(server));
  }
  // The pointers refer to members of this object, so the threads must have ended before those
  // members are destroyed.
  context_ = Context{data_.get(),        signer_.get(),      &sessions_, &downloads_,
                     endpointsOf(ports), options.autoSignIn, UnixNow};
  using Add = void (*)(httplib::Server&, const Context&);
  const Add bff = [](httplib::Server& server, const Context& context) { AddBff(server, context); };
  const Add adders[kServerCount] = {AddRestApi,    bff,     bff,           AddWebApp,
                                    AddAuthServer, AddSite, AddStatusPage, AddDownloadSite};
  // The host guard and the routes go in before the server's thread starts, so no request can meet
  // a half-configured server.
  for (int i = 0; i < kServerCount; ++i) {
    AddHostGuard(*servers_[i], ports[i]);
    adders[i](*servers_[i], context_);
    Result<void> serving = ServeBound(*servers_[i], threads_.emplace_back());
    if (!serving) {
      Stop();
      return std::unexpected(serving.error());
    }
  }
  return {};
}

void Sandbox::Stop() {
  for (auto& server : servers_) server->stop();
  for (auto& thread : threads_) {
    // A slot added for a server that failed to start may hold no thread, and joining such a thread
    // would throw.
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  servers_.clear();
}

std::string Sandbox::DemoToken() const {
  // Needs a successful Start, which sets data_ and signer_. Stop leaves both in place.
  const DemoUser& user = data_->User();
  int64_t now = UnixNow();
  return signer_->Sign({user.userID, user.email, data_->CompanyID(), now, now + kTokenSeconds});
}

}  // namespace kivo::sandbox
