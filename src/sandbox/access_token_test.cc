/*
 * Exercises signing and checking with fixed keys and fixed times, so results depend on neither the
 * random source nor the clock. One test reads a token back through both the signer and the
 * client's own parser, one runs a table of bad tokens against the expected causes, and one covers
 * the header form. The cases share one set of claims.
 */
#include "sandbox/access_token.h"

#include <gtest/gtest.h>

#include "auth/claims.h"

namespace kivo::sandbox {
namespace {

// Issued at 1000 and valid for 840 seconds, so the token expires at 1840.
const TokenClaims kClaims{"usr_1", "ada@example.com", "co_1", 1000, 1000 + 840};

TEST(AccessToken, SignedClaimsReadBackHereAndInTheClient) {
  TokenSigner signer(std::string(32, 'k'));
  std::string token = signer.Sign(kClaims);
  auto checked = signer.Check(token, 1500);
  ASSERT_TRUE(checked) << checked.error().Message();
  EXPECT_EQ(checked->userID, "usr_1");
  EXPECT_EQ(checked->email, "ada@example.com");
  EXPECT_EQ(checked->companyID, "co_1");
  EXPECT_EQ(checked->expiresAt, 1840);
  auth::Claims claims = auth::ParseJWTClaims(token);
  EXPECT_EQ(claims.userID, "usr_1") << "the login reads the user from the same token";
  EXPECT_EQ(claims.email, "ada@example.com");
}

TEST(AccessToken, RejectsForeignDamagedAndExpiredTokens) {
  TokenSigner signer(std::string(32, 'k'));
  TokenSigner other(std::string(32, 'x'));
  std::string token = signer.Sign(kClaims);
  std::string forged = token;
  // A payload of another user under the old signature.
  size_t dot = forged.find('.');
  // dot + 1 is where the payload starts, so this alters its fifth character. Choosing between 'A'
  // and 'B' makes sure that the character really changes.
  forged[dot + 5] = forged[dot + 5] == 'A' ? 'B' : 'A';
  // Cutting at the last dot leaves one dot, which is malformed; keeping that dot leaves an empty
  // signature, which has the wrong length and fails as a bad one.
  struct Case {
    const char* what;
    std::string token;
    int64_t now;
    std::string want;
    // clang-format off
  } cases[] = {
      {"other key", other.Sign(kClaims), 1500, "bad signature"},
      {"changed payload", forged, 1500, "bad signature"},
      {"no signature", token.substr(0, token.rfind('.')), 1500, "malformed token"},
      {"empty signature", token.substr(0, token.rfind('.') + 1), 1500, "bad signature"},
      {"not a JWT", "abc", 1500, "malformed token"},
      {"empty", "", 1500, "malformed token"},
      {"at expiry", token, 1840, "token expired"},
      {"after expiry", token, 99999, "token expired"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = signer.Check(c.token, c.now);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().Message(), c.want) << c.what;
  }
  // The last second before expiry still passes, which fixes the boundary from the other side.
  EXPECT_TRUE(signer.Check(token, 1839));
}

TEST(AccessToken, BearerHeaderNeedsTheScheme) {
  TokenSigner signer(std::string(32, 'k'));
  std::string token = signer.Sign(kClaims);
  EXPECT_TRUE(CheckBearer(signer, "Bearer " + token, 1500));
  for (const std::string& header :
       {std::string(""), std::string("Bearer "), "Basic " + token, token}) {
    auto r = CheckBearer(signer, header, 1500);
    ASSERT_FALSE(r) << header;
    EXPECT_EQ(r.error().Message(), "missing bearer token") << header;
  }
}

}  // namespace
}  // namespace kivo::sandbox
