/*
 * Checks the length of what RandomBytes returns and that two draws differ, not how random the
 * bytes are.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

namespace kivo::platform {
namespace {

TEST(Random, GivesTheCountAskedForAndFreshBytesEachTime) {
  // Zero must succeed too, with an empty string.
  for (size_t n : {0u, 1u, 4u, 16u, 4096u}) {
    auto bytes = RandomBytes(n);
    ASSERT_TRUE(bytes) << n << ": " << bytes.error().Message();
    EXPECT_EQ(bytes->size(), n);
  }
  auto a = RandomBytes(16);
  auto b = RandomBytes(16);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // equal 128-bit draws mean a broken source
  EXPECT_NE(*a, std::string(16, '\0'));
}

}  // namespace
}  // namespace kivo::platform
