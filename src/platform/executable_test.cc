// The replacement of the running executable on every platform: the mode
// set through the new file and the move-aside sequence with each of its
// renames failing (a name taken meanwhile: executable_posix_test.cc).
#include "platform/executable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/executable_internal.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

constexpr bool kWindows = build::kOS == "windows";

// An executable holding "old build", and beside it a new file holding
// `content`, as an update makes it.
Result<NewFile> newBuildBeside(const std::string& exe, std::string_view content) {
  WriteAll(exe, "old build");
  Result<NewFile> file = NewFile::CreateUnique(exe + ".tmp-", 0644);
  if (file) {
    if (Result<void> written = file->Write(content); !written)
      return std::unexpected(written.error());
  }
  return file;
}

TEST(NewFile, ReplaceExecutableSetsTheModeThroughTheFile) {
  TempDir dir;
  const std::string exe = dir.File("kivo");
  Result<NewFile> file = newBuildBeside(exe, "new build");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetMode(0755));
  Result<void> replaced = ReplaceExecutable(*file, exe);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_EQ(ReadAll(exe), "new build");
  if (!kWindows) {
    EXPECT_EQ(kivo::testing::ModeOf(exe), 0755u);
  }
  // Nothing moved aside is left once nothing runs it.
  RemoveReplacedExecutable(exe);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"kivo"});
}

// The three renames of the move-aside replacement, each made to fail in
// turn: the executable is always where it belongs, or, when both the
// second rename and the move back failed, both files are kept and named.
TEST(ReplaceByMovingAside, LeavesAnExecutableOnEveryPath) {
  struct Case {
    const char* name;
    std::set<int> failing;  // which renames fail: 1 aside, 2 into place, 3 back
    std::string error;      // empty: success
    std::vector<std::string> after;
    bool keepNew;
  };
  // clang-format off
  const Case cases[] = {
      {"all succeed", {}, "", {"kivo.exe", "kivo.exe.old-1"}, false},
      {"moving aside fails", {1}, "rename kivo.exe kivo.exe.old-1: refused",
       {"kivo.exe", "kivo.exe.tmp-1"}, false},
      {"putting in place fails", {2}, "rename kivo.exe.tmp-1 kivo.exe: refused",
       {"kivo.exe", "kivo.exe.tmp-1"}, false},
      {"putting in place and moving back fail", {2, 3},
       "rename kivo.exe.tmp-1 kivo.exe: refused; the old executable is kivo.exe.old-1, the new "
       "one kivo.exe.tmp-1",
       {"kivo.exe.old-1", "kivo.exe.tmp-1"}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir dir;
    auto name = [&](const std::string& path) { return path.substr(dir.Path().size() + 1); };
    WriteAll(dir.File("kivo.exe"), "old build");
    WriteAll(dir.File("kivo.exe.tmp-1"), "new build");
    int call = 0;
    auto rename = [&](const std::string& from, const std::string& to) -> Result<void> {
      if (c.failing.contains(++call))
        return Fail("rename " + name(from) + " " + name(to) + ": refused");
      std::filesystem::rename(from, to);
      return {};
    };
    bool keepNew = !c.keepNew;
    Result<void> got =
        internal::ReplaceByMovingAside(dir.File("kivo.exe.tmp-1"), dir.File("kivo.exe"),
                                       dir.File("kivo.exe.old-1"), rename, keepNew);
    std::string message = got ? "" : got.error().Message();
    // The paths in a real error are whole; the fake names files only.
    for (const std::string& path : {dir.File("")}) {
      for (size_t at; (at = message.find(path)) != std::string::npos;)
        message.erase(at, path.size());
    }
    EXPECT_EQ(message, c.error) << c.name;
    EXPECT_EQ(dir.Names(), c.after) << c.name;
    EXPECT_EQ(keepNew, c.keepNew) << c.name;
    // The executable in place is the new build after a success, the old one
    // after a failure that could be undone.
    if (c.error.empty()) {
      EXPECT_EQ(ReadAll(dir.File("kivo.exe")), "new build") << c.name;
    } else if (!c.keepNew) {
      EXPECT_EQ(ReadAll(dir.File("kivo.exe")), "old build") << c.name;
    }
  }
}

}  // namespace
}  // namespace kivo::platform
