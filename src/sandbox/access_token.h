// The access tokens the sandbox's auth server hands out and its APIs
// accept: JSON Web Tokens signed with HMAC-SHA256 ("HS256") under a key made
// when the sandbox starts, so no token outlives the process that made it.
// The claims carry the user as the client reads them (data.user.id,
// data.user.email), the company, and the usual iat/exp in Unix seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::sandbox {

struct TokenClaims {
  std::string userID;
  std::string email;
  std::string companyID;
  int64_t issuedAt = 0;   // Unix seconds
  int64_t expiresAt = 0;  // Unix seconds
};

class TokenSigner {
 public:
  // A signer with a fresh random key. Fails only when the system's random
  // source does.
  static Result<TokenSigner> Create();
  // A signer with a given 32-byte key, for tests.
  explicit TokenSigner(std::string key) : key_(std::move(key)) {}

  // "header.payload.signature", each piece base64url without padding.
  std::string Sign(const TokenClaims& claims) const;

  // The claims of `token` when its signature is this signer's and it has
  // not expired at `now` (Unix seconds). Fails with "malformed token",
  // "bad signature" or "token expired".
  Result<TokenClaims> Check(std::string_view token, int64_t now) const;

 private:
  std::string key_;
};

// The claims of the token in an "Authorization: Bearer <token>" header
// value, checked as Check does. Fails with "missing bearer token" when the
// header is empty or of another scheme, or with Check's causes.
Result<TokenClaims> CheckBearer(const TokenSigner& signer, std::string_view authorization,
                                int64_t now);

}  // namespace kivo::sandbox
