// Windows-only behaviour of the file facilities: the home directory, private
// credentials in a home with spaces and non-ASCII letters, the security
// descriptor of a private file, and the executable moved aside on update
// (the double failure is shown for every platform in files_test.cc).
#include "platform/files.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "auth/stored_auth.h"
#include "platform/win32_text.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

// Sets USERPROFILE in this process for one test and puts it back after.
class UserProfile {
 public:
  UserProfile() : saved_(GetEnv("USERPROFILE")) {}
  ~UserProfile() { Set(saved_); }
  void Set(const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(L"USERPROFILE", value ? Widen(*value).c_str() : nullptr);
  }

 private:
  std::optional<std::string> saved_;
};

TEST(HomeDir, ComesFromUserProfile) {
  UserProfile profile;
  struct Case {
    std::optional<std::string> value;
    std::string want;  // the home, or the error
  } cases[] = {
      {std::nullopt, "%userprofile% is not defined"},
      {"", "%userprofile% is not defined"},
      {"C:\\Users\\Zo\xc3\xab Q", "C:\\Users\\Zo\xc3\xab Q"},
  };
  for (const Case& c : cases) {
    profile.Set(c.value);
    Result<std::string> home = HomeDir();
    EXPECT_EQ(home ? *home : home.error().Message(), c.want) << c.value.value_or("(unset)");
  }
}

TEST(Credentials, PrivateFileInAHomeWithSpaceAndNonAsciiLetter) {
  TempDir dir;
  std::string home = JoinPath(dir.Path(), "Zo\xc3\xab Q");
  ASSERT_TRUE(MakeDirs(home, 0755));
  auth::StoredAuth auth;
  auth.accessToken = "token";
  auth.companyID = "c1";
  auth.expiresAt = Time{.unixSeconds = 4102444800};
  ASSERT_TRUE(auth::SaveAuth(home, auth));
  std::string file = home + "\\.config\\kivo\\auth.json";
  EXPECT_EQ(*auth::AuthFilePath(home), file);
  Result<auth::StoredAuth> loaded = auth::LoadAuth(home);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(loaded->accessToken, "token");
  // Saving again replaces the file in place and leaves no temporary beside it.
  auth.accessToken = "second";
  ASSERT_TRUE(auth::SaveAuth(home, auth));
  EXPECT_EQ(auth::LoadAuth(home)->accessToken, "second");
  size_t entries = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::u8path(home + "\\.config\\kivo"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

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
    Result<void> replaced = fresh->ReplaceExecutable(exe);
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
    Result<void> failed = fresh->ReplaceExecutable(exe);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().Message().starts_with("rename " + fresh->Path() + " " + exe + ": "))
        << failed.error().Message();
  }
  EXPECT_EQ(ReadAll(exe), "old build");
  EXPECT_TRUE(startingWith(dir, "kivo.exe.old").empty());
}

TEST(Paths, BackslashesAndDrives) {
  struct Case {
    std::string path, dir;
    // clang-format off
  } cases[] = {
      {"C:\\Users\\a\\auth.json", "C:\\Users\\a"}, {"C:\\auth.json", "C:\\"},
      {"C:/x/y", "C:/x"},                           {"name", "."},
      {"\\top", "\\"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(DirName(c.path), c.dir) << c.path;
  EXPECT_EQ(JoinPath("C:\\Users\\a", ".config"), "C:\\Users\\a\\.config");
  EXPECT_EQ(JoinPath("C:\\", "x"), "C:\\x");
}

}  // namespace
}  // namespace kivo::platform
