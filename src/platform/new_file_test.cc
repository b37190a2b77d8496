// New files on every platform: they never go through a link, and what is
// read back from one is what is on disk under it.
#include "platform/new_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_config.h"
#include "platform/files_internal.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

constexpr bool kWindows = build::kOS == "windows";

TEST(NewFile, NeverGoesThroughALink) {
  if (kWindows) GTEST_SKIP() << "making links needs a privilege there";
  TempDir dir;
  const std::string victim = dir.File("victim");
  const std::string nowhere = dir.File("nowhere");
  for (bool exclusive : {true, false}) {
    for (bool dangling : {false, true}) {
      const std::string what = std::string(exclusive ? "exclusive" : "truncating") +
                               (dangling ? ", dangling link" : ", link to a file");
      WriteAll(victim, "precious");
      std::filesystem::permissions(victim, std::filesystem::perms(0600));
      const std::string link = dir.File("link");
      std::filesystem::create_symlink(dangling ? nowhere : victim, link);
      {
        Result<NewFile> file = NewFile::Create(link, 0755, exclusive);
        EXPECT_FALSE(file) << what;
        if (file) (void)file->Write("overwritten");
      }
      EXPECT_EQ(ReadAll(victim), "precious") << what;
      EXPECT_EQ(kivo::testing::ModeOf(victim), 0600u) << what;
      EXPECT_FALSE(std::filesystem::exists(nowhere)) << what;
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << what << ": the link itself stays";
      std::filesystem::remove(link);
    }
  }
}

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
