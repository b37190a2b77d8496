/*
 * Checks the redirect rules with tables of inputs and expected results, without a server. One test
 * covers which replies count as redirects, one sends single hops through NextHop, and one sends
 * scheme and host pairs through AuthorizationMayGo, which exercises the loopback check as well.
 * The failure messages carry the row's name or its values, so a broken rule points at its row.
 */
#include "client/redirect.h"

#include <gtest/gtest.h>

#include "base/ascii.h"

namespace kivo::client {
namespace {

TEST(Redirect, WhichRepliesAreFollowed) {
  for (long status : {301, 302, 303, 307, 308}) {
    EXPECT_TRUE(IsRedirect(status, "/x")) << status;
    EXPECT_FALSE(IsRedirect(status, "")) << status;
  }
  // 304, 305 and 306 lie between followed codes, so a plain range check in IsRedirect would fail
  // here.
  for (long status : {200, 300, 304, 305, 306, 399, 0})
    EXPECT_FALSE(IsRedirect(status, "/x")) << status;
}

TEST(Redirect, NextHopTable) {
  struct Case {
    const char* name;
    // Rows that give only four values leave https at false, so the rule against going from https
    // down to http stays out of play in them.
    RedirectState from;
    long status;
    const char* scheme;
    const char* host;
    // Expected.
    const char* error;
    // This and the two flags are read only when `error` is null; rows that expect an error hold
    // fillers here.
    const char* method;
    bool withContent, sendAuthorization;
    // clang-format off
  } cases[] = {
      {"same host", {"GET", false, true, 0}, 302, "http", "api.kivo.com", nullptr, "GET", false, true},
      {"subdomain", {"GET", false, true, 0}, 302, "https", "x.API.kivo.com", nullptr, "GET", false, true},
      {"parent domain", {"GET", false, true, 0}, 302, "https", "kivo.com", nullptr, "GET", false, false},
      {"look-alike", {"GET", false, true, 0}, 302, "https", "evilapi.kivo.com", nullptr, "GET", false, false},
      {"stays dropped", {"GET", false, false, 3}, 302, "https", "api.kivo.com", nullptr, "GET", false, false},
      {"post 301", {"POST", true, true, 0}, 301, "https", "api.kivo.com", nullptr, "GET", false, true},
      {"post 303", {"POST", true, true, 0}, 303, "https", "api.kivo.com", nullptr, "GET", false, true},
      {"post 307", {"POST", true, true, 0}, 307, "https", "api.kivo.com", nullptr, "POST", true, true},
      {"post 308", {"POST", true, true, 0}, 308, "https", "api.kivo.com", nullptr, "POST", true, true},
      {"head 302", {"HEAD", false, true, 0}, 302, "https", "api.kivo.com", nullptr, "HEAD", false, true},
      {"tenth", {"GET", false, true, 9}, 302, "https", "api.kivo.com", nullptr, "GET", false, true},
      {"eleventh", {"GET", false, true, 10}, 302, "https", "api.kivo.com", "stopped after 10 redirects", "", false, false},
      {"ftp", {"GET", false, true, 0}, 302, "FTP", "api.kivo.com", "unsupported protocol scheme \"ftp\"", "", false, false},
      {"ipv6 literal", {"GET", false, true, 0}, 302, "http", "[::1]", nullptr, "GET", false, false},
      {"https to http", {"GET", false, true, 0, true}, 302, "HTTP", "api.kivo.com", nullptr, "GET", false, false},
      {"https to https", {"GET", false, true, 0, true}, 302, "https", "api.kivo.com", nullptr, "GET", false, true},
      {"http to https", {"GET", false, true, 0, false}, 302, "https", "api.kivo.com", nullptr, "GET", false, true},
      {"back up to https", {"GET", false, false, 1, false}, 302, "https", "api.kivo.com", nullptr, "GET", false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The first host and the limit are the same for each row: a count of 9 is the last one that
    // may go on, and 10 is refused.
    auto next = NextHop(c.from, c.status, c.scheme, c.host, "api.kivo.com", 10);
    if (c.error != nullptr) {
      ASSERT_FALSE(next) << c.name;
      EXPECT_EQ(next.error().Message(), c.error) << c.name;
      continue;
    }
    // The streamed text is evaluated only when the assertion fails, so error() is not read from a
    // successful result.
    ASSERT_TRUE(next) << c.name << ": " << next.error().Message();
    EXPECT_EQ(next->method, c.method) << c.name;
    EXPECT_EQ(next->withContent, c.withContent) << c.name;
    EXPECT_EQ(next->sendAuthorization, c.sendAuthorization) << c.name;
    EXPECT_EQ(next->followed, c.from.followed + 1) << c.name;
    // The expected value comes from the target's scheme alone: the https of the hop before must
    // not leak into the next state.
    EXPECT_EQ(next->https, ascii::ToLower(c.scheme) == "https") << c.name;
  }
}

TEST(Redirect, AuthorizationGoesOverHttpsOrToLoopbackOnly) {
  struct Case {
    const char* scheme;
    const char* host;  // as the URL parser hands it out
    bool mayGo;
    // clang-format off
  } cases[] = {
      {"https", "api.kivo.com", true},
      {"https", "192.0.2.10", true},
      {"http", "localhost", true},
      {"http", "LocalHost", true},
      {"http", "127.0.0.1", true},
      {"http", "127.255.0.9", true},
      {"http", "[::1]", true},
      {"http", "api.kivo.com", false},
      {"http", "192.0.2.10", false},
      {"http", "10.0.0.1", false},
      {"http", "[::2]", false},
      {"http", "[::ffff:127.0.0.1]", false},
      {"http", "localhost.", false},
      {"http", "localhost.evil.example", false},
      {"http", "127.0.0.1.evil.example", false},
      {"http", "127.0.0.1x", false},
      {"http", "127.0.0", false},
      {"http", "127.0.0.256", false},
      {"http", "127.0.0.01", false},
      {"http", "127..0.1", false},
      {"http", "127.0.0.1.", false},
      {"http", "", false},
      {"ftp", "localhost", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(AuthorizationMayGo(c.scheme, c.host), c.mayGo) << c.scheme << "://" << c.host;
  }
}

}  // namespace
}  // namespace kivo::client
