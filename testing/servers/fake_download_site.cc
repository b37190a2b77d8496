/*
 * Serves a small release site whose answers tests can change while it runs, and makes the keys
 * that sign its builds. Serve and Slow edit the release and its faults through site_.Change, and
 * Publish is two Serve calls, one for the build and one for its signature. A ReleaseKey keeps only
 * its secret line and derives the public line, key ID and signatures from it on each call.
 */
#include "testing/servers/fake_download_site.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/base64.h"
#include "base/release_comment.h"
#include "sandbox/release_signer.h"
#include "sandbox/routes.h"
#include "testing/servers/loopback_server.h"

namespace kivo::testing {
namespace {

// The signer fails only on a malformed key line, which these never are.
std::string orAbort(Result<std::string> r) {
  if (!r) std::abort();
  return std::move(*r);
}

}  // namespace

ReleaseKey::ReleaseKey() : secretLine_(orAbort(sandbox::MakeReleaseKey())) {}

std::string ReleaseKey::PublicKeyLine() const {
  return orAbort(sandbox::PublicKeyLine(secretLine_));
}

// Replaces the held line, so public lines and signatures made earlier keep the old ID.
void ReleaseKey::SetKeyID(std::string_view keyID) {
  secretLine_ = orAbort(sandbox::WithKeyID(secretLine_, keyID));
}

std::string ReleaseKey::KeyID() const {
  // The public key line is "Ed" + key ID + public key.
  return base64::Decode(PublicKeyLine()).value_or("").substr(2, 8);
}

std::string ReleaseKey::Sign(std::string_view content, bool prehashed,
                             std::string_view trustedComment) const {
  return orAbort(sandbox::SignRelease(
      secretLine_, content, trustedComment,
      prehashed ? sandbox::SignatureKind::kPrehashed : sandbox::SignatureKind::kLegacy));
}

FakeDownloadSite::FakeDownloadSite() : server_(std::make_unique<httplib::Server>()) {
  // Recording is switched on and the routes are added before the server starts, so even the first
  // request finds both.
  site_.Change(
      [](sandbox::Release&, sandbox::DownloadFaults& faults) { faults.recordRequests = true; });
  site_.AddRoutes(*server_);
  port_ = StartLoopbackOrAbort(*server_, thread_, "download site");
}

// The thread runs the server's loop, which ends on stop(), so stopping comes before the join.
FakeDownloadSite::~FakeDownloadSite() {
  server_->stop();
  thread_.join();
}

std::string FakeDownloadSite::Base() const { return sandbox::LoopbackOrigin(port_); }

void FakeDownloadSite::Serve(const std::string& path, int status, std::string body) {
  site_.Change([&](sandbox::Release& release, sandbox::DownloadFaults& faults) {
    if (path == "/version.txt") {
      faults.versionText = std::move(body);
    } else {
      // A path other than "/version.txt" must start with "/releases/", as those 10 characters are
      // cut: "/releases/kivo.minisig" is stored as "kivo.minisig".
      release.files[path.substr(std::string_view("/releases/").size())] = std::move(body);
    }
    // No entry means 200, so serving 200 after an earlier 404 has to remove the old status.
    if (status == 200) {
      faults.statuses.erase(path);
    } else {
      faults.statuses[path] = status;
    }
  });
}

void FakeDownloadSite::Publish(const std::string& asset, const std::string& version,
                               std::string content, const ReleaseKey& key, bool prehashed) {
  // Signed first, because `content` is moved away by the next call.
  std::string signature = key.Sign(content, prehashed, ReleaseComment(1700000000, asset, version));
  Serve("/releases/" + asset, 200, std::move(content));
  Serve("/releases/" + asset + ".minisig", 200, std::move(signature));
}

void FakeDownloadSite::Slow(const std::string& path, size_t pieceBytes,
                            std::chrono::milliseconds pause) {
  site_.Change([&](sandbox::Release&, sandbox::DownloadFaults& faults) {
    faults.slow[path] = sandbox::Pace{pieceBytes, pause};
  });
}

std::vector<std::string> FakeDownloadSite::Requests() const { return site_.Requests(); }

}  // namespace kivo::testing
