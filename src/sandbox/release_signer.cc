/*
 * Creates Ed25519 key pairs with libsodium, signs content with them and writes keys and signatures
 * as base64 text lines. The secret key line is the only form in which a key travels between calls:
 * the functions that take one decode it through readSecret first and return its error unchanged.
 * Nothing is kept between calls.
 */
#include "sandbox/release_signer.h"

#include <sodium.h>

#include "base/base64.h"

namespace kivo::sandbox {
namespace {

struct SecretKey {
  std::string keyID;   // 8 bytes
  std::string secret;  // 64 bytes: seed and public key
};

// Trailing line ends and spaces are dropped, so the text of a key file can be passed as read. The
// decoded bytes must number exactly 74 (2 + 8 + 64), which makes the fixed offsets 2 and 10 valid.
Result<SecretKey> readSecret(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  auto raw = base64::Decode(line);
  if (!raw || raw->size() != 2 + 8 + crypto_sign_SECRETKEYBYTES || raw->substr(0, 2) != "Ed") {
    return Fail("malformed release key");
  }
  return SecretKey{raw->substr(2, 8), raw->substr(10)};
}

std::string sign(const SecretKey& key, std::string_view message) {
  unsigned char sig[crypto_sign_BYTES];
  // The length output is null because an Ed25519 signature has a fixed size, the 64 bytes of the
  // buffer.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), reinterpret_cast<const unsigned char*>(key.secret.data()));
  return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
}

std::string secretLineOf(const SecretKey& key) {
  return base64::Encode("Ed" + key.keyID + key.secret);
}

}  // namespace

Result<std::string> MakeReleaseKey() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls work.
  if (sodium_init() < 0) return Fail("could not start libsodium");
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  // Both strings get their full size first, as libsodium writes straight into their buffers.
  SecretKey key{std::string(8, '\0'), std::string(crypto_sign_SECRETKEYBYTES, '\0')};
  crypto_sign_keypair(publicKey, reinterpret_cast<unsigned char*>(key.secret.data()));
  randombytes_buf(key.keyID.data(), key.keyID.size());
  return secretLineOf(key);
}

Result<std::string> SignRelease(std::string_view secretLine, std::string_view content,
                                std::string_view trustedComment, SignatureKind kind) {
  auto key = readSecret(secretLine);
  if (!key) return std::unexpected(key.error());
  std::string signature;
  if (kind == SignatureKind::kPrehashed) {
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    signature = sign(*key, std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
  } else {
    signature = sign(*key, content);
  }
  // Signs the 64 raw signature bytes followed by the comment, directly and without prehashing for
  // either kind. It ties the comment to this signature; the untrusted comment line is covered by
  // neither signature.
  std::string global = sign(*key, signature + std::string(trustedComment));
  const char* algorithm = kind == SignatureKind::kPrehashed ? "ED" : "Ed";
  return "untrusted comment: signature from the kivo sandbox release key\n" +
         base64::Encode(algorithm + key->keyID + signature) +
         "\ntrusted comment: " + std::string(trustedComment) + "\n" + base64::Encode(global) + "\n";
}

Result<std::string> PublicKeyLine(std::string_view secretLine) {
  auto key = readSecret(secretLine);
  if (!key) return std::unexpected(key.error());
  // libsodium keeps the public key in the second half of the secret key.
  return base64::Encode("Ed" + key->keyID + key->secret.substr(32));
}

Result<std::string> WithKeyID(std::string_view secretLine, std::string_view keyID) {
  auto key = readSecret(secretLine);
  if (!key) return std::unexpected(key.error());
  if (keyID.size() != 8) return Fail("malformed release key");
  // Only the ID changes; signatures made with the new line still verify against the original
  // public key bytes.
  key->keyID = std::string(keyID);
  return secretLineOf(*key);
}

}  // namespace kivo::sandbox
