/*
 * Feeds ParseJWTClaims hand-built tokens and compares the user id and email it returns with the
 * expected texts. One test walks a table of token shapes and claim types, where a rejected token
 * shows as two empty texts. The other varies the payload's length, padding and alphabet. Both
 * build payloads with the project's own base64 encoder, so a fault there can surface here too.
 */
#include "auth/claims.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"

namespace kivo::auth {
namespace {

// The parser reads just the piece between the first two dots, so "h" and "sig" are filler that
// need not decode.
std::string token(const std::string& claims) {
  return "h." + base64::EncodeRawUrl(claims) + ".sig";
}

const std::string kUser = R"({"data":{"user":{"id":"u1","email":"a@b.c"}},"exp":1700000000})";

TEST(Claims, ReadsTheClaimsOfEveryTokenShape) {
  struct Case {
    std::string token;
    std::string userID;
    std::string email;
  };
  std::string payload = base64::EncodeRawUrl(kUser);
  // clang-format off
  const Case cases[] = {
      {"no-dots-at-all", "", ""},
      {"", "", ""},
      {"h." + payload, "u1", "a@b.c"},                 // no signature
      {"h." + payload + ".sig", "u1", "a@b.c"},
      {"h." + payload + ".sig.more.dots", "u1", "a@b.c"},
      {"h." + payload + "A.sig", "", ""},              // 4n+1 cannot be repaired
      {"h.%%%%.sig", "", ""},                          // outside the alphabet
      {token(R"({"data":{"user":{"id":"u1","email":"a@b.c"}}})"), "u1", "a@b.c"},  // no exp
      {token(R"({"data":{"user":{"id":"u1","email":"a@b.c"}},"exp":-5})"), "u1", "a@b.c"},
      {token(R"({"data":{"user":{"id":"u1","email":"a@b.c"}},"exp":null})"), "u1", "a@b.c"},
      {token(R"({"data":{"user":{"id":"u1","email":"a@b.c"}},"exp":1.5})"), "", ""},
      {token(R"({"data":{"user":{"id":"u1","email":"a@b.c"}},"exp":1e9})"), "", ""},
      {token(R"({"data":{"user":{"id":"u1","email":"a@b.c"}},"exp":"1"})"), "", ""},
      {token(R"({"data":{"user":{"id":"u1","email":"a@b.c"}},"exp":99999999999999999999})"), "", ""},
      {token(R"({"data":{"user":{"id":7,"email":"a@b.c"}}})"), "", ""},
      {token(R"({"data":{"user":{"id":"u1","email":false}}})"), "", ""},
      {token(R"({"data":{"user":"u1"}})"), "", ""},
      {token(R"({"data":[1]})"), "", ""},
      {token(R"({"other":1})"), "", ""},               // no data
      {token(R"({"data":{}})"), "", ""},               // data without user
      {token(R"({"data":null})"), "", ""},
      {token(R"({"data":{"user":null}})"), "", ""},
      {token(R"({"data":{"user":{"email":"a@b.c"}}})"), "", "a@b.c"},
      {token(R"({"data":{"user":{"id":null,"email":"a@b.c"}}})"), "", "a@b.c"},
      {token(R"([1,2])"), "", ""},
      {token("not json"), "", ""},
      {token(kUser + " {}"), "", ""},                  // two JSON texts
  };
  // clang-format on
  for (const Case& c : cases) {
    // Both texts are compared because one wrong member must empty both: an id of 7 beside a valid
    // email expects "" twice, while a null id keeps the email.
    Claims got = ParseJWTClaims(c.token);
    EXPECT_EQ(got.userID, c.userID) << c.token;
    EXPECT_EQ(got.email, c.email) << c.token;
  }
}

TEST(Claims, PadsShortPayloadsAndUsesTheUrlAlphabet) {
  // Lengths of the claims text modulo 3 give payloads of 4n, 4n+2 and 4n+3
  // characters; every one must decode.
  for (int extra = 0; extra < 3; ++extra) {
    // The spaces go before the last brace, where JSON allows them. The claims are 29, 30 and 31
    // bytes long, which gives payloads of 39, 40 and 42 characters.
    std::string claims = R"({"data":{"user":{"id":"u1"}})" + std::string(extra, ' ') + "}";
    std::string payload = base64::EncodeRawUrl(claims);
    Claims got = ParseJWTClaims("h." + payload + ".s");
    EXPECT_EQ(got.userID, "u1") << payload << " (" << payload.size() % 4 << ")";
  }
  // Padding already present is accepted as it is.
  std::string padded = base64::Encode(R"({"data":{"user":{"id":"u1"}}})");
  // Moves the text to the URL alphabet, so that the kept padding is the one difference from the
  // payloads above.
  for (char& c : padded) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  // 29 bytes leave a group of two, hence one "=". The 40 characters are already a multiple of
  // four, so the parser adds none.
  ASSERT_EQ(padded.back(), '=') << padded;
  EXPECT_EQ(ParseJWTClaims("h." + padded + ".s").userID, "u1") << padded;

  // Runs of "~" and "?" encode to "fn5-" and "Pz8_": the URL alphabet
  // decodes, the standard one's "+" and "/" do not.
  const std::string id = "~~~~~~??????";
  // A run of six holds a whole aligned group of three wherever it starts, so the surrounding JSON
  // can change length without losing the wanted characters.
  std::string claims = R"({"data":{"user":{"id":")" + id + R"("}}})";
  std::string url = base64::EncodeRawUrl(claims);
  // Without a "-" or "_" here the swap below would change nothing, and the last check would prove
  // nothing.
  ASSERT_NE(url.find_first_of("-_"), std::string::npos) << url;
  EXPECT_EQ(ParseJWTClaims("h." + url + ".s").userID, id) << url;
  std::string standard = url;
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  EXPECT_EQ(ParseJWTClaims("h." + standard + ".s").userID, "") << standard;
}

}  // namespace
}  // namespace kivo::auth
