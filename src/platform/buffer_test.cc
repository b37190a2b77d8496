/*
 * Exercises Buffer through its public methods on both sides of the 1 MiB switch from malloc to
 * mapped pages. Patterned bytes reveal lost or misplaced data, and comparing Data() pointers shows
 * whether the memory moved.
 */
#include "platform/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kivo::platform {
namespace {

// A byte pattern that shows where a piece landed if growth lost or moved data.
std::string pattern(size_t n, size_t seed) {
  std::string s(n, '\0');
  // The seed shifts the whole piece: byte 0 is 0 for seed 0, 7 for seed 1 and 14 for seed 2, so
  // neighbouring pieces differ.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7) & 0xff);
  return s;
}

TEST(Buffer, AppendGrowsAcrossSmallAndMappedSizesKeepingBytes) {
  // Piece sizes chosen to cross the malloc-to-mapping switch and several
  // mapped growths, without a Reserve beforehand.
  const size_t cases[] = {1, 100, 4096, 65536, 1 << 20};
  for (size_t piece : cases) {
    Buffer b;
    std::string want;
    for (size_t i = 0; want.size() < (size_t{5} << 20); ++i) {
      std::string p = pattern(piece, i);
      b.Append(p);
      want += p;
    }
    ASSERT_EQ(b.Size(), want.size()) << "piece " << piece;
    // Comparing inside EXPECT_TRUE keeps megabytes of bytes out of a failure message.
    EXPECT_TRUE(b.View() == want) << "piece " << piece;
  }
}

TEST(Buffer, ReserveOnceThenAppendDoesNotMoveData) {
  // 10 is raised to the minimum capacity, 1 MiB - 1 is the largest size still served by malloc,
  // and 3 MiB is mapped.
  const size_t sizes[] = {10, (size_t{1} << 20) - 1, size_t{3} << 20};
  for (size_t n : sizes) {
    Buffer b;
    b.Reserve(n);
    const char* before = b.Data();
    std::string p = pattern(n, 3);
    b.Append(std::string_view(p).substr(0, n / 2));
    b.Append(std::string_view(p).substr(n / 2));
    EXPECT_EQ(b.Data(), before) << "size " << n;
    EXPECT_TRUE(b.View() == p) << "size " << n;
  }
}

TEST(Buffer, MovesKeepTheDataPointerAndEmptyTheSource) {
  // 5 bytes stay in malloc memory and 2 MiB are mapped, so the moves must carry the kind of memory
  // along with the pointer.
  for (size_t n : {size_t{5}, size_t{2} << 20}) {
    Buffer a;
    a.Append(pattern(n, 1));
    const char* data = a.Data();

    Buffer b(std::move(a));
    EXPECT_EQ(b.Data(), data);
    EXPECT_EQ(b.Size(), n);
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(a.Data(), nullptr);

    Buffer c;
    // Gives the target a block of its own, which the assignment has to release before taking over
    // b's.
    c.Append("old");
    c = std::move(b);
    EXPECT_EQ(c.Data(), data);
    EXPECT_TRUE(c.View() == pattern(n, 1)) << "size " << n;

    // A moved-from buffer is usable again.
    a.Append("again");
    EXPECT_EQ(a.View(), "again");
  }
}

TEST(Buffer, ClearKeepsCapacityAndEmptyAppendIsNoop) {
  Buffer b;
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.View(), "");
  b.Append("");
  EXPECT_TRUE(b.Empty());
  b.Append("abc");
  const char* data = b.Data();
  b.Clear();
  EXPECT_TRUE(b.Empty());
  b.Append("xy");
  EXPECT_EQ(b.Data(), data);
  EXPECT_EQ(b.View(), "xy");
}

}  // namespace
}  // namespace kivo::platform
