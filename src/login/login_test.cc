// The whole browser login against the fake browser, on every platform: the
// process start with Chrome's arguments, the port on its error output, the
// target-list polling, the DevTools calls, and every way out of it, with
// what is left running and what is removed afterwards. (The POSIX-only
// login tests drive a real headless Chromium through the same code.)
#include "login/login.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "testing/browser/fake_browser.h"
#include "testing/browser/login_environment.h"

namespace kivo::login {
namespace {

using std::chrono::milliseconds;
using testing::BrowserScenario;
using testing::FakeBrowser;

// The waits of a real Chromium login, shortened further: the fake answers
// at once.
LoginConfig fastConfig(const std::string& browser) {
  LoginConfig c = testing::FastLoginConfig(testing::TestDomainEndpoints(), browser);
  c.portWait = milliseconds(10000);
  c.pollPeriod = milliseconds(100);
  c.tokenPause = milliseconds(100);
  c.scriptWait = milliseconds(100);
  return c;
}

// Progress that sets a signal once it has been given `text`.
class SignalOn : public StringOutput {
 public:
  SignalOn(platform::OneShotEvent& signal, std::string text)
      : signal_(signal), text_(std::move(text)) {}
  void Write(std::string_view text) override {
    StringOutput::Write(text);
    if (text.starts_with(text_)) signal_.Notify();
  }

 private:
  platform::OneShotEvent& signal_;
  std::string text_;
};

bool exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::u8path(path));
}

constexpr char kWaiting[] = "Waiting for Kivo login...\n";
constexpr char kBoth[] = "Waiting for Kivo login...\nExtracting token...\n";

TEST(LoginWithFakeBrowser, EveryWayOut) {
  const std::string token = testing::TestAccessToken("u_7", "ada@example.com");
  BrowserScenario signsIn{.signInAfterLists = 2,
                          .token = token,
                          .companyId = "co_42",
                          .cookies = "kivo_session=s3cr3t; theme=dark"};
  BrowserScenario neverSignsIn = signsIn;
  neverSignsIn.signInAfterLists = -1;
  neverSignsIn.helper = true;

  struct Case {
    std::string name;
    BrowserScenario scenario;
    std::function<void(LoginConfig&)> adjust;
    // When the login is cancelled: the progress text that sets the cancel
    // signal, or "" for a signal set once the browser (and its helper)
    // runs; unset: never.
    std::optional<std::string> cancelOn;
    std::string error;  // empty: a record comes back
    std::string progress;
    bool leftRunning;  // the browser (and its helper) after the login
    int tokenFetches;
  };
  auto withTokenEmpty = [&](int times) {
    BrowserScenario s = signsIn;
    s.emptyTokenFetches = times;
    return s;
  };
  auto with = [&](BrowserScenario s, std::function<void(BrowserScenario&)> f) {
    f(s);
    return s;
  };
  // clang-format off
  const Case cases[] = {
      {"signs in", signsIn, nullptr, std::nullopt, "", kBoth, true, 1},
      {"token at the third try", withTokenEmpty(2), nullptr, std::nullopt, "", kBoth, true, 3},
      {"no token after every try", withTokenEmpty(1000), [](LoginConfig& c) { c.tokenTries = 2; },
       std::nullopt, "could not extract access token — try logging in again", kBoth, true, 2},
      {"window closed before sign-in",
       with(neverSignsIn, [](BrowserScenario& s) { s.exitAfterMs = 1000; s.helper = false; }),
       nullptr, std::nullopt, "browser was closed before login completed", kWaiting, false, 0},
      {"no sign-in within the wait", neverSignsIn, [](LoginConfig& c) { c.signInWait = milliseconds(1000); },
       std::nullopt, "login timed out after 5 minutes", kWaiting, false, 0},
      {"port never announced", with(neverSignsIn, [](BrowserScenario& s) { s.announce = false; }),
       [](LoginConfig& c) { c.portWait = milliseconds(1000); }, std::nullopt,
       "timed out waiting for Chrome debug port", "", false, 0},
      {"cancelled before the port is known",
       with(neverSignsIn, [](BrowserScenario& s) { s.announce = false; }), nullptr, "",
       "login cancelled", "", false, 0},
      {"cancelled while waiting for the sign-in", neverSignsIn, nullptr, kWaiting,
       "login cancelled", kWaiting, false, 0},
      {"cancelled after the sign-in", with(signsIn, [](BrowserScenario& s) { s.helper = true; }),
       nullptr, "Extracting", "login cancelled", kBoth, false, 0},
  };
  // clang-format on

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBrowser browser(c.scenario);
    LoginConfig config = fastConfig(browser.Path());
    if (c.adjust) c.adjust(config);
    platform::OneShotEvent cancel;
    if (c.cancelOn) config.cancel = &cancel;
    SignalOn progress(cancel, c.cancelOn.value_or("\x01 never"));
    std::thread timer;
    bool browserRan = true;
    if (c.cancelOn && c.cancelOn->empty()) {
      timer = std::thread([&] {
        browserRan = browser.WaitUntilRunning();
        cancel.Notify();
      });
    }
    auto started = std::chrono::steady_clock::now();
    Time before = platform::Now();
    auto got = LoginWithBrowser(config, progress);
    Time after = platform::Now();
    if (timer.joinable()) timer.join();
    EXPECT_TRUE(browserRan) << "the browser did not start";

    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->accessToken, token);
      EXPECT_EQ(got->companyID, "co_42");
      EXPECT_EQ(got->userID, "u_7");
      EXPECT_EQ(got->email, "ada@example.com");
      EXPECT_EQ(got->cookie, "kivo_session=s3cr3t; theme=dark");
      EXPECT_GE(got->expiresAt.unixSeconds, before.unixSeconds + 840);
      EXPECT_LE(got->expiresAt.unixSeconds, after.unixSeconds + 840);
    } else {
      ASSERT_FALSE(got) << "a record came back";
      EXPECT_EQ(got.error().Message(), c.error);
    }
    EXPECT_EQ(progress.Text(), c.progress);
    EXPECT_EQ(browser.TokenFetches(), c.tokenFetches);
    if (c.cancelOn) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, config.portWait / 2)
          << "the cancellation waits for no time limit";
    }

    // The browser got Chrome's arguments, each whole although the profile
    // path may hold spaces; the profile is gone on every way out.
    std::string profile = browser.UserDataDir();
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(browser.Args(),
              (std::vector<std::string>{config.endpoints.webAppOrigin, "--user-data-dir=" + profile,
                                        "--remote-debugging-port=0", "--no-first-run",
                                        "--no-default-browser-check", "--restore-last-session"}));
    EXPECT_EQ(std::filesystem::u8path(profile).filename().string().rfind("kivo-login-", 0), 0u)
        << profile;
    EXPECT_FALSE(exists(profile)) << profile;
    if (c.leftRunning) {
      EXPECT_TRUE(browser.IsRunning()) << "the signed-in window stays open";
    } else {
      EXPECT_TRUE(browser.EndsSoon()) << "the browser or its helper still runs";
    }
  }
}

}  // namespace
}  // namespace kivo::login
