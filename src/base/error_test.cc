/*
 * Builds a chain of three errors by hand and checks how its levels print, then wraps the root
 * again through Fail.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

TEST(Error, ChainReadsContextColonCause) {
  Error root("permission denied");
  Error mid("read auth file", root);
  Error top("save auth", mid);
  EXPECT_EQ(root.Message(), "permission denied");
  EXPECT_EQ(top.Message(), "save auth: read auth file: permission denied");
  ASSERT_NE(top.Cause(), nullptr);
  EXPECT_EQ(top.Cause()->Message(), "read auth file: permission denied");
  EXPECT_EQ(root.Cause(), nullptr);
  // The std::unexpected that Fail returns converts to a Result that holds no value.
  Result<int> r = Fail("ctx", root);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "ctx: permission denied");
}

}  // namespace
}  // namespace kivo
