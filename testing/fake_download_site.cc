/*
 * Serves canned replies over loopback HTTP and signs release content with a key generated for the
 * test. Publish signs an asset and stores it and its signature through Serve; the request handler,
 * on the server's own threads, looks replies up by path. One mutex guards the replies, the paces
 * and the request log, because tests change and read them while the server runs. The constructor
 * returns only once the server is running, and the destructor stops it before joining its thread.
 */
#include "testing/fake_download_site.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/base64.h"
#include "sandbox/release_signer.h"
#include "update/release_comment.h"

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

// Signing and the public key line both work from secretLine_, so the new ID applies to later
// calls; signatures already returned keep the old one.
void ReleaseKey::SetKeyID(std::string_view keyID) {
  secretLine_ = orAbort(sandbox::WithKeyID(secretLine_, keyID));
}

// The result is the raw bytes 2 to 9 of the decoded line, not a printable form.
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
  // The pattern takes every GET path, so a request that ends in 404 is logged too.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req.path);
    auto it = replies_.find(req.path);
    if (it == replies_.end()) {
      res.status = 404;
      res.set_content("404 page not found\n", "text/plain");
      return;
    }
    res.status = it->second.status;
    // The pace is looked up per request and apart from the reply, so Slow and Serve may be called
    // in either order.
    auto pace = slow_.find(req.path);
    if (pace == slow_.end()) {
      res.set_content(it->second.body, "application/octet-stream");
      return;
    }
    // A copy, as the reply may change while this one is being sent.
    auto body = std::make_shared<std::string>(it->second.body);
    // The library calls the provider again with a growing offset until the whole size is sent. A
    // 10-byte body with pieceBytes 4 goes out as 4, 4 and 2 bytes, with a pause before each. This
    // happens after the handler has returned and released the mutex, so a slow reply does not hold
    // up the others.
    res.set_content_provider(
        body->size(), "application/octet-stream",
        [body, p = pace->second](size_t offset, size_t length, httplib::DataSink& sink) {
          std::this_thread::sleep_for(p.pause);
          return sink.write(body->data() + offset, std::min(length, p.pieceBytes));
        });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
  // The wait that follows matters to the destructor: stopping a server that is not yet running has
  // no effect, and the join would then hang.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeDownloadSite::~FakeDownloadSite() {
  server_->stop();
  thread_.join();
}

std::string FakeDownloadSite::Base() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeDownloadSite::Serve(const std::string& path, int status, std::string body) {
  std::lock_guard<std::mutex> lock(mu_);
  replies_[path] = Reply{status, std::move(body)};
}

void FakeDownloadSite::Publish(const std::string& asset, const std::string& version,
                               std::string content, const ReleaseKey& key, bool prehashed) {
  // Signing has to come first, as the content is moved away into the reply below.
  std::string signature =
      key.Sign(content, prehashed, update::ReleaseComment(1700000000, asset, version));
  Serve("/releases/" + asset, 200, std::move(content));
  Serve("/releases/" + asset + ".minisig", 200, std::move(signature));
}

void FakeDownloadSite::Slow(const std::string& path, size_t pieceBytes,
                            std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> lock(mu_);
  slow_[path] = Pace{pieceBytes, pause};
}

std::vector<std::string> FakeDownloadSite::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

}  // namespace kivo::testing
