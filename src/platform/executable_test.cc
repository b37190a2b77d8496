// The file facilities every platform shares: new files that never go
// through a link, what is read back from one, the move-aside replacement
// of a running executable, and quiet removal by name prefix.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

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
  Result<void> replaced = file->ReplaceExecutable(exe);
  ASSERT_TRUE(replaced) << replaced.error().Message();
  EXPECT_EQ(ReadAll(exe), "new build");
  if (!kWindows) {
    EXPECT_EQ(kivo::testing::ModeOf(exe), 0755u);
  }
  // Nothing moved aside is left once nothing runs it.
  RemoveReplacedExecutable(exe);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"kivo"});
}

TEST(NewFile, ReplaceExecutableRefusesWhatTookItsName) {
  if (kWindows) GTEST_SKIP() << "nobody can take the name of a file open without sharing there";
  TempDir dir;
  const std::string exe = dir.File("kivo");
  Result<NewFile> file = newBuildBeside(exe, "checked build");
  ASSERT_TRUE(file);
  // Another file is renamed over the checked one's name.
  WriteAll(dir.File("other"), "unchecked build");
  std::filesystem::rename(dir.File("other"), file->Path());
  Result<void> replaced = file->ReplaceExecutable(exe);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Message(),
            "rename " + file->Path() + " " + exe + ": the file was replaced meanwhile");
  EXPECT_EQ(ReadAll(exe), "old build");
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

TEST(RemoveFilesStartingWith, RemovesOnlyWhatMatchesAndNeverThroughALink) {
  TempDir dir;
  TempDir elsewhere;
  for (const char* name : {"kivo.tmp-a", "kivo.tmp-b", "kivo.tmp", "kivo", "other.tmp-a"}) {
    WriteAll(dir.File(name), name);
  }
  std::filesystem::create_directory(dir.File("kivo.tmp-dir"));
  if (!kWindows) {
    WriteAll(elsewhere.File("victim"), "precious");
    std::filesystem::create_symlink(elsewhere.File("victim"), dir.File("kivo.tmp-link"));
  }
  RemoveFilesStartingWith(dir.File("kivo.tmp-"));
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"kivo", "kivo.tmp", "kivo.tmp-dir", "other.tmp-a"}));
  if (!kWindows) {
    EXPECT_EQ(ReadAll(elsewhere.File("victim")), "precious");
  }
  // Nothing there is no failure.
  RemoveFilesStartingWith(dir.File("gone/kivo.tmp-"));
}

}  // namespace
}  // namespace kivo::platform
