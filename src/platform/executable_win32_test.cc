// Windows-only behaviour of the executable moved aside on update (the
// double failure is shown for every platform in executable_test.cc).
#include "platform/executable.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files_internal.h"
#include "platform/new_file.h"
#include "platform/temp_dir.h"
#include "platform/win32_text.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

// A file opened the way Windows holds a running executable: others may
// read it, but not delete or rename it.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : h_(::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

std::vector<std::string> startingWith(const TempDir& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& name : dir.Names()) {
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

// What earlier updates moved aside, still running or read-only, never
// stands in the way of the next update.
TEST(ReplaceExecutable, OldFilesStillRunningOrReadOnlyDoNotBlock) {
  TempDir dir;
  std::string exe = dir.File("kivo.exe");
  WriteAll(exe, "old build");
  WriteAll(exe + ".old", "build of an older kivo");
  WriteAll(exe + ".old-readonly01", "read-only");
  WriteAll(exe + ".old-stillrunng", "still running");
  std::filesystem::permissions(exe + ".old", std::filesystem::perms::owner_read);
  std::filesystem::permissions(exe + ".old-readonly01", std::filesystem::perms::owner_read);
  {
    HeldOpen running(exe + ".old-stillrunng");
    ASSERT_TRUE(running.Valid());
    RemoveReplacedExecutable(exe);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kivo.exe", "kivo.exe.old-stillrunng"}));

    Result<NewFile> fresh = NewFile::CreateUnique(exe + ".tmp-", 0644);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->Write("new build"));
    Result<void> replaced = ReplaceExecutable(*fresh, exe);
    ASSERT_TRUE(replaced) << replaced.error().Message();
    EXPECT_EQ(ReadAll(exe), "new build");
    std::vector<std::string> aside = startingWith(dir, "kivo.exe.old-");
    ASSERT_EQ(aside.size(), 2u);
    aside.erase(std::find(aside.begin(), aside.end(), "kivo.exe.old-stillrunng"));
    EXPECT_EQ(ReadAll(dir.File(aside[0])), "old build");
    EXPECT_EQ(aside[0].size(), std::string("kivo.exe.old-").size() + 10);
  }
  // Once nothing runs them, they go.
  RemoveReplacedExecutable(exe);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"kivo.exe"});
}

TEST(ReplaceExecutable, FailedRenameBringsTheOldOneBack) {
  TempDir dir;
  std::string exe = dir.File("kivo.exe");
  WriteAll(exe, "old build");
  Result<NewFile> fresh = NewFile::CreateUnique(exe + ".tmp-", 0644);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->Write("new build"));
  ASSERT_TRUE(fresh->Finish());
  {
    // Held open without leave to rename: the second rename fails.
    HeldOpen busy(fresh->Path());
    ASSERT_TRUE(busy.Valid());
    Result<void> failed = ReplaceExecutable(*fresh, exe);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().Message().starts_with("rename " + fresh->Path() + " " + exe + ": "))
        << failed.error().Message();
  }
  EXPECT_EQ(ReadAll(exe), "old build");
  EXPECT_TRUE(startingWith(dir, "kivo.exe.old").empty());
}

// The names made on Windows alone (what is moved aside, a temporary
// folder) are never taken from the clock when the random source fails.
TEST(RandomNames, FailingRandomSourceMovesAndMakesNothing) {
  TempDir dir;
  std::string exe = dir.File("kivo.exe");
  WriteAll(exe, "old build");
  Result<NewFile> file = NewFile::CreateUnique(exe + ".tmp-", 0755);
  ASSERT_TRUE(file) << file.error().Message();
  ASSERT_TRUE(file->Write("new build"));
  internal::SetRandomSourceForTesting(
      [](size_t) -> Result<std::string> { return Fail("read random bytes: no entropy"); });
  Result<void> replaced = ReplaceExecutable(*file, exe);
  Result<std::string> temp = MakeTempDir("kivo-test-");
  internal::SetRandomSourceForTesting(nullptr);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Message(), "read random bytes: no entropy");
  ASSERT_FALSE(temp);
  EXPECT_EQ(temp.error().Message(), "mkdtemp: read random bytes: no entropy");
  // The new file goes with its object, as after any failure.
  { NewFile gone = std::move(*file); }
  EXPECT_EQ(ReadAll(exe), "old build");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"kivo.exe"});
}

}  // namespace
}  // namespace kivo::platform
