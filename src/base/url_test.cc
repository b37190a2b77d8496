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
  EXPECT_EQ(PathSegmentEscape(".."), "..");
  EXPECT_EQ(PathSegmentEscape(""), "");
}

TEST(Url, Authority) {
  EXPECT_EQ(Authority("https://app.kivo.com"), "app.kivo.com");
  EXPECT_EQ(Authority("http://127.0.0.1:8080/x?y"), "127.0.0.1:8080");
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
  } cases[] = {{"kivo.com", true},     {"app.kivo.com", true}, {"APP.Kivo.COM", true},
               {"evilkivo.com", false}, {"kivo.com.evil", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(HostIsOnDomain(c.host, "kivo.com"), c.on) << c.host;
}

}  // namespace
}  // namespace kivo::url
