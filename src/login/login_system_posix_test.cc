// POSIX only: drives a real headless Chromium, which has no Windows build here.
#include "login/login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "testing/browser/chromium_wrapper.h"
#include "testing/browser/login_environment.h"
#include "testing/files/temp_dir.h"
#include "testing/servers/fake_webapp.h"

namespace kivo::login {
namespace {

using std::chrono::milliseconds;
using testing::ChromiumWrapper;
using testing::FakeWebApp;

LoginConfig fastConfig(const Endpoints& endpoints, const std::string& chrome) {
  return testing::FastLoginConfig(endpoints, chrome);
}

// Runs a login whose cancel signal is set `delay` after the start.
Result<auth::StoredAuth> loginCancelledAfter(LoginConfig config, milliseconds delay,
                                             StringOutput& progress) {
  Signal cancel;
  config.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(delay);
    cancel.Notify();
  });
  auto got = LoginWithBrowser(config, progress);
  canceller.join();
  return got;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

std::set<std::string> loginDirs() {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
    if (e.path().filename().string().rfind("kivo-login-", 0) == 0) out.insert(e.path().string());
  }
  return out;
}

TEST(Login, SignsInThroughChromiumAndReturnsTheRecord) {
  FakeWebApp app({});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  StringOutput progress;
  LoginConfig config = fastConfig(app.GetEndpoints(), chrome.Path());
  time_t before = time(nullptr);
  auto got = LoginWithBrowser(config, progress);
  time_t after = time(nullptr);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(progress.Text(), "Waiting for Kivo login...\nExtracting token...\n");
  EXPECT_EQ(got->accessToken, app.Token());
  EXPECT_EQ(got->companyID, "co_42");
  EXPECT_EQ(got->userID, "u_7");
  EXPECT_EQ(got->email, "ada@example.com");
  EXPECT_EQ(got->cookie, "kivo_session=s3cr3t");
  EXPECT_GE(got->expiresAt.unixSeconds, before + 840);
  EXPECT_LE(got->expiresAt.unixSeconds, after + 840);
  EXPECT_EQ(app.SessionRequests(), 1);

  // Chrome got exactly its six arguments and is left running; its
  // temporary profile is gone.
  std::string profile = chrome.UserDataDir();
  EXPECT_EQ(chrome.Args(),
            (std::vector<std::string>{config.endpoints.webAppOrigin, "--user-data-dir=" + profile,
                                      "--remote-debugging-port=0", "--no-first-run",
                                      "--no-default-browser-check", "--restore-last-session"}));
  EXPECT_EQ(std::filesystem::path(profile).filename().string().rfind("kivo-login-", 0), 0u)
      << profile;
  EXPECT_FALSE(exists(profile)) << profile;
  EXPECT_TRUE(chrome.IsRunning());
}

TEST(Login, TokenAtTheThirdTry) {
  FakeWebApp app({.emptyTokenReplies = 2});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  StringOutput progress;
  auto got = LoginWithBrowser(fastConfig(app.GetEndpoints(), chrome.Path()), progress);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->accessToken, app.Token());
  EXPECT_EQ(app.SessionRequests(), 3);
}

TEST(Login, NoTokenAfterEveryTry) {
  FakeWebApp app({.emptyTokenReplies = 1000});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  StringOutput progress;
  LoginConfig config = fastConfig(app.GetEndpoints(), chrome.Path());
  config.tokenTries = 2;
  auto got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "could not extract access token — try logging in again");
  EXPECT_EQ(progress.Text(), "Waiting for Kivo login...\nExtracting token...\n");
  EXPECT_EQ(app.SessionRequests(), 2);
  EXPECT_TRUE(chrome.IsRunning());
  EXPECT_FALSE(exists(chrome.UserDataDir()));
}

TEST(Login, BrowserClosedBeforeSignIn) {
  FakeWebApp app({.signIn = false});
  ChromiumWrapper chrome(ChromiumWrapper::ClosingBody(4));
  StringOutput progress;
  auto got = LoginWithBrowser(fastConfig(app.GetEndpoints(), chrome.Path()), progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "browser was closed before login completed");
  EXPECT_EQ(progress.Text(), "Waiting for Kivo login...\n");
  EXPECT_FALSE(exists(chrome.UserDataDir()));
}

TEST(Login, NoSignInWithinTheWaitKillsChrome) {
  FakeWebApp app({.signIn = false});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  StringOutput progress;
  LoginConfig config = fastConfig(app.GetEndpoints(), chrome.Path());
  config.signInWait = milliseconds(1500);
  auto got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "login timed out after 5 minutes");
  EXPECT_EQ(progress.Text(), "Waiting for Kivo login...\n");
  EXPECT_FALSE(chrome.IsRunning());
  EXPECT_FALSE(exists(chrome.UserDataDir()));
}

TEST(Login, CancelledWhileWaiting) {
  FakeWebApp app({.signIn = false});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  StringOutput progress;
  LoginConfig config = fastConfig(app.GetEndpoints(), chrome.Path());
  auto got = loginCancelledAfter(config, milliseconds(500), progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "login cancelled");
  EXPECT_FALSE(chrome.IsRunning());
  EXPECT_FALSE(exists(chrome.UserDataDir()));
}

TEST(Login, CancelledBeforeThePortIsKnown) {
  FakeWebApp app({});
  ChromiumWrapper chrome("echo starting >&2; exec sleep 30");
  StringOutput progress;
  LoginConfig config = fastConfig(app.GetEndpoints(), chrome.Path());
  auto started = std::chrono::steady_clock::now();
  auto got = loginCancelledAfter(config, milliseconds(500), progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "login cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - started, config.portWait / 2)
      << "the cancellation does not wait for the port limit";
  EXPECT_EQ(progress.Text(), "");
  EXPECT_FALSE(chrome.IsRunning());
  EXPECT_FALSE(exists(chrome.UserDataDir()));
}

// Progress that sets `cancel` as soon as the token phase begins.
class CancelOnExtracting : public StringOutput {
 public:
  explicit CancelOnExtracting(Signal& cancel) : cancel_(cancel) {}
  void Write(std::string_view text) override {
    StringOutput::Write(text);
    if (text.starts_with("Extracting")) cancel_.Notify();
  }

 private:
  Signal& cancel_;
};

TEST(Login, CancelledAfterSignInStoresNothingAndClosesTheWindow) {
  FakeWebApp app({});
  ChromiumWrapper chrome(ChromiumWrapper::HeadlessBody());
  Signal cancel;
  CancelOnExtracting progress(cancel);
  LoginConfig config = fastConfig(app.GetEndpoints(), chrome.Path());
  config.cancel = &cancel;
  auto got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got) << "a record came back";
  EXPECT_EQ(got.error().Message(), "login cancelled");
  EXPECT_EQ(progress.Text(), "Waiting for Kivo login...\nExtracting token...\n");
  EXPECT_FALSE(chrome.IsRunning());
  EXPECT_FALSE(exists(chrome.UserDataDir()));
}

TEST(Login, ChromeThatNeverAnnouncesItsPort) {
  FakeWebApp app({});
  ChromiumWrapper chrome("echo starting >&2; exec sleep 30");
  StringOutput progress;
  LoginConfig config = fastConfig(app.GetEndpoints(), chrome.Path());
  config.portWait = milliseconds(500);
  auto got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "timed out waiting for Chrome debug port");
  EXPECT_EQ(progress.Text(), "");
  EXPECT_FALSE(chrome.IsRunning());
  EXPECT_FALSE(exists(chrome.UserDataDir()));
}

TEST(Login, ChromeNotFoundOrNotStartable) {
  testing::TempDir dir;
  std::string plain = dir.File("chrome");
  testing::WriteAll(plain, "#!/bin/sh\n");
  std::string broken = dir.File("broken");
  testing::WriteAll(broken,
                    "\x7f"
                    "ELF not really");
  chmod(broken.c_str(), 0755);
  Endpoints endpoints = DefaultEndpoints();

  auto dirsBefore = loginDirs();
  StringOutput progress;
  LoginConfig config;
  config.endpoints = endpoints;
  config.chromeCandidates = {dir.File("missing"), plain};
  config.searchSystemChrome = false;
  auto got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "Chrome not found — install Google Chrome");
  EXPECT_EQ(progress.Text(), "");

  config.chromeCandidates = {broken};
  got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "launch Chrome: fork/exec " + broken + ": exec format error");
  EXPECT_EQ(progress.Text(), "");
  EXPECT_EQ(loginDirs(), dirsBefore);
}

}  // namespace
}  // namespace kivo::login
