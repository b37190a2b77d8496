/*
 * Checks how a page is picked from a DevTools target list and how a sign-in is read from one. The
 * first test serves a list per case from a fake endpoint and puts both questions to it, so a row
 * states two separate answers. The second goes to loopback ports where no reply comes and compares
 * elapsed times with the wait limit. The last hands JSON text straight to the parser, with no
 * network in between.
 */
#include "login/targets.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/tcp.h"
#include "testing/browser/fake_devtools.h"

namespace kivo::login {
namespace {

using std::chrono::milliseconds;

// Compared with its port: in "host without port" the same host without :8443 still gives a target
// but does not count as signed in.
const char kWebApp[] = "https://app.kivo.test:8443";
const char kSite[] = "kivo.test";

// Joins the arguments into one list entry without escaping, so a quote or backslash in them would
// break the JSON.
std::string page(const std::string& url, const std::string& ws = "ws://127.0.0.1:1/devtools/page/P",
                 const std::string& type = "page") {
  return R"({"type":")" + type + R"(","url":")" + url + R"(","webSocketDebuggerUrl":")" + ws +
         R"("})";
}

TEST(Targets, ChoosesThePageToDriveAndSeesTheSignIn) {
  // A DevTools endpoint whose /json answer each case sets.
  testing::FakeDevTools devtools;
  struct Case {
    const char* name;
    // Does not decide the answers: the 500 row carries a usable list and yields both, while the
    // 404 row fails on its body.
    int status;
    std::string body;
    // Empty when no entry qualifies. Rows with two entries give them different ws addresses, so
    // the value shows which one was chosen.
    std::string target;  // FindKivoTarget's answer
    bool signedIn;       // IsKivoLoggedIn's answer
    // clang-format off
  } cases[] = {
      {"signed in", 200, "[" + page("https://app.kivo.test:8443/expenses/123", "ws://a") + "]", "ws://a", true},
      {"bare slash", 200, "[" + page("https://app.kivo.test:8443/", "ws://a") + "]", "ws://a", false},
      {"fragment in query", 200, "[" + page("https://app.kivo.test:8443/login?next=/settings", "ws://a") + "]", "ws://a", true},
      {"vendor cards", 200, "[" + page("https://app.kivo.test:8443/vendor-cards", "ws://a") + "]", "ws://a", true},
      {"other host", 200, "[" + page("https://evil.example/expenses", "ws://e") + "]", "", false},
      {"domain only in the query", 200,
       "[" + page("https://evil.example/?u=kivo.test&r=app.kivo.test:8443/expenses", "ws://e") + "]", "", true},
      {"look-alike host", 200, "[" + page("https://evilkivo.test/", "ws://e") + "]", "", false},
      {"host without port", 200, "[" + page("https://app.kivo.test/expenses", "ws://a") + "]", "ws://a", false},
      {"auth page first", 200,
       "[" + page("https://auth.kivo.test/login", "ws://auth") + "," + page("https://app.kivo.test:8443/cards", "ws://app") + "]",
       "ws://auth", true},
      {"empty address skipped", 200,
       "[" + page("https://app.kivo.test:8443/x", "") + "," + page("https://app.kivo.test:8443/y", "ws://b") + "]",
       "ws://b", false},
      {"worker never chosen", 200,
       "[" + page("https://app.kivo.test:8443/expenses", "ws://w", "service_worker") + "," +
           page("https://app.kivo.test:8443/expenses", "ws://f", "iframe") + "]",
       "", false},
      {"type is case-sensitive", 200, "[" + page("https://app.kivo.test:8443/expenses", "ws://a", "Page") + "]", "", false},
      {"500 with a list", 500, "[" + page("https://app.kivo.test:8443/wallet", "ws://a") + "]", "ws://a", true},
      {"404 not json", 404, "not found", "", false},
      {"object, not list", 200, "{" R"("type":"page","url":"https://app.kivo.test:8443/expenses")" "}", "", false},
      {"wrong field type", 200,
       R"([{"type":"page","url":"https://app.kivo.test:8443/expenses","webSocketDebuggerUrl":7},)" + page("https://app.kivo.test:8443/budgets", "ws://c") + "]",
       "ws://c", true},
      {"trailing text ignored", 200, "[" + page("https://app.kivo.test:8443/export", "ws://a") + "] junk", "ws://a", true},
      {"empty list", 200, "[]", "", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    devtools.ServeList(c.status, c.body);
    EXPECT_EQ(FindKivoTarget(devtools.Port(), kSite), c.target) << c.name;
    EXPECT_EQ(IsKivoLoggedIn(devtools.Port(), kWebApp), c.signedIn) << c.name;
  }
}

TEST(Targets, UnreachableOrHungEndpointGivesAnEmptyList) {
  std::string closedPort;
  {
    // Lives only in this block: it obtains a free port, and its end leaves that port with no
    // listener, so connecting to it fails.
    auto l = platform::TcpListener::ListenLoopback();
    ASSERT_TRUE(l);
    closedPort = std::to_string(l->Port());
  }
  EXPECT_TRUE(GetKivoTargets(closedPort).empty());
  EXPECT_EQ(FindKivoTarget(closedPort, kSite), "");
  EXPECT_FALSE(IsKivoLoggedIn(closedPort, kWebApp));

  // Accepted by the kernel but never answered: the bound ends it, 2 seconds
  // by default, or what the caller passes.
  EXPECT_EQ(kTargetListWait, milliseconds(2000));
  auto hung = platform::TcpListener::ListenLoopback();
  ASSERT_TRUE(hung);
  std::string hungPort = std::to_string(hung->Port());
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(GetKivoTargets(hungPort).empty());
  auto full = std::chrono::steady_clock::now() - started;
  // Shows that the default wait was really used up and the call did not fail early; 100 ms of
  // slack allow for timer differences.
  EXPECT_GE(full, milliseconds(1900));
  started = std::chrono::steady_clock::now();
  EXPECT_TRUE(GetKivoTargets(hungPort, milliseconds(100)).empty());
  EXPECT_FALSE(IsKivoLoggedIn(hungPort, kWebApp, milliseconds(100)));
  EXPECT_EQ(FindKivoTarget(hungPort, kSite, milliseconds(100)), "");
  // Three waits of 100 ms make about 300 ms. If even one call fell back to the 2000 ms default,
  // the sum would pass 1500.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1500));
}

TEST(Targets, ParseKeepsOrderAndEmptiesBadFields) {
  auto list = ParseTargets(R"([{"type":"page","url":"u","webSocketDebuggerUrl":"w","id":"x"},)"
                           R"({"type":null,"url":["u"]}, 5])");
  // Bad elements keep their place instead of being dropped: the null type and the array url become
  // empty strings, and the bare 5 becomes an entry with an empty type.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].type, "page");
  EXPECT_EQ(list[0].url, "u");
  EXPECT_EQ(list[0].webSocketDebuggerUrl, "w");
  EXPECT_EQ(list[1].type, "");
  EXPECT_EQ(list[1].url, "");
  EXPECT_EQ(list[2].type, "");
  // A list cut off in the middle yields nothing, not even the elements before the cut. Text after
  // a complete list does no harm, as "trailing text ignored" shows.
  EXPECT_TRUE(ParseTargets("[1,").empty());
}

}  // namespace
}  // namespace kivo::login
