#include "update/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/release_comment.h"
#include "build_config.h"
#include "platform/file_lock.h"
#include "platform/files_internal.h"
#include "platform/one_shot_event.h"
#include "testing/files/temp_dir.h"
#include "testing/process/run_process.h"
#include "testing/process/update_fixture.h"
#include "testing/servers/fake_download_site.h"

namespace kivo::update {
namespace {

using kivo::testing::FakeDownloadSite;
using kivo::testing::ReadAll;
using kivo::testing::ReleaseKey;
using kivo::testing::TempDir;
using kivo::testing::UpdateTest;
using kivo::testing::WriteAll;

TEST_F(UpdateTest, SameVersionIsUpToDateWithoutDownload) {
  const std::string cases[] = {
      "1.0.0",
      "1.0.0\n",
      "  \r\n1.0.0 \r\n",
      "\t1.0.0\xC2\xA0",  // no-break space
      "\xE3\x80\x80"
      "1.0.0\xE2\x80\xA8",                         // ideographic space, line separator
      "1.0.0" + std::string(2000, ' ') + "2.0.0",  // past the first KiB: ignored
  };
  for (const std::string& body : cases) {
    site_.Serve("/version.txt", 200, body);
    StringOutput out;
    config_.publicKey = "";  // no key is needed to find nothing to do
    Result<void> got = update::Run(config_, out);
    EXPECT_TRUE(got) << body << ": " << got.error().Message();
    EXPECT_EQ(out.Text(), kProgress + "Already up to date.\n") << body;
    ExpectUntouched(body);
  }
  for (const std::string& path : site_.Requests()) EXPECT_EQ(path, "/version.txt");
}

TEST_F(UpdateTest, InstallsOlderPublishedBuildSignedEitherWay) {
  for (bool prehashed : {true, false}) {
    const std::string what = prehashed ? "prehashed" : "legacy";
    // Big enough to arrive in many pieces.
    const std::string release = kNewBuild + what + "\n#" + std::string(3 << 20, 'k');
    std::filesystem::remove(exe_);
    WriteAll(exe_, oldBuild_);
    site_.Serve("/version.txt", 200, "0.9.0\n");
    site_.Publish(kAsset, "0.9.0", release, key_, prehashed);
    StringOutput out;

    Result<void> got = update::Run(config_, out);
    ASSERT_TRUE(got) << what << ": " << got.error().Message();
    EXPECT_EQ(out.Text(), kDownloading + "Updated to 0.9.0\n") << what;
    EXPECT_TRUE(ReadAll(exe_) == release) << what;
    // No permission bits on Windows; the old executable, moved aside there,
    // is removed once nothing runs it.
    if (build::kOS != "windows") {
      EXPECT_EQ(ModeOf(exe_), 0755u) << what;
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{ExeName()}) << what;
  }
  EXPECT_EQ(site_.Requests(),
            (std::vector<std::string>{"/version.txt", "/releases/" + kAsset,
                                      "/releases/" + kAsset + ".minisig", "/version.txt",
                                      "/releases/" + kAsset, "/releases/" + kAsset + ".minisig"}));
}

TEST_F(UpdateTest, MissingReleaseNamesPlatform) {
  site_.Serve("/version.txt", 200, "0.9.0");
  Result<void> got = Update();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "download failed: HTTP 404 (no binary for " +
                                       std::string(build::kOS) + "/" + std::string(build::kArch) +
                                       "?)");
  EXPECT_EQ(out_.Text(), kDownloading);
  ExpectUntouched("404");
}

TEST_F(UpdateTest, RefusesReleaseWithoutGoodSignature) {
  ReleaseKey other;
  auto signedFor = [&](std::string_view asset, std::string_view version, bool prehashed = true) {
    return key_.Sign(kNewBuild, prehashed, ReleaseComment(1700000000, asset, version));
  };
  const std::string good = signedFor(kAsset, "0.9.0");
  std::string badComment = good;
  badComment.replace(badComment.find("timestamp:"), 10, "timestamp:9");

  struct Case {
    const char* name;
    std::string release;
    std::optional<std::string> signature;  // nullopt: not published
    std::string error;
  };
  // clang-format off
  const Case cases[] = {
      {"another key", kNewBuild, other.Sign(kNewBuild, true), "verify binary: key ID mismatch"},
      {"tampered binary", kNewBuild + "echo tampered\n", good,
       "verify binary: signature does not match"},
      {"tampered binary, legacy", kNewBuild + "#", key_.Sign(kNewBuild, false),
       "verify binary: signature does not match"},
      {"missing signature", kNewBuild, std::nullopt,
       "verify binary: signature not found (HTTP 404)"},
      {"trusted comment changed", kNewBuild, badComment,
       "verify binary: trusted comment signature does not match"},
      {"not a signature", kNewBuild, "<html>oops</html>", "verify binary: malformed signature"},
      // Well signed, but published as something else.
      {"another platform's build", kNewBuild,
       signedFor(kAsset == "kivo-linux-amd64" ? "kivo-windows-amd64.exe" : "kivo-linux-amd64", "0.9.0"),
       "verify binary: signature is not for file " + kAsset},
      {"an older build", kNewBuild, signedFor(kAsset, "0.8.0"),
       "verify binary: signature is not for version 0.9.0"},
      {"an older build, legacy", kNewBuild, signedFor(kAsset, "0.8.0", false),
       "verify binary: signature is not for version 0.9.0"},
      {"no release fields", kNewBuild, key_.Sign(kNewBuild, true, "timestamp:1700000000"),
       "verify binary: signature is not for file " + kAsset},
  };
  // clang-format on
  site_.Serve("/version.txt", 200, "0.9.0");
  for (const Case& c : cases) {
    site_.Serve("/releases/" + kAsset, 200, c.release);
    site_.Serve("/releases/" + kAsset + ".minisig", c.signature ? 200 : 404,
                c.signature.value_or("not found"));
    StringOutput out;
    Result<void> got = update::Run(config_, out);
    ASSERT_FALSE(got) << c.name << " installed";
    EXPECT_EQ(got.error().Message(), c.error) << c.name;
    EXPECT_EQ(out.Text(), kDownloading) << c.name;
    ExpectUntouched(c.name);
  }
}

TEST_F(UpdateTest, RefusesAReleaseAboveTheSizeCap) {
  EXPECT_EQ(kMaxReleaseBytes, 512u << 20);
  config_.maxReleaseBytes = 1 << 20;
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild + std::string((1 << 20) + 1 - kNewBuild.size(), '#'),
                key_);
  Result<void> got = Update();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "download binary: release larger than 1 MiB");
  EXPECT_EQ(out_.Text(), kDownloading);
  ExpectUntouched("one byte too many");

  // Exactly at the cap is fine.
  const std::string atCap = kNewBuild + std::string((1 << 20) - kNewBuild.size(), '#');
  site_.Publish(kAsset, "0.9.0", atCap, key_);
  got = Update();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(ReadAll(exe_) == atCap);
}

TEST_F(UpdateTest, RemovesWhatKilledRunsLeft) {
  // Temporary files of both namings, and a lock file whose holder is gone.
  WriteAll(exe_ + ".tmp", std::string(100000, 'x'));
  WriteAll(exe_ + ".tmp-k1lled0run", std::string(100000, 'y'));
  WriteAll(exe_ + ".lock", "");
  if (build::kOS == "windows") {
    // What updates of older builds and of this one moved aside; read-only
    // files no longer stand in the way.
    WriteAll(exe_ + ".old", "older build");
    WriteAll(exe_ + ".old-a1b2c3d4e5", "old build");
    std::filesystem::permissions(exe_ + ".old-a1b2c3d4e5", std::filesystem::perms::owner_read);
  }
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  Result<void> got = Update();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(ReadAll(exe_), kNewBuild);
  EXPECT_EQ(Entries(), std::vector<std::string>{ExeName()});
}

// Both runs overlap on a slow site: the second waits for the first. What
// is installed must be the signed release, byte for byte (two runs writing
// one temporary file used to install a mix). Once the first has replaced
// the executable, the name no longer leads to the file the second found at
// its start, so the second changes nothing and says so.
TEST_F(UpdateTest, TwoUpdatesAtOnceInstallExactlyTheSignedRelease) {
  std::string release = kNewBuild + "#";
  for (int i = 0; release.size() < (2 << 20); ++i) release += std::to_string(i * 7919) + "\n";
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", release, key_);
  site_.Slow("/releases/" + kAsset, 64 << 10, std::chrono::milliseconds(10));

  StringOutput outs[2];
  std::optional<Result<void>> results[2];
  {
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
      runs.emplace_back([&, i] { results[i] = update::Run(config_, outs[i]); });
    }
    for (std::thread& t : runs) t.join();
  }
  int updated = 0;
  for (int i = 0; i < 2; ++i) {
    if (*results[i]) {
      ++updated;
      EXPECT_EQ(outs[i].Text(), kDownloading + "Updated to 0.9.0\n") << "run " << i;
    } else {
      EXPECT_EQ(results[i]->error().Message(),
                "find executable: " + exe_ +
                    ": no longer the running program (replaced or moved meanwhile)")
          << "run " << i;
      EXPECT_EQ(outs[i].Text(), kDownloading) << "run " << i;
    }
  }
  EXPECT_GE(updated, 1);
  EXPECT_TRUE(ReadAll(exe_) == release) << "the installed executable is not the signed release";
  EXPECT_EQ(Entries(), std::vector<std::string>{ExeName()});
}

// A link planted at any name the update uses is never followed: neither
// what it points to nor the place it names is written, made or changed.
TEST_F(UpdateTest, PlantedLinksAreNeverFollowed) {
  if (build::kOS == "windows") {
    GTEST_SKIP() << "making links there needs a privilege; the files are opened without "
                    "following reparse points";
  }
  TempDir elsewhere;
  const std::string victim = elsewhere.File("victim");
  const std::string nowhere = elsewhere.File("nowhere");
  struct Case {
    std::string name;   // planted beside the executable
    bool dangling;      // points to a name that does not exist
    std::string error;  // empty: the update succeeds
  };
  // clang-format off
  const Case cases[] = {
      {".tmp", false, ""},
      {".tmp", true, ""},
      {".tmp-planted0", false, ""},
      {".lock", false, "lock update: open " + exe_ + ".lock: too many levels of symbolic links"},
      {".lock", true, "lock update: open " + exe_ + ".lock: too many levels of symbolic links"},
  };
  // clang-format on
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  for (const Case& c : cases) {
    const std::string what = c.name + (c.dangling ? " (dangling)" : "");
    std::filesystem::remove(exe_);
    WriteAll(exe_, oldBuild_);
    WriteAll(victim, "precious");
    std::filesystem::permissions(victim, std::filesystem::perms(0600));
    std::filesystem::create_symlink(c.dangling ? nowhere : victim, exe_ + c.name);

    Result<void> got = Update();
    if (c.error.empty()) {
      EXPECT_TRUE(got) << what << ": " << got.error().Message();
      EXPECT_EQ(ReadAll(exe_), kNewBuild) << what;
      // The link is gone with the other leftovers.
      EXPECT_EQ(Entries(), std::vector<std::string>{ExeName()}) << what;
    } else {
      ASSERT_FALSE(got) << what;
      EXPECT_EQ(got.error().Message(), c.error) << what;
      EXPECT_EQ(ReadAll(exe_), oldBuild_) << what;
      std::filesystem::remove(exe_ + c.name);
    }
    EXPECT_EQ(ReadAll(victim), "precious") << what;
    EXPECT_EQ(ModeOf(victim), 0600u) << what;
    EXPECT_FALSE(std::filesystem::exists(nowhere)) << what;
  }
}

// A stop request at any stage before the rename ends the update with
// "update cancelled" and leaves the directory as it was.
TEST_F(UpdateTest, CancelledUpdateLeavesTheDirectoryAsItWas) {
  const std::string release = kNewBuild + "#" + std::string(1 << 20, 'k');
  struct Case {
    const char* name;
    std::string slowPath;  // the request that is still running when the stop comes
    bool lockHeld;         // another update holds the lock meanwhile
    std::string output;
  };
  // clang-format off
  const Case cases[] = {
      {"checking the version", "/version.txt", false, kProgress},
      {"waiting for another update", "", true, kDownloading},
      {"downloading", "/releases/" + kAsset, false, kDownloading},
      {"fetching the signature", "/releases/" + kAsset + ".minisig", false, kDownloading},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeDownloadSite site;
    site.Serve("/version.txt", 200, "0.9.0");
    site.Publish(kAsset, "0.9.0", release, key_);
    if (!c.slowPath.empty()) site.Slow(c.slowPath, 1, std::chrono::milliseconds(500));
    std::optional<platform::FileLock> other;
    if (c.lockHeld) {
      auto held = platform::FileLock::Acquire(exe_ + ".lock", {});
      ASSERT_TRUE(held) << held.error().Message();
      other.emplace(std::move(*held));
    }
    // The stop comes once the slow request is under way, or once the run
    // has been waiting for the lock a while.
    auto start = std::chrono::steady_clock::now();
    auto stopNow = [&] {
      if (c.lockHeld)
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
      std::vector<std::string> seen = site.Requests();
      return std::find(seen.begin(), seen.end(), c.slowPath) != seen.end();
    };
    platform::OneShotEvent cancel, ended;
    std::thread stopper([&] {
      while (!ended.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(5))) {
        if (stopNow()) return cancel.Notify();
      }
    });
    config_.updateBase = site.Base();
    config_.cancel = &cancel;
    StringOutput out;
    Result<void> got = update::Run(config_, out);
    ended.Notify();
    stopper.join();
    config_.cancel = nullptr;
    other.reset();
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Message(), "update cancelled") << c.name;
    EXPECT_EQ(out.Text(), c.output) << c.name;
    ExpectUntouched(c.name);
  }
}

// The executable found at the start is replaced while the update waits
// for the version: nothing is installed over the file now at that name.
TEST_F(UpdateTest, ExecutableReplacedMeanwhileIsLeftAlone) {
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  site_.Slow("/version.txt", 1, std::chrono::milliseconds(200));
  std::optional<Result<void>> got;
  std::thread run([&] { got = Update(); });
  for (int i = 0; i < 500 && site_.Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  WriteAll(dir_.File("other"), "another program");
  std::filesystem::rename(dir_.File("other"), exe_);
  run.join();
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().Message(), "find executable: " + exe_ +
                                        ": no longer the running program (replaced or moved "
                                        "meanwhile)");
  EXPECT_EQ(out_.Text(), kDownloading);
  EXPECT_EQ(ReadAll(exe_), "another program");
  EXPECT_EQ(Entries(), std::vector<std::string>{ExeName()});
  EXPECT_EQ(site_.Requests(), std::vector<std::string>{"/version.txt"});
}

// A random source that fails gives no name that could be guessed: the
// update stops before it creates anything.
TEST_F(UpdateTest, FailingRandomSourceStopsTheUpdate) {
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  platform::internal::SetRandomSourceForTesting(
      [](size_t) -> Result<std::string> { return Fail("read random bytes: no entropy"); });
  Result<void> got = Update();
  platform::internal::SetRandomSourceForTesting(nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "create temp file: read random bytes: no entropy");
  EXPECT_EQ(out_.Text(), kDownloading);
  ExpectUntouched("random source failed");
}

TEST_F(UpdateTest, FailedRenameLeavesExecutable) {
  if (build::kOS == "windows") {
    GTEST_SKIP() << "a directory is moved aside like a file there; the restore after a failed "
                    "rename is tested with the platform's file facilities";
  }
  // A read-only directory does not stop root from renaming, and tests may
  // run as root; a non-empty directory in the executable's place stops
  // everyone.
  std::filesystem::remove(exe_);
  std::filesystem::create_directory(exe_);
  WriteAll(exe_ + "/keep", "inside");
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);

  Result<void> got = Update();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("replace binary: rename " + exe_ + ".tmp-"))
      << got.error().Message();
  EXPECT_EQ(out_.Text(), kDownloading);
  EXPECT_EQ(ReadAll(exe_ + "/keep"), "inside");
  EXPECT_EQ(Entries(), std::vector<std::string>{ExeName()});
}

TEST_F(UpdateTest, BuildWithoutKeyDownloadsNothing) {
  config_.publicKey = "";
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  Result<void> got = Update();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "update: no release key in this build");
  EXPECT_EQ(out_.Text(), kProgress + "New version available: 0.9.0\n");
  EXPECT_EQ(site_.Requests(), std::vector<std::string>{"/version.txt"});
  ExpectUntouched("no key");
}

TEST_F(UpdateTest, EarlyFailures) {
  struct Case {
    const char* name;
    std::string base;
    std::string executable;
    int versionStatus;
    std::string errorStart;
    std::string output;
  };
  // clang-format off
  const Case cases[] = {
      {"version HTTP 500", site_.Base(), exe_, 500, "check for updates: HTTP 500", kProgress},
      {"version HTTP 404", site_.Base(), exe_, 404, "check for updates: HTTP 404", kProgress},
      {"no site", "http://127.0.0.1:1", exe_, 200,
       "check for updates: GET http://127.0.0.1:1/version.txt: ", kProgress},
      // Found first of all, before anything is printed.
      {"no executable, nor its directory", site_.Base(), dir_.File("gone/kivo"), 200,
       "find executable: stat " + dir_.File("gone/kivo") + ": ", ""},
  };
  // clang-format on
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  for (const Case& c : cases) {
    site_.Serve("/version.txt", c.versionStatus, "0.9.0");
    config_.updateBase = c.base;
    config_.executablePath = c.executable;
    StringOutput out;
    Result<void> got = update::Run(config_, out);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().Message().starts_with(c.errorStart))
        << c.name << ": " << got.error().Message();
    EXPECT_EQ(out.Text(), c.output) << c.name;
    ExpectUntouched(c.name);
  }
}

TEST(AssetName, AddsExeOnlyOnWindows) {
  EXPECT_EQ(AssetName("linux", "amd64"), "kivo-linux-amd64");
  EXPECT_EQ(AssetName("darwin", "arm64"), "kivo-darwin-arm64");
  EXPECT_EQ(AssetName("windows", "amd64"), "kivo-windows-amd64.exe");
}

}  // namespace
}  // namespace kivo::update
