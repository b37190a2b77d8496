// New files on every platform: unique names, and what is read back from one
// is what is on disk under it (never through a link: new_file_posix_test.cc).
#include "platform/new_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files_internal.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;

TEST(NewFile, UniqueNamesAndWhatIsReadBack) {
  TempDir dir;
  const std::string prefix = dir.File("kivo.tmp-");
  Result<NewFile> a = NewFile::CreateUnique(prefix, 0644);
  Result<NewFile> b = NewFile::CreateUnique(prefix, 0644);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->Path(), b->Path());
  EXPECT_TRUE(a->Path().starts_with(prefix));
  EXPECT_EQ(a->Path().size(), prefix.size() + 10);

  const std::string data = "first part " + std::string(200000, 'x') + " last part";
  ASSERT_TRUE(a->Write(data.substr(0, 70000)));
  std::string seen;
  ASSERT_TRUE(a->ReadBack([&](std::string_view piece) { seen.append(piece); }));
  EXPECT_TRUE(seen == data.substr(0, 70000));
  // Reading back leaves the writing where it was.
  ASSERT_TRUE(a->Write(data.substr(70000)));
  seen.clear();
  ASSERT_TRUE(a->ReadBack([&](std::string_view piece) { seen.append(piece); }));
  EXPECT_TRUE(seen == data);
  ASSERT_TRUE(a->Write("!"));
  ASSERT_TRUE(a->Finish());
  EXPECT_TRUE(ReadAll(a->Path()) == data + "!");
  // Once finished there is nothing open to read through.
  EXPECT_FALSE(a->ReadBack([](std::string_view) {}));
}

// A name from the clock could be guessed: when the random source fails, no
// file is made at all.
TEST(NewFile, FailingRandomSourceMakesNoFile) {
  TempDir dir;
  internal::SetRandomSourceForTesting(
      [](size_t) -> Result<std::string> { return Fail("read random bytes: no entropy"); });
  Result<NewFile> unique = NewFile::CreateUnique(dir.File("kivo.tmp-"), 0644);
  Result<void> atomic = WriteFileAtomic(dir.File("auth.json"), "{}", 0600);
  internal::SetRandomSourceForTesting(nullptr);
  ASSERT_FALSE(unique);
  EXPECT_EQ(unique.error().Message(), "read random bytes: no entropy");
  ASSERT_FALSE(atomic);
  EXPECT_EQ(atomic.error().Message(), "read random bytes: no entropy");
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace kivo::platform
