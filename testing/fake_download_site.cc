#include "testing/fake_download_site.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "base/base64.h"
#include "update/release_comment.h"

namespace kivo::testing {
namespace {

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

template <size_t N>
std::string_view viewOf(const std::array<unsigned char, N>& a) {
  return {reinterpret_cast<const char*>(a.data()), N};
}

}  // namespace

ReleaseKey::ReleaseKey() {
  if (sodium_init() < 0) std::abort();
  crypto_sign_keypair(publicKey_.data(), secretKey_.data());
  keyID_.resize(8);
  randombytes_buf(keyID_.data(), keyID_.size());
}

std::string ReleaseKey::PublicKeyLine() const {
  return base64::Encode("Ed" + keyID_ + std::string(viewOf(publicKey_)));
}

void ReleaseKey::SetKeyID(std::string_view keyID) { keyID_ = std::string(keyID); }

std::string ReleaseKey::KeyID() const { return keyID_; }

std::string ReleaseKey::Sign(std::string_view content, bool prehashed,
                             std::string_view trustedComment) const {
  std::string signedBytes(content);
  if (prehashed) {
    std::array<unsigned char, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), bytesOf(content), content.size(), nullptr, 0);
    signedBytes = std::string(viewOf(digest));
  }
  std::array<unsigned char, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, bytesOf(signedBytes), signedBytes.size(),
                       secretKey_.data());
  std::string global = std::string(viewOf(sig)) + std::string(trustedComment);
  std::array<unsigned char, 64> globalSig{};
  crypto_sign_detached(globalSig.data(), nullptr, bytesOf(global), global.size(),
                       secretKey_.data());
  return "untrusted comment: signature from the release key\n" +
         base64::Encode(std::string(prehashed ? "ED" : "Ed") + keyID_ +
                        std::string(viewOf(sig))) +
         "\ntrusted comment: " + std::string(trustedComment) + "\n" +
         base64::Encode(viewOf(globalSig)) + "\n";
}

FakeDownloadSite::FakeDownloadSite() : server_(std::make_unique<httplib::Server>()) {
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
    auto pace = slow_.find(req.path);
    if (pace == slow_.end()) {
      res.set_content(it->second.body, "application/octet-stream");
      return;
    }
    // A copy, as the reply may change while this one is being sent.
    auto body = std::make_shared<std::string>(it->second.body);
    res.set_content_provider(
        body->size(), "application/octet-stream",
        [body, p = pace->second](size_t offset, size_t length, httplib::DataSink& sink) {
          std::this_thread::sleep_for(p.pause);
          return sink.write(body->data() + offset, std::min(length, p.pieceBytes));
        });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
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
