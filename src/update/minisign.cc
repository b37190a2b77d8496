/*
 * Parses minisign keys and signatures into fixed-size arrays and checks them with libsodium.
 * Verify hands the content of a legacy signature straight to verifySigned; for a prehashed one it
 * hashes the content and goes through VerifyDigest, which a caller with a digest of its own can
 * enter directly. Both routes share verifySigned, so key ID, file signature and trusted comment
 * are checked in one order. Parsing looks at the form alone: a parsed signature proves nothing
 * until verifySigned succeeds.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/base64.h"

namespace kivo::update {
namespace {

// The space after the colon is part of each prefix, so a line that ends at the colon is malformed.
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Unlike std::isspace, this does not depend on the locale and accepts negative char values.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Decodes standard base64 that must come to exactly `size` bytes.
std::optional<std::string> decodeExact(std::string_view text, size_t size) {
  std::optional<std::string> bytes = base64::Decode(text);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// Copies N bytes without looking at the length of `from`, so the caller must have made sure of it;
// the parsers do so with decodeExact.
template <size_t N>
void copyInto(std::array<unsigned char, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// Splits into lines on "\n", dropping one "\r" before it.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. A final "\n" adds no empty line:
  // "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// sodium_init may be called again and then returns 1, so only a negative result is a failure.
bool sodiumReady() { return sodium_init() >= 0; }

// Checks the key ID, then `signed` (the file or its digest) against the
// signature, then the global signature over signature + trusted comment.
Result<void> verifySigned(const PublicKey& key, const Signature& signature,
                          std::string_view signedBytes) {
  // Gives a signature by another key a clearer message than a failed check would. A matching ID
  // proves nothing by itself.
  if (signature.keyID != key.keyID) return Fail("key ID mismatch");
  if (!sodiumReady()) return Fail("crypto library unavailable");
  if (crypto_sign_verify_detached(signature.signature.data(), bytesOf(signedBytes),
                                  signedBytes.size(), key.key.data()) != 0) {
    return Fail("signature does not match");
  }
  // The comment follows the 64 raw signature bytes directly, which ties it to this one file
  // signature. The length is passed because those bytes may include zeros.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()),
                     signature.signature.size());
  global += signature.trustedComment;
  if (crypto_sign_verify_detached(signature.globalSignature.data(), bytesOf(global), global.size(),
                                  key.key.data()) != 0) {
    return Fail("trusted comment signature does not match");
  }
  return {};
}

}  // namespace

Result<PublicKey> ParsePublicKey(std::string_view line) {
  std::optional<std::string> bytes = decodeExact(trim(line), 2 + 8 + 32);
  // A key is marked "Ed" whichever kind of signature it makes; "ED" occurs in signatures alone.
  if (!bytes || bytes->compare(0, 2, "Ed") != 0) return Fail("malformed public key");
  PublicKey key;
  copyInto(key.keyID, std::string_view(*bytes).substr(2, 8));
  copyInto(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<Signature> ParseSignature(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
  // The count is tested first because the lines are then read by index, up to lines[3].
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return Fail("malformed signature");
  }
  std::optional<std::string> sig = decodeExact(trim(lines[1]), 2 + 8 + 64);
  std::optional<std::string> global = decodeExact(trim(lines[3]), 64);
  if (!sig || !global) return Fail("malformed signature");

  Signature out;
  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm == "ED") {
    out.prehashed = true;
  } else if (algorithm != "Ed") {
    return Fail("unsupported signature algorithm");
  }
  copyInto(out.keyID, std::string_view(*sig).substr(2, 8));
  copyInto(out.signature, std::string_view(*sig).substr(10, 64));
  // Kept untrimmed, unlike the base64 lines: the global signature covers the comment byte for
  // byte, so a trailing space lost here would make it fail.
  out.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copyInto(out.globalSignature, *global);
  return out;
}

Result<void> Verify(const PublicKey& key, const Signature& signature, std::string_view content) {
  if (!signature.prehashed) return verifySigned(key, signature, content);
  Blake2b512 hasher;
  hasher.Update(content);
  return VerifyDigest(key, signature, hasher.Final());
}

Result<void> VerifyDigest(const PublicKey& key, const Signature& signature, const Digest& digest) {
  if (!signature.prehashed) return Fail("legacy signature needs the whole file");
  return verifySigned(
      key, signature,
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The hash is set up for the library's largest output and Final fills a whole Digest, so the two
// sizes must agree.
static_assert(crypto_generichash_BYTES_MAX == std::tuple_size_v<Digest>);

struct Blake2b512::State {
  crypto_generichash_state hash;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  // Plain BLAKE2b needs no random numbers, so this cannot fail in a way
  // that matters; initialise anyway as the library asks.
  (void)sodiumReady();
  // A null key of length 0 means unkeyed hashing. The output length is mixed into BLAKE2b, so a
  // different length here would give an unrelated digest, not a shortened one.
  crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

// Defaulted here and not in the class because unique_ptr can destroy State only where the type is
// complete. A moved-from hasher has no state and must not be used until it is assigned to.
Blake2b512::~Blake2b512() = default;
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;

void Blake2b512::Update(std::string_view piece) {
  crypto_generichash_update(&state_->hash, bytesOf(piece), piece.size());
}

Digest Blake2b512::Final() {
  Digest digest{};
  crypto_generichash_final(&state_->hash, digest.data(), digest.size());
  return digest;
}

}  // namespace kivo::update
