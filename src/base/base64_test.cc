/*
 * Checks encoding and decoding against fixed pairs, then the differences between the two alphabets
 * and the inputs that must be refused.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace kivo::base64 {
namespace {

TEST(Base64, EncodeDecodeRoundTrip) {
  // The last pair reaches both special characters: the bits of FB FF split into 62, 63 and 60,
  // written "+", "/" and "8".
  const char* cases[][2] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Encode(c[0]), c[1]) << c[0];
    EXPECT_EQ(Decode(c[1]), std::string(c[0])) << c[1];
  }
}

TEST(Base64, AlphabetsAndMalformedInput) {
  EXPECT_EQ(DecodeUrl("-_8="), std::string("\xfb\xff"));
  EXPECT_EQ(EncodeRawUrl("\xfb\xff"), "-_8");
  EXPECT_EQ(Decode("-_8="), std::nullopt);
  EXPECT_EQ(DecodeUrl("+/8="), std::nullopt);
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Z=g="}) {
    EXPECT_EQ(Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kivo::base64
