/*
 * Plays a table of login outcomes against a kind of browser and checks the result, the progress,
 * the token fetches, the arguments and what is left behind. Each row makes a fresh browser,
 * adjusts its configuration and runs the login on the calling thread. A cancel signal comes either
 * from the progress output, when an awaited text is written, or from a second thread that waits
 * for the browser to run. The checks follow once that thread is joined.
 */
#include "testing/browser/login_ways_out.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/one_shot_event.h"

namespace kivo::testing {
namespace {

using std::chrono::milliseconds;

// Progress that sets a signal once it has been given `text`.
class SignalOn : public StringOutput {
 public:
  SignalOn(platform::OneShotEvent& signal, std::string text)
      : signal_(signal), text_(std::move(text)) {}
  void Write(std::string_view text) override {
    // Passed on first, so the base class has the text before the signal is set. The match looks at
    // one write by itself, from its beginning, not at the text gathered so far.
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

struct WayOut {
  std::string name;
  BrowserPlay play;
  // Changes to the browser's configuration; `shortWait` is the kind's.
  std::function<void(login::LoginConfig&, milliseconds shortWait)> adjust;
  // When the login is cancelled: the progress text that sets the cancel
  // signal, or "" for a signal set once the browser (and its helper) runs;
  // unset: never.
  std::optional<std::string> cancelOn;
  std::string error;  // empty: a record comes back
  std::string progress;
  bool leftRunning;  // the browser (and its helper) after the login
  // Counts the empty replies too: with two of them the third fetch brings the token, so 3; with
  // 1000 of them and tokenTries at 2, the login stops at 2.
  int tokenFetches;
};

std::vector<WayOut> everyWayOut() {
  const BrowserPlay signsIn;
  const BrowserPlay neverSignsIn{.signsIn = false, .helper = true};
  // Takes the play by value, so a row's change leaves signsIn and neverSignsIn as they are for the
  // other rows.
  auto with = [](BrowserPlay p, std::function<void(BrowserPlay&)> f) {
    f(p);
    return p;
  };
  // clang-format off
  return {
      {"signs in", signsIn, nullptr, std::nullopt, "", kBoth, true, 1},
      {"token at the third try", with(signsIn, [](BrowserPlay& p) { p.emptyTokenReplies = 2; }),
       nullptr, std::nullopt, "", kBoth, true, 3},
      {"no token after every try", with(signsIn, [](BrowserPlay& p) { p.emptyTokenReplies = 1000; }),
       [](login::LoginConfig& c, milliseconds) { c.tokenTries = 2; },
       std::nullopt, "could not extract access token — try logging in again", kBoth, true, 2},
      {"window closed before sign-in",
       with(neverSignsIn, [](BrowserPlay& p) { p.closesBeforeSignIn = true; p.helper = false; }),
       nullptr, std::nullopt, "browser was closed before login completed", kWaiting, false, 0},
      {"no sign-in within the wait", neverSignsIn,
       [](login::LoginConfig& c, milliseconds shortWait) { c.signInWait = shortWait; },
       std::nullopt, "login timed out after 5 minutes", kWaiting, false, 0},
      {"port never announced", with(neverSignsIn, [](BrowserPlay& p) { p.announcesPort = false; }),
       [](login::LoginConfig& c, milliseconds shortWait) { c.portWait = shortWait; }, std::nullopt,
       "timed out waiting for Chrome debug port", "", false, 0},
      {"cancelled before the port is known",
       with(neverSignsIn, [](BrowserPlay& p) { p.announcesPort = false; }), nullptr, "",
       "login cancelled", "", false, 0},
      {"cancelled while waiting for the sign-in", neverSignsIn, nullptr, kWaiting,
       "login cancelled", kWaiting, false, 0},
      {"cancelled after the sign-in", with(signsIn, [](BrowserPlay& p) { p.helper = true; }),
       nullptr, "Extracting", "login cancelled", kBoth, false, 0},
  };
  // clang-format on
}

}  // namespace

void ExpectEveryWayOut(const LoginBrowserKind& kind) {
  for (const WayOut& c : everyWayOut()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<LoginBrowser> browser = kind.make(c.play);
    login::LoginConfig config = browser->Config();
    if (c.adjust) c.adjust(config, kind.shortWait);
    platform::OneShotEvent cancel;
    if (c.cancelOn) config.cancel = &cancel;
    // Rows that never cancel get a text the login isn't expected to write, so the signal stays
    // unset.
    SignalOn progress(cancel, c.cancelOn.value_or("\x01 never"));
    std::thread timer;
    bool browserRan = true;
    if (c.cancelOn && c.cancelOn->empty()) {
      timer = std::thread([&] {
        // Notifies even when the browser didn't run, so the login is still cancelled and the
        // failure shows in browserRan, read after the join.
        browserRan = browser->WaitUntilRunning();
        cancel.Notify();
      });
    }
    auto started = std::chrono::steady_clock::now();
    // The two clock readings bracket the login: if it runs from second 1000 to 1003, an expiry
    // from 1840 to 1843 passes.
    Time before = platform::Now();
    auto got = login::LoginWithBrowser(config, progress);
    Time after = platform::Now();
    // Joined before the ASSERTs, which return from this function: destroying a thread that is
    // still joinable ends the program.
    if (timer.joinable()) timer.join();
    EXPECT_TRUE(browserRan) << "the browser did not start";

    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->accessToken, browser->Token());
      EXPECT_EQ(got->companyID, "co_42");
      EXPECT_EQ(got->userID, "u_7");
      EXPECT_EQ(got->email, "ada@example.com");
      EXPECT_EQ(got->cookie, browser->Cookie());
      EXPECT_GE(got->expiresAt.unixSeconds, before.unixSeconds + 840);
      EXPECT_LE(got->expiresAt.unixSeconds, after.unixSeconds + 840);
    } else {
      ASSERT_FALSE(got) << "a record came back";
      EXPECT_EQ(got.error().Message(), c.error);
    }
    EXPECT_EQ(progress.Text(), c.progress);
    EXPECT_EQ(browser->TokenFetches(), c.tokenFetches);
    // Half the port wait is the bound: with a wait of 20 seconds, a cancelled login must be over
    // in under 10.
    if (c.cancelOn) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, config.portWait / 2)
          << "the cancellation waits for no time limit";
    }

    // The browser got Chrome's arguments, each whole although the profile
    // path may hold spaces; the profile is gone on every way out.
    std::string profile = browser->UserDataDir();
    // An empty path would let the exists check below pass without proving anything.
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(browser->Args(),
              (std::vector<std::string>{config.endpoints.webAppOrigin, "--user-data-dir=" + profile,
                                        "--remote-debugging-port=0", "--no-first-run",
                                        "--no-default-browser-check", "--restore-last-session"}));
    // Position 0 means that the folder's name begins with the prefix.
    EXPECT_EQ(std::filesystem::u8path(profile).filename().string().rfind("kivo-login-", 0), 0u)
        << profile;
    EXPECT_FALSE(exists(profile)) << profile;
    if (c.leftRunning) {
      EXPECT_TRUE(browser->IsRunning()) << "the signed-in window stays open";
    } else {
      EXPECT_TRUE(browser->EndsSoon()) << "the browser or its helper still runs";
    }
  }
}

}  // namespace kivo::testing
