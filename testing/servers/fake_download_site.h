// The sandbox's download site (sandbox/download_site.h) for update tests:
// plain HTTP on 127.0.0.1 at a free port, on its own thread, stopped in the
// destructor. Each path answers with what Serve() set for it; any other
// file gets 404. Every request path is recorded.
//
// ReleaseKey holds a release key of the sandbox's signer
// (sandbox/release_signer.h), so tests can publish signed (or badly signed)
// builds.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sandbox/download_site.h"

namespace httplib {
class Server;
}

namespace kivo::testing {

class ReleaseKey {
 public:
  // A fresh random key pair with a random 8-byte key ID.
  ReleaseKey();

  // The base64 line of the minisign public key file.
  std::string PublicKeyLine() const;
  // Claims another key's ID (8 bytes), to test a key that merely says it is
  // the release key.
  void SetKeyID(std::string_view keyID);
  std::string KeyID() const;

  // A whole ".minisig" file for `content`: prehashed ("ED", over the
  // BLAKE2b-512 of the file) or legacy ("Ed", over the file).
  std::string Sign(std::string_view content, bool prehashed,
                   std::string_view trustedComment = "timestamp:1700000000\tfile:kivo") const;

 private:
  std::string secretLine_;
};

class FakeDownloadSite {
 public:
  FakeDownloadSite();
  ~FakeDownloadSite();
  FakeDownloadSite(const FakeDownloadSite&) = delete;
  FakeDownloadSite& operator=(const FakeDownloadSite&) = delete;

  // "http://127.0.0.1:PORT", the update base.
  std::string Base() const;
  // Answers GET `path` ("/version.txt" or "/releases/<file>") with `status`
  // and `body`.
  void Serve(const std::string& path, int status, std::string body);
  // Publishes `content` as /releases/<asset> and its signature beside it,
  // whose trusted comment names `asset` and `version`.
  void Publish(const std::string& asset, const std::string& version, std::string content,
               const ReleaseKey& key, bool prehashed = true);
  // From now on sends the body of `path` in pieces of `pieceBytes`, with a
  // pause of `pause` before each: a slow site, so that runs overlap.
  void Slow(const std::string& path, size_t pieceBytes, std::chrono::milliseconds pause);
  // Paths requested so far, in order.
  std::vector<std::string> Requests() const;

 private:
  sandbox::DownloadSite site_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace kivo::testing
