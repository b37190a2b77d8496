/*
 * Fixes the exact text of a release comment, then runs the check over comments that should pass or
 * fail. Every row is checked for the same file and version, so the expected error tells which of
 * the two fields was not found.
 */
#include "base/release_comment.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(ReleaseComment, NamesTimestampFileAndVersion) {
  EXPECT_EQ(ReleaseComment(1765000000, "kivo-linux-amd64", "2.0.0"),
            "timestamp:1765000000 file:kivo-linux-amd64 version:2.0.0");
}

TEST(ReleaseComment, AcceptsOnlyTheExactFileAndVersion) {
  // The refused rows include near misses: a name with a letter added before or after, a space or
  // comma inside the field, a longer version. A trailing newline is refused too, because only
  // spaces and tabs separate fields and it stays part of "version:2.0.0\n".
  struct Case {
    const char* comment;
    const char* error;  // empty: accepted
    // clang-format off
  } cases[] = {
      {"timestamp:1765000000 file:kivo-linux-amd64 version:2.0.0", ""},
      {"version:2.0.0\tfile:kivo-linux-amd64", ""},
      {"  file:kivo-linux-amd64 \t version:2.0.0  extra:field ", ""},
      {"timestamp:1765000000\tfile:kivo", "signature is not for file kivo-linux-amd64"},
      {"", "signature is not for file kivo-linux-amd64"},
      {"file:kivo-windows-amd64.exe version:2.0.0", "signature is not for file kivo-linux-amd64"},
      {"file:kivo-linux-amd64x version:2.0.0", "signature is not for file kivo-linux-amd64"},
      {"xfile:kivo-linux-amd64 version:2.0.0", "signature is not for file kivo-linux-amd64"},
      {"file: kivo-linux-amd64 version:2.0.0", "signature is not for file kivo-linux-amd64"},
      {"file:kivo-linux-amd64,version:2.0.0", "signature is not for file kivo-linux-amd64"},
      {"file:kivo-linux-amd64 version:1.9.0", "signature is not for version 2.0.0"},
      {"file:kivo-linux-amd64 version:2.0.0.1", "signature is not for version 2.0.0"},
      {"file:kivo-linux-amd64 version:2.0.0\n", "signature is not for version 2.0.0"},
      {"file:kivo-linux-amd64 comment:version:2.0.0", "signature is not for version 2.0.0"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Result<void> got = CheckReleaseComment(c.comment, "kivo-linux-amd64", "2.0.0");
    if (*c.error == '\0') {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(got) << c.comment << ": " << got.error().Message();
    } else {
      ASSERT_FALSE(got) << c.comment;
      EXPECT_EQ(got.error().Message(), c.error) << c.comment;
    }
  }
}

}  // namespace
}  // namespace kivo
