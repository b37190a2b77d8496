/*
 * Runs the URL helpers on fixed inputs and compares exact results. The escaping tests look at
 * bytes that would change the meaning of a URL, and the host tests at ports, user information and
 * look-alike domains. The last table covers what WireURL keeps, rewrites or refuses.
 */
#include "base/url.h"

#include <gtest/gtest.h>

namespace kivo::url {
namespace {

TEST(Url, QueryEscape) {
  EXPECT_EQ(QueryEscape("{\"0\":{}}"), "%7B%220%22%3A%7B%7D%7D");
  EXPECT_EQ(QueryEscape("a b+c"), "a+b%2Bc");
  EXPECT_EQ(QueryEscape("-._~Az09"), "-._~Az09");
  EXPECT_EQ(QueryEscape("\xc3\xa6"), "%C3%A6");
}

TEST(Url, PathSegmentEscapeKeepsOneSegment) {
  EXPECT_EQ(PathSegmentEscape("a/b c?d#e%"), "a%2Fb%20c%3Fd%23e%25");
  // Dots are unreserved, so a segment made of dots comes back as it is.
  EXPECT_EQ(PathSegmentEscape(".."), "..");
  EXPECT_EQ(PathSegmentEscape(""), "");
}

TEST(Url, Authority) {
  EXPECT_EQ(Authority("https://app.kivo.com"), "app.kivo.com");
  EXPECT_EQ(Authority("http://127.0.0.1:8080/x?y"), "127.0.0.1:8080");
  // User information ends at "@" and the fragment starts at "#", which leaves host and port.
  EXPECT_EQ(Authority("http://u:p@h:1#f"), "h:1");
  EXPECT_EQ(Authority("nothing"), "");
}

TEST(Url, HostAndDomain) {
  EXPECT_EQ(Host("https://app.kivo.com:8443/x?y=kivo.com"), "app.kivo.com");
  EXPECT_EQ(Host("http://127.0.0.1:9/"), "127.0.0.1");
  EXPECT_EQ(Host("https://[::1]:9/"), "[::1]");
  EXPECT_EQ(Host("chrome://newtab/"), "");
  struct Case {
    const char* host;
    bool on;
  } cases[] = {{"kivo.com", true},      {"app.kivo.com", true},   {"APP.Kivo.COM", true},
               {"evilkivo.com", false}, {"kivo.com.evil", false}, {"", false}};
  // A name that merely begins or ends with the text of the domain is not on it.
  for (const Case& c : cases) EXPECT_EQ(HostIsOnDomain(c.host, "kivo.com"), c.on) << c.host;
}

}  // namespace
}  // namespace kivo::url

namespace kivo::url {
namespace {

TEST(Url, WireURLEscapesWhatCannotStandInAURL) {
  // The space in "/a b/%41!" makes WireURL rewrite the whole path, so %41 turns into "A" and "!"
  // into %21. Without such a byte, "/a%2fb/.././/c!*()[]" keeps even its lower-case escape and its
  // dot segments.
  struct Case {
    const char* in;
    const char* want;  // nullptr: fails
    // clang-format off
  } cases[] = {
      {"http://h/x y", "http://h/x%20y"},
      {"http://h/caf\xc3\xa9", "http://h/caf%C3%A9"},
      {"http://h/a b/%41!", "http://h/a%20b/A%21"},
      {"http://h/a%2fb/.././/c!*()[]", "http://h/a%2fb/.././/c!*()[]"},
      {"http://h/fn/a b?batch=1&input=%7B%7D", "http://h/fn/a%20b?batch=1&input=%7B%7D"},
      {"http://h/q?a b&c=\xc3\xa9", "http://h/q?a%20b&c=%C3%A9"},
      {"http://h/p#frag ment", "http://h/p"},
      {"http://h:8080", "http://h:8080"},
      {"http://h?x", "http://h?x"},
      {"no scheme", "no scheme"},
      {"http://h/%zz", nullptr},
      {"http://h/%4", nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto got = WireURL(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << c.in;
      // After a failure there is no value to compare.
      continue;
    }
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
  EXPECT_EQ(WireURL("http://h/%zz").error().Message(), "invalid URL escape \"%zz\"");
}

}  // namespace
}  // namespace kivo::url
