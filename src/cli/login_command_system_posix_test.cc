// POSIX only: drives a real headless Chromium, which has no Windows build here.
// `kivo login`, `whoami` and `logout` together, in process, against real
// headless Chromium and the fake web app: what is printed and what is
// stored.
#include <gtest/gtest.h>

#include "auth/stored_auth.h"
#include "cli/run.h"
#include "platform/clock.h"
#include "testing/browser/chromium_wrapper.h"
#include "testing/browser/login_environment.h"
#include "testing/files/temp_dir.h"
#include "testing/servers/fake_webapp.h"

namespace kivo::cli {
namespace {

using kivo::testing::ChromiumWrapper;
using kivo::testing::FakeWebApp;
using kivo::testing::ModeOf;
using kivo::testing::ReadAll;
using kivo::testing::TempDir;

// Each test gets its own temporary home and empty outputs, so a session stored by one test cannot
// be found by another.
class LoginCommand : public ::testing::Test {
 protected:
  // Ties a run to this fixture's outputs and home, and to the web app and browser that the test
  // itself creates, since those differ from test to test.
  Environment environment(const FakeWebApp& app, const ChromiumWrapper& chrome) {
    return kivo::testing::LoginEnvironment(out_, err_, home_.Path(), app.GetEndpoints(),
                                           chrome.Path());
  }
  std::string authFile() const { return home_.File(".config/kivo/auth.json"); }

  TempDir home_;
  StringOutput out_, err_;
};

TEST_F(LoginCommand, StoresTheSessionPrivatelyAndGreets) {
  FakeWebApp app({});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  Environment env = environment(app, chrome);
  // The two clock readings enclose the login. Whatever second it takes as its start, the stored
  // expiry must lie between before + 840 and after + 840.
  Time before = platform::Now();
  // The extra word must not stop the login.
  Result<void> r = cli::Run({"login", "ignored"}, env);
  Time after = platform::Now();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(out_.Text(),
            "Waiting for Kivo login...\nExtracting token...\nLogged in as ada@example.com\n"
            "Company: co_42\n");
  EXPECT_EQ(err_.Text(), "");

  EXPECT_EQ(ModeOf(home_.File(".config/kivo")), 0700u);
  EXPECT_EQ(ModeOf(authFile()), 0600u);
  Result<auth::StoredAuth> stored = auth::LoadAuth(home_.Path());
  ASSERT_TRUE(stored) << stored.error().Message();
  // Encoding the loaded record again must give the file's own bytes, so the file can hold nothing
  // that LoadAuth skipped over.
  EXPECT_EQ(ReadAll(authFile()), *auth::EncodeAuth(*stored)) << "the exact file layout";
  EXPECT_EQ(stored->accessToken, app.Token());
  EXPECT_EQ(stored->companyID, "co_42");
  EXPECT_EQ(stored->userID, "u_7");
  EXPECT_EQ(stored->email, "ada@example.com");
  EXPECT_EQ(stored->cookie, "kivo_session=s3cr3t");
  EXPECT_GE(stored->expiresAt.unixSeconds, before.unixSeconds + 840);
  EXPECT_LE(stored->expiresAt.unixSeconds, after.unixSeconds + 840);
  EXPECT_EQ(stored->expiresAt.offsetSeconds, before.offsetSeconds) << "written in local time";
  // The access token goes to the file and must not show up on the terminal.
  EXPECT_EQ(out_.Text().find(app.Token()), std::string::npos);

  // Emptied so that the whoami text is compared alone. The object stays the same, so the
  // environment still writes to it.
  out_ = StringOutput();
  ASSERT_TRUE(cli::Run({"whoami"}, env));
  EXPECT_EQ(out_.Text(),
            "Email:      ada@example.com\nUser ID:    u_7\nCompany ID: co_42\n"
            "Expires:    " +
                FormatClock(stored->expiresAt) + "\n");
  // A successful login leaves the browser window open, so the test has to end it.
  chrome.Kill();
}

// With no email and no company ID, the "Logged in as" and "Company:" lines are dropped whole, not
// printed with a blank value. The login itself still succeeds.
TEST_F(LoginCommand, EmptyIdentityPrintsOnlyProgress) {
  FakeWebApp app({.companyID = "", .email = ""});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  Environment env = environment(app, chrome);
  ASSERT_TRUE(cli::Run({"login"}, env));
  EXPECT_EQ(out_.Text(), "Waiting for Kivo login...\nExtracting token...\n");
  chrome.Kill();
}

TEST_F(LoginCommand, ClosedWindowStoresNothing) {
  FakeWebApp app({.signIn = false});
  ChromiumWrapper chrome(ChromiumWrapper::ClosingBody(3));
  Environment env = environment(app, chrome);
  // Saved before the login so that there is a session to lose; its bytes are compared again after
  // the failure.
  auth::StoredAuth earlier;
  earlier.accessToken = "earlier";
  ASSERT_TRUE(auth::SaveAuth(home_.Path(), earlier));
  std::string before = ReadAll(authFile());

  Result<void> r = cli::Run({"login"}, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "browser was closed before login completed");
  EXPECT_EQ(out_.Text(), "Waiting for Kivo login...\n");
  EXPECT_EQ(ReadAll(authFile()), before) << "an earlier session is left as it was";
}

TEST_F(LoginCommand, AFailedSaveIsReported) {
  FakeWebApp app({});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  Environment env = environment(app, chrome);
  // A plain file where the configuration directory should be.
  kivo::testing::WriteAll(home_.File(".config"), "");
  Result<void> r = cli::Run({"login"}, env);
  ASSERT_FALSE(r);
  // Just the start is compared; what follows it is left open. The error comes after the token was
  // extracted, so the progress lines are out but no greeting is.
  EXPECT_EQ(r.error().Message().rfind("save auth: create config dir: ", 0), 0u)
      << r.error().Message();
  EXPECT_EQ(out_.Text(), "Waiting for Kivo login...\nExtracting token...\n");
  chrome.Kill();
}

}  // namespace
}  // namespace kivo::cli
