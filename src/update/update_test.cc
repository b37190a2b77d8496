#include "update/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "testing/fake_download_site.h"
#include "testing/run_process.h"
#include "testing/temp_dir.h"
#include "update/release_comment.h"

namespace kivo::update {
namespace {

using kivo::testing::FakeDownloadSite;
using kivo::testing::ReadAll;
using kivo::testing::ReleaseKey;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

const std::string kAsset = AssetName(std::string(build::kOS), std::string(build::kArch));
const std::string kNewBuild = "#!/bin/sh\necho 'kivo 0.9.0'\n";

const std::string kProgress =
    "Current version: 1.0.0\n"
    "Checking for updates...\n";
const std::string kDownloading = kProgress +
                                 "New version available: 0.9.0\n"
                                 "Downloading...\n";

// An installed kivo (a copy of the built one) in a scratch directory, a
// download site, and the release key the build trusts.
class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() : exe_(dir_.File(build::kOS == "windows" ? "kivo.exe" : "kivo")) {
    std::filesystem::copy_file(kivo::testing::KivoBinary(), exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms(0755));
    oldBuild_ = ReadAll(exe_);
    config_ = UpdateConfig{
        .updateBase = site_.Base(),
        .version = "1.0.0",
        .os = std::string(build::kOS),
        .arch = std::string(build::kArch),
        .publicKey = key_.PublicKeyLine(),
        .executablePath = exe_,
    };
  }

  Result<void> Run() { return CmdUpdate(config_, out_); }

  // The executable is as it was and no temporary file is left.
  void ExpectUntouched(const std::string& what) {
    EXPECT_EQ(ReadAll(exe_), oldBuild_) << what;
    EXPECT_FALSE(std::filesystem::exists(exe_ + ".tmp")) << what;
  }

  static unsigned ModeOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  TempDir dir_;
  std::string exe_;
  std::string oldBuild_;
  FakeDownloadSite site_;
  ReleaseKey key_;
  UpdateConfig config_;
  StringOutput out_;
};

TEST_F(UpdateTest, SameVersionIsUpToDateWithoutDownload) {
  const std::string cases[] = {
      "1.0.0",
      "1.0.0\n",
      "  \r\n1.0.0 \r\n",
      "\t1.0.0\xC2\xA0",               // no-break space
      "\xE3\x80\x80" "1.0.0\xE2\x80\xA8",  // ideographic space, line separator
      "1.0.0" + std::string(2000, ' ') + "2.0.0",  // past the first KiB: ignored
  };
  for (const std::string& body : cases) {
    site_.Serve("/version.txt", 200, body);
    StringOutput out;
    config_.publicKey = "";  // no key is needed to find nothing to do
    Result<void> got = CmdUpdate(config_, out);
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

    Result<void> got = CmdUpdate(config_, out);
    ASSERT_TRUE(got) << what << ": " << got.error().Message();
    EXPECT_EQ(out.Text(), kDownloading + "Updated to 0.9.0\n") << what;
    EXPECT_TRUE(ReadAll(exe_) == release) << what;
    if (build::kOS == "windows") {
      // No permission bits there; the old executable was moved aside.
      EXPECT_TRUE(ReadAll(exe_ + ".old") == oldBuild_) << what;
    } else {
      EXPECT_EQ(ModeOf(exe_), 0755u) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(exe_ + ".tmp")) << what;
  }
  EXPECT_EQ(site_.Requests(),
            (std::vector<std::string>{"/version.txt", "/releases/" + kAsset,
                                      "/releases/" + kAsset + ".minisig", "/version.txt",
                                      "/releases/" + kAsset, "/releases/" + kAsset + ".minisig"}));
}

TEST_F(UpdateTest, MissingReleaseNamesPlatform) {
  site_.Serve("/version.txt", 200, "0.9.0");
  Result<void> got = Run();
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
  site_.Serve("/version.txt", 200, "0.9.0");
  for (const Case& c : cases) {
    site_.Serve("/releases/" + kAsset, 200, c.release);
    site_.Serve("/releases/" + kAsset + ".minisig", c.signature ? 200 : 404,
                c.signature.value_or("not found"));
    StringOutput out;
    Result<void> got = CmdUpdate(config_, out);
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
  Result<void> got = Run();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "download binary: release larger than 1 MiB");
  EXPECT_EQ(out_.Text(), kDownloading);
  ExpectUntouched("one byte too many");

  // Exactly at the cap is fine.
  const std::string atCap = kNewBuild + std::string((1 << 20) - kNewBuild.size(), '#');
  site_.Publish(kAsset, "0.9.0", atCap, key_);
  got = Run();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(ReadAll(exe_) == atCap);
}

// The release script with the real minisign: what it lays out is what the
// update accepts, and only for the platform and version it was signed for.
TEST_F(UpdateTest, InstallsWhatTheReleaseScriptSigned) {
  if (build::kOS == "windows") {
    GTEST_SKIP() << "the release script runs with bash and minisign on the release machine";
  }
  TempDir work;
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  auto run = [&](std::vector<std::string> args) {
    return kivo::testing::RunProcess("/bin/bash", args, env);
  };
  auto made = run({"-c", "minisign -G -W -p '" + work.File("k.pub") + "' -s '" +
                             work.File("k.key") + "'"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string pub = ReadAll(work.File("k.pub"));
  config_.publicKey = pub.substr(pub.find('\n') + 1);
  WriteAll(work.File("build"), kNewBuild);
  const std::string script = std::string(KIVO_SOURCE_DIR) + "/scripts/sign-release.sh";
  auto sign = [&](const std::string& asset, const std::string& version) {
    auto r = run({script, work.File("k.key"), work.File("build"), asset, version, work.File("site")});
    EXPECT_EQ(r.status, 0) << r.err;
    site_.Serve("/version.txt", 200, ReadAll(work.File("site/version.txt")));
    site_.Serve("/releases/" + asset, 200, ReadAll(work.File("site/releases/" + asset)));
    site_.Serve("/releases/" + asset + ".minisig", 200,
                ReadAll(work.File("site/releases/" + asset + ".minisig")));
  };

  sign("kivo-windows-amd64.exe", "0.9.0");
  site_.Serve("/releases/" + std::string(kAsset) + ".minisig", 200,
              ReadAll(work.File("site/releases/kivo-windows-amd64.exe.minisig")));
  site_.Serve("/releases/" + std::string(kAsset), 200, kNewBuild);
  Result<void> got = Run();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "verify binary: signature is not for file kivo-linux-amd64");
  ExpectUntouched("signed for windows");

  sign(kAsset, "0.9.0");
  EXPECT_EQ(ReadAll(work.File("site/version.txt")), "0.9.0\n");
  got = Run();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(ReadAll(exe_), kNewBuild);

  auto bad = run({script, work.File("k.key"), work.File("build"), kAsset, "1 0", work.File("x")});
  EXPECT_EQ(bad.status, 2) << "a version with a space could never match";
}

TEST_F(UpdateTest, OverwritesLeftoverTemporaryFile) {
  WriteAll(exe_ + ".tmp", std::string(100000, 'x'));
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  Result<void> got = Run();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(ReadAll(exe_), kNewBuild);
  EXPECT_FALSE(std::filesystem::exists(exe_ + ".tmp"));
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

  Result<void> got = Run();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("replace binary: rename " + exe_ + ".tmp"))
      << got.error().Message();
  EXPECT_EQ(out_.Text(), kDownloading);
  EXPECT_EQ(ReadAll(exe_ + "/keep"), "inside");
  EXPECT_FALSE(std::filesystem::exists(exe_ + ".tmp"));
}

TEST_F(UpdateTest, BuildWithoutKeyDownloadsNothing) {
  config_.publicKey = "";
  site_.Serve("/version.txt", 200, "0.9.0");
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  Result<void> got = Run();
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
  const Case cases[] = {
      {"version HTTP 500", site_.Base(), exe_, 500, "check for updates: HTTP 500", kProgress},
      {"version HTTP 404", site_.Base(), exe_, 404, "check for updates: HTTP 404", kProgress},
      {"no site", "http://127.0.0.1:1", exe_, 200,
       "check for updates: GET http://127.0.0.1:1/version.txt: ", kProgress},
      {"no directory for the temporary file", site_.Base(), dir_.File("gone/kivo"), 200,
       "create temp file: open " + dir_.File("gone/kivo.tmp") + ": ", kDownloading},
  };
  site_.Publish(kAsset, "0.9.0", kNewBuild, key_);
  for (const Case& c : cases) {
    site_.Serve("/version.txt", c.versionStatus, "0.9.0");
    config_.updateBase = c.base;
    config_.executablePath = c.executable;
    StringOutput out;
    Result<void> got = CmdUpdate(config_, out);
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
