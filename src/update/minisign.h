// Checks that a downloaded release was signed by the release key, in the
// minisign formats: a public key line and a detached ".minisig" file. Only
// Ed25519 keys exist in these formats; a signature is either over the file
// itself (algorithm "Ed", legacy) or over its BLAKE2b-512 digest (algorithm
// "ED", prehashed). Each signature file also carries a trusted comment,
// signed together with the file signature by a second, global signature.
//
// Every failure is a short lower-case cause meant to be wrapped by the
// caller ("verify binary: key ID mismatch"): "malformed public key",
// "malformed signature", "unsupported signature algorithm",
// "key ID mismatch", "signature does not match",
// "trusted comment signature does not match".
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::update {

using KeyID = std::array<unsigned char, 8>;
using Digest = std::array<unsigned char, 64>;  // BLAKE2b-512 of a file

struct PublicKey {
  KeyID keyID{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": signs the file's BLAKE2b-512 digest
  KeyID keyID{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;                       // the text after "trusted comment: "
  std::array<unsigned char, 64> globalSignature{};  // over signature + trustedComment
};

// Reads the base64 line of a public key file: "Ed" + key ID (8 bytes) +
// Ed25519 key (32 bytes). White space around the line is ignored. Fails with
// "malformed public key" on anything else.
Result<PublicKey> ParsePublicKey(std::string_view line);

// Reads a ".minisig" file: "untrusted comment: ..." line, base64 of
// algorithm (2) + key ID (8) + signature (64), "trusted comment: <text>"
// line, base64 of the global signature (64). Lines end in "\n" or "\r\n";
// anything after the fourth line is ignored. Fails with "malformed
// signature", or "unsupported signature algorithm" for an algorithm other
// than "Ed" and "ED".
Result<Signature> ParseSignature(std::string_view text);

// Checks `signature` against the whole file `content`, for either
// algorithm. On success the file and the trusted comment are both known to
// come from the holder of `key`. Fails with "key ID mismatch" before any
// cryptography when the signature names another key.
Result<void> Verify(const PublicKey& key, const Signature& signature, std::string_view content);

// The same for a prehashed signature when only the file's digest is at hand
// (see Blake2b512). A legacy signature cannot be checked this way: it fails
// with "legacy signature needs the whole file".
Result<void> VerifyDigest(const PublicKey& key, const Signature& signature, const Digest& digest);

// BLAKE2b with 64-byte output, fed in pieces, so that a download can be
// hashed while it is written to disk. Move-only.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(Blake2b512&&) noexcept;
  Blake2b512& operator=(Blake2b512&&) noexcept;
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void Update(std::string_view piece);
  // The digest of everything fed so far; call once.
  Digest Final();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kivo::update
