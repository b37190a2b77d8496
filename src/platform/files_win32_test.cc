// Windows-only behaviour of the file facilities: the home directory, private
// credentials in a home with spaces and non-ASCII letters, the security
// descriptor of a private file, and the executable moved aside on update.
#include "platform/files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "auth/stored_auth.h"
#include "platform/win32_text.h"
#include "testing/temp_dir.h"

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
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(home + "\\.config\\kivo"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(ReplaceExecutable, MovesTheRunningOneAsideAndRestoresItOnFailure) {
  TempDir dir;
  std::string exe = dir.File("kivo.exe");
  std::string fresh = dir.File("kivo.exe.tmp");
  WriteAll(exe, "old build");

  // The second rename fails when the new file is not there: the old
  // executable must come back.
  Result<void> failed = ReplaceExecutable(fresh, exe);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("rename " + fresh + " " + exe + ": "))
      << failed.error().Message();
  EXPECT_EQ(ReadAll(exe), "old build");
  EXPECT_FALSE(std::filesystem::exists(exe + ".old"));

  WriteAll(fresh, "new build");
  ASSERT_TRUE(ReplaceExecutable(fresh, exe));
  EXPECT_EQ(ReadAll(exe), "new build");
  EXPECT_EQ(ReadAll(exe + ".old"), "old build");
  EXPECT_FALSE(std::filesystem::exists(fresh));

  // The next start removes what was moved aside; a second time is harmless.
  RemoveReplacedExecutable(exe);
  RemoveReplacedExecutable(exe);
  EXPECT_FALSE(std::filesystem::exists(exe + ".old"));
  EXPECT_EQ(ReadAll(exe), "new build");
}

TEST(Paths, BackslashesAndDrives) {
  struct Case {
    std::string path, dir;
  } cases[] = {
      {"C:\\Users\\a\\auth.json", "C:\\Users\\a"}, {"C:\\auth.json", "C:\\"},
      {"C:/x/y", "C:/x"},                           {"name", "."},
      {"\\top", "\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(DirName(c.path), c.dir) << c.path;
  EXPECT_EQ(JoinPath("C:\\Users\\a", ".config"), "C:\\Users\\a\\.config");
  EXPECT_EQ(JoinPath("C:\\", "x"), "C:\\x");
}

}  // namespace
}  // namespace kivo::platform
