/*
 * Builds and verifies signed tokens as plain text. Sign encodes a fixed header and a JSON payload,
 * then appends a keyed hash of the two; Check recomputes that hash over the received text and
 * parses the payload only after it matches. CheckBearer strips the scheme and leaves the rest to
 * Check. Expiry is judged against the time the caller passes in, so no clock is read here.
 */
#include "sandbox/access_token.h"

#include <sodium.h>

#include "base/base64.h"
#include "json/value.h"
#include "json/writer.h"
#include "platform/random.h"

namespace kivo::sandbox {
namespace {

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

std::string mac(const std::string& key, std::string_view message) {
  unsigned char out[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&state, out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// Gives the string with its JSON quotes and escapes, so a quote inside an email cannot break the
// payload Sign puts together.
std::string quoted(std::string_view s) {
  std::string out;
  json::AppendString(out, s);
  return out;
}

}  // namespace

Result<TokenSigner> TokenSigner::Create() {
  auto key = platform::RandomBytes(32);
  if (!key) return Fail("make token key", key.error());
  return TokenSigner(std::move(*key));
}

std::string TokenSigner::Sign(const TokenClaims& c) const {
  std::string payload =
      "{\"data\":{\"user\":{\"id\":" + quoted(c.userID) + ",\"email\":" + quoted(c.email) +
      "},\"company\":{\"id\":" + quoted(c.companyID) + "}},\"iat\":" + std::to_string(c.issuedAt) +
      ",\"exp\":" + std::to_string(c.expiresAt) + "}";
  // The hash covers the encoded text, not the JSON, so Check can verify the bytes as received
  // without writing the JSON again.
  std::string signingInput = base64::EncodeRawUrl(kHeader) + "." + base64::EncodeRawUrl(payload);
  return signingInput + "." + base64::EncodeRawUrl(mac(key_, signingInput));
}

Result<TokenClaims> TokenSigner::Check(std::string_view token, int64_t now) const {
  size_t first = token.find('.');
  // A missing first dot carries npos over, so one test below covers tokens with no dot and with
  // one.
  size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  if (second == std::string_view::npos) return Fail("malformed token");
  std::string_view signingInput = token.substr(0, second);
  std::string expected = base64::EncodeRawUrl(mac(key_, signingInput));
  std::string_view given = token.substr(second + 1);
  // sodium_memcmp compares in constant time but needs equal lengths, so the sizes are compared
  // first.
  if (given.size() != expected.size() ||
      sodium_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return Fail("bad signature");
  }
  // Sign leaves the padding off; it is restored here up to a multiple of four, so 10 characters
  // gain two '='.
  std::string piece(token.substr(first + 1, second - first - 1));
  while (piece.size() % 4 != 0) piece += '=';
  auto payload = base64::DecodeUrl(piece);
  if (!payload) return Fail("malformed token");
  auto claims = json::Parse(*payload);
  if (!claims || !claims->IsObject()) return Fail("malformed token");
  TokenClaims out;
  const json::Value* data = claims->Find("data");
  const json::Value* user = data != nullptr ? data->Find("user") : nullptr;
  const json::Value* company = data != nullptr ? data->Find("company") : nullptr;
  auto text = [](const json::Value* object, std::string_view key) {
    return object != nullptr ? object->StringMember(key) : std::string();
  };
  // An absent or non-integer value reads as 0, so a token without "exp" counts as expired at any
  // `now` from 0 up.
  auto number = [&](std::string_view key) -> int64_t {
    const json::Value* v = claims->Find(key);
    return v != nullptr && v->IsNumber() ? v->AsInt64().value_or(0) : 0;
  };
  out.userID = text(user, "id");
  out.email = text(user, "email");
  out.companyID = text(company, "id");
  out.issuedAt = number("iat");
  out.expiresAt = number("exp");
  // The expiry second itself is already too late: with exp 1840, 1839 passes and 1840 fails.
  if (out.expiresAt <= now) return Fail("token expired");
  return out;
}

Result<TokenClaims> CheckBearer(const TokenSigner& signer, std::string_view authorization,
                                int64_t now) {
  constexpr std::string_view kScheme = "Bearer ";
  // "<=" also refuses a header that is the scheme and nothing more. The comparison is
  // case-sensitive.
  if (authorization.size() <= kScheme.size() ||
      authorization.substr(0, kScheme.size()) != kScheme) {
    return Fail("missing bearer token");
  }
  return signer.Check(authorization.substr(kScheme.size()), now);
}

}  // namespace kivo::sandbox
