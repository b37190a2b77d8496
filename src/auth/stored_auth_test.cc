/*
 * Checks the credentials record in memory and on disk. The format test compares EncodeAuth's
 * output byte for byte, and the expiry test uses fixed times in place of the clock. The others run
 * save, load, resolve and delete in a temporary home directory of their own, so they share no
 * files and can run in any order. Permission bits are checked everywhere but on Windows.
 */
#include "auth/stored_auth.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "build_config.h"
#include "testing/files/temp_dir.h"

namespace kivo::auth {
namespace {

using kivo::testing::ModeOf;
using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

// Dereferences without a check, so pass only literals that are valid RFC 3339.
Time at(const char* text) { return *ParseRfc3339(text); }

StoredAuth sample() {
  StoredAuth a;
  a.accessToken = "tok<&>";
  a.companyID = "c1";
  a.userID = "u1";
  a.email = "a@b.c";
  a.cookie = "s=1; t=\"2\"\xe2\x80\xa8";
  a.expiresAt = at("2025-03-14T09:26:53.5897932+01:00");
  return a;
}

TEST(StoredAuth, FileFormatIsExact) {
  EXPECT_EQ(*EncodeAuth(sample()),
            "{\n"
            "  \"access_token\": \"tok\\u003c\\u0026\\u003e\",\n"
            "  \"company_id\": \"c1\",\n"
            "  \"user_id\": \"u1\",\n"
            "  \"email\": \"a@b.c\",\n"
            "  \"cookie\": \"s=1; t=\\\"2\\\"\\u2028\",\n"
            "  \"expires_at\": \"2025-03-14T09:26:53.5897932+01:00\"\n"
            "}");
  EXPECT_EQ(
      *EncodeAuth(StoredAuth{}),
      "{\n  \"access_token\": \"\",\n  \"company_id\": \"\",\n  \"user_id\": \"\",\n"
      "  \"email\": \"\",\n  \"cookie\": \"\",\n  \"expires_at\": \"0001-01-01T00:00:00Z\"\n}");
  StoredAuth far;
  // Ten seconds past the last second of 9999 falls in the year 10000, which RFC 3339's four-digit
  // year cannot hold.
  far.expiresAt = at("9999-12-31T23:59:59Z").Plus(10);
  ASSERT_FALSE(EncodeAuth(far));
}

TEST(StoredAuth, SaveThenLoadRoundTripsAndIsPrivate) {
  TempDir home;
  // With .config already there, SaveAuth has only the kivo directory left to make, and that is the
  // one whose mode is checked.
  std::filesystem::create_directory(home.File(".config"));
  ASSERT_TRUE(SaveAuth(home.Path(), sample()));
  std::string path = home.File(".config/kivo/auth.json");
  // Windows has no permission bits; its security descriptors are tested
  // with the platform's file facilities.
  if (build::kOS != "windows") {
    EXPECT_EQ(ModeOf(home.File(".config/kivo")), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  Result<StoredAuth> loaded = LoadAuth(home.Path());
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(loaded->accessToken, "tok<&>");
  EXPECT_EQ(loaded->cookie, sample().cookie);
  // The offset must survive as well as the instant; a reader that turned times into UTC would give
  // 0 here.
  EXPECT_EQ(loaded->expiresAt.offsetSeconds, 3600);
  EXPECT_EQ(*FormatRfc3339(loaded->expiresAt), "2025-03-14T09:26:53.5897932+01:00");
}

TEST(StoredAuth, SavingReplacesAWiderLongerFileWhole) {
  TempDir home;
  std::string dir = home.File(".config/kivo");
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  std::string path = dir + "/auth.json";
  // Far longer than the new record, so a write over the old bytes without truncation would leave a
  // tail of "x" for ReadAll to find.
  WriteAll(path, std::string(5000, 'x'));
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  StoredAuth small;
  ASSERT_TRUE(SaveAuth(home.Path(), small));
  EXPECT_EQ(ReadAll(path), *EncodeAuth(small));
  if (build::kOS != "windows") {  // permission bits
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(dir), 0755u) << "an existing directory keeps its bits";
  }
}

TEST(StoredAuth, LoadErrors) {
  TempDir home;
  EXPECT_EQ(LoadAuth(home.Path()).error().Message(), "not logged in — run: kivo login");
  // A failed home lookup is passed in as a value, and its reason must come out behind the prefix.
  EXPECT_EQ(LoadAuth(Result<std::string>(Fail("$HOME is not defined"))).error().Message(),
            "get home dir: $HOME is not defined");
  std::filesystem::create_directories(home.File(".config/kivo"));
  std::string path = home.File(".config/kivo/auth.json");
  struct Case {
    const char* content;
    const char* error;  // prefix of the message; nullptr: loads
    // clang-format off
  } cases[] = {
      {"", "parse auth file: unexpected end of JSON input"},
      {"{\"expires_at\": 5}", "parse auth file: "},
      {"{\"expires_at\": \"yesterday\"}", "parse auth file: "},
      {"{\"email\": true}", "parse auth file: "},
      {"[]", "parse auth file: "},
      {"{}", nullptr},
      {"null", nullptr},
      {"{\"extra\": [1,2], \"email\": \"x\", \"expires_at\": null}", nullptr},
      // RFC 3339 sets no limit on the digits of a fraction.
      {"{\"expires_at\": \"2025-03-14T09:26:53.123456789012+01:00\"}", nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteAll(path, c.content);
    Result<StoredAuth> r = LoadAuth(home.Path());
    if (c.error == nullptr) {
      // The streamed r.error() is evaluated only when the check fails, which is when r does hold
      // an error.
      EXPECT_TRUE(r) << c.content << ": " << r.error().Message();
    } else {
      // ASSERT, not EXPECT: the next check reads r.error(), which a loaded record does not have.
      ASSERT_FALSE(r) << c.content;
      // rfind with position 0 can match only at the start, so this tests a prefix.
      EXPECT_EQ(r.error().Message().rfind(c.error, 0), 0u)
          << c.content << " -> " << r.error().Message();
    }
  }
  // A directory in the file's place cannot be read.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(LoadAuth(home.Path()).error().Message().rfind("read auth file: ", 0), 0u);
}

TEST(StoredAuth, ExpiryRule) {
  Time now = at("2025-06-01T12:00:00Z");
  struct Case {
    // Seconds from `now` to the expiry. 60 is the edge: expiry minus margin equals `now`, which is
    // not yet later, so the session holds; at 59 it has expired.
    int64_t aheadSeconds;
    bool expired;
  } cases[] = {{61, false}, {60, false}, {59, true}, {0, true}, {-3600, true}, {840, false}};
  for (const Case& c : cases) {
    StoredAuth a;
    a.expiresAt = now.Plus(c.aheadSeconds);
    // Set after Plus, so the instant stays put and only the written offset becomes +05:30.
    a.expiresAt.offsetSeconds = 5 * 3600 + 1800;  // offsets play no part
    EXPECT_EQ(a.IsExpired(now), c.expired) << c.aheadSeconds;
  }
  EXPECT_TRUE(StoredAuth{}.IsExpired(now));
}

TEST(StoredAuth, ResolveAndDelete) {
  TempDir home;
  Time now = at("2025-06-01T12:00:00Z");
  StoredAuth a;
  a.expiresAt = now.Plus(120);  // empty token is still returned
  ASSERT_TRUE(SaveAuth(home.Path(), a));
  EXPECT_TRUE(ResolveAuth(home.Path(), now));
  // An expiry of now+120 less the 60-second margin is now+60, so now+61 is the first whole second
  // that fails.
  EXPECT_EQ(ResolveAuth(home.Path(), now.Plus(61)).error().Message(),
            "session expired — run: kivo login");
  ASSERT_TRUE(DeleteAuth(home.Path()));
  ASSERT_TRUE(DeleteAuth(home.Path())) << "a missing file is no error";
  // The load comes before the expiry test, so a deleted session is reported as not logged in, not
  // as expired.
  EXPECT_EQ(ResolveAuth(home.Path(), now).error().Message(), "not logged in — run: kivo login");
  TempDir empty;
  EXPECT_TRUE(DeleteAuth(empty.Path())) << "nor a missing directory";
}

}  // namespace
}  // namespace kivo::auth
