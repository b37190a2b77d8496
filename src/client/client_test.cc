/*
 * Tests the client's fixed headers, its choice between REST path and URL, and its mapping of
 * replies and failures to a result or a message. Requests go over loopback to a fake service that
 * records them and sends scripted replies, or one naming the path when none is scripted. A test
 * calls the client first and then reads the last recorded request, so the order of the two
 * matters. Failures that happen before sending are told apart by their message and by the service
 * having seen nothing.
 */
#include "client/client.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/servers/fake_service.h"

namespace kivo::client {
namespace {

using sandbox::ScriptedReply;
using testing::FakeService;

// A copy of the text in client.cc, where the constant is local to that file; a change there has to
// be made here too.
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// Sets only the total limit, leaving the other options at the defaults of HttpOptions; the
// four-argument constructor would set the connect limit as well.
Client newClient(const FakeService& svc, long timeoutMs = kRequestTimeoutMs) {
  HttpOptions options;
  options.totalTimeoutMs = timeoutMs;
  return Client("tok", "comp-1", "user-1", svc.LoopbackEndpoints(), options);
}

// The Origin endpoint of the fake service carries a path, so that a header built from another
// endpoint would not match by chance.
void expectFixedHeaders(const sandbox::RecordedRequest& r, const FakeService& svc) {
  EXPECT_EQ(r.Header("Authorization"), "Bearer tok") << r.path;
  EXPECT_EQ(r.Header("Accept"), "application/json") << r.path;
  EXPECT_EQ(r.Header("Origin"), svc.Origin() + "/app-origin") << r.path;
  EXPECT_EQ(r.Header("Referer"), svc.Origin() + "/app-origin/") << r.path;
  EXPECT_EQ(r.Header("User-Agent"), kUserAgent) << r.path;
  EXPECT_FALSE(r.HasHeader("Cookie")) << r.path;
}

// A leading "/" makes Get put the REST base in front; the absolute URL goes out as given, and its
// "%20" must not be escaped a second time.
TEST(Client, GetSendsFixedHeadersToRestPathsAndURLsAlike) {
  FakeService svc;
  Client client = newClient(svc);
  EXPECT_EQ(client.CompanyID(), "comp-1");
  EXPECT_EQ(client.UserID(), "user-1");

  auto rest = client.Get("/rest/v1/user");
  ASSERT_TRUE(rest) << rest.error().Message();
  EXPECT_EQ(rest->text, "{\"path\":\"/rest/v1/user\"}");
  auto r = svc.LastRequest();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/rest/v1/user");
  EXPECT_FALSE(r.HasHeader("Content-Type"));
  expectFixedHeaders(r, svc);

  auto absolute = client.Get(svc.Origin() + "/other/x?y=1&z=%20");
  ASSERT_TRUE(absolute) << absolute.error().Message();
  r = svc.LastRequest();
  EXPECT_EQ(r.path, "/other/x");
  EXPECT_EQ(r.query, "y=1&z=%20");
  expectFixedHeaders(r, svc);
}

// Without a leading "/" the text is taken as a URL, so "rest/v1/user" fails for its empty scheme
// instead of being joined to the REST base. The plain-http case is refused before anything is
// sent, because the request carries Authorization and the host is not loopback.
TEST(Client, RequestsThatGetNoReply) {
  FakeService svc;
  Client client = newClient(svc);
  struct Case {
    std::string path, want;
    // clang-format off
  } cases[] = {
      {"", "request failed: GET : unsupported protocol scheme \"\""},
      {"rest/v1/user", "request failed: GET rest/v1/user: unsupported protocol scheme \"\""},
      {"ftp://x", "request failed: GET ftp://x: unsupported protocol scheme \"ftp\""},
      {"http://192.0.2.10/rest/v1/user",
       "request failed: GET http://192.0.2.10/rest/v1/user: refusing to send the session token "
       "over plain http — use https"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = client.Get(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().Message(), c.want) << c.path;
  }
  EXPECT_TRUE(svc.Requests().empty());

  // A URL that cannot be parsed: the parser's own words, not wrapped.
  auto bad = client.GetURL("http://[::1/x");
  ASSERT_FALSE(bad);
  // Only the start is compared, since the rest is the URL parser's wording.
  EXPECT_TRUE(bad.error().Message().starts_with("parse \"http://[::1/x\": "))
      << bad.error().Message();
}

// Statuses 200 to 299 pass whatever the body holds, HTML and empty text included. A 302 without a
// Location is not followed, so it ends as an error like a 404.
TEST(Client, StatusRuleReturnsTwoHundredsUnchangedAndPreviewsTheRest) {
  std::string thousand(1000, '\0');
  for (size_t i = 0; i < thousand.size(); ++i) thousand[i] = static_cast<char>('a' + i % 26);
  std::string accents;  // 300 two-byte characters: byte 400 ends a character's first half
  for (int i = 0; i < 300; ++i) accents += "\xc3\xa9";
  // The single byte in front shifts the pairs: 400 bytes are then "x", 199 whole characters and
  // one lone first byte. This shows that the preview is cut by bytes, not by characters.
  accents = "x" + accents;

  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string want;  // the body for ok, else the error message
    // clang-format off
  } cases[] = {
      {200, "{\"a\": [1, 2]}", true, "{\"a\": [1, 2]}"},
      {204, "", true, ""},
      {201, "<html><body>hi</body></html>", true, "<html><body>hi</body></html>"},
      {200, "", true, ""},
      {404, thousand, false, "HTTP 404: " + thousand.substr(0, 400)},
      {404, thousand.substr(0, 400), false, "HTTP 404: " + thousand.substr(0, 400)},
      {404, "", false, "HTTP 404: "},
      {500, accents, false, "HTTP 500: " + accents.substr(0, 400)},
      {302, "no location", false, "HTTP 302: no location"},
  };
  // clang-format on
  FakeService svc;
  Client client = newClient(svc);
  for (const Case& c : cases) {
    ScriptedReply reply;
    reply.status = c.status;
    reply.body = c.body;
    reply.contentType = c.status == 201 ? "text/html" : "application/json";
    svc.SetReply("/s", reply);
    auto r = client.Get("/s");
    if (c.ok) {
      ASSERT_TRUE(r) << c.status << ": " << r.error().Message();
      EXPECT_EQ(r->text, c.want) << c.status << " " << c.body.substr(0, 20);
    } else {
      ASSERT_FALSE(r) << c.status << " " << c.body.substr(0, 20);
      EXPECT_EQ(r.error().Message(), c.want) << c.status << " " << c.body.substr(0, 20);
    }
  }
}

// An empty body is still a body and gets the JSON Content-Type; nullopt gets none. Both send
// Content-Length 0, so that header cannot tell them apart.
TEST(Client, PostSendsContentTypeOnlyWithABody) {
  struct Case {
    std::optional<std::string> body;
  } cases[] = {{std::nullopt}, {""}, {"{\"filters\":[]}"}};
  FakeService svc;
  Client client = newClient(svc);
  for (const Case& c : cases) {
    std::string label = c.body ? "body '" + *c.body + "'" : "no body";
    auto r = client.Post(svc.Origin() + "/rest/v1/search", c.body);
    ASSERT_TRUE(r) << label << ": " << r.error().Message();
    auto req = svc.LastRequest();
    EXPECT_EQ(req.method, "POST") << label;
    EXPECT_EQ(req.body, c.body.value_or("")) << label;
    EXPECT_EQ(req.Header("Content-Length"), std::to_string(c.body.value_or("").size())) << label;
    EXPECT_EQ(req.Header("Content-Type"), c.body ? "application/json" : "") << label;
    // Header gives "" for a missing header, so its presence is checked separately.
    EXPECT_EQ(req.HasHeader("Content-Type"), c.body.has_value()) << label;
    // libcurl may add "Expect: 100-continue" to a POST by itself; setUpHop switches that off.
    EXPECT_FALSE(req.HasHeader("Expect")) << label;
    expectFixedHeaders(req, svc);
  }
}

// The stage of a failure decides the prefix: once the headers are in, running out of time is "read
// response", while a failed connection is "request failed".
TEST(Client, BrokenBodyIsReadResponseAndNoServerIsRequestFailed) {
  FakeService svc;
  ScriptedReply stall;
  stall.body = std::string(500, 'x');
  stall.stallAfterBytes = 10;
  stall.stallMs = 5000;
  svc.SetReply("/stall", stall);
  // The 300 ms limit runs out during the 5000 ms stall, after 10 of the 500 body bytes.
  Client client = newClient(svc, 300);

  auto r = client.Get("/stall");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("read response: ")) << r.error().Message();

  int port;
  {
    // Lives only in this block, to obtain a port on which no server listens afterwards.
    FakeService gone;
    port = gone.Port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/rest/v1/user";
  auto none = client.GetURL(url);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Message().starts_with("request failed: GET " + url + ": "))
      << none.error().Message();
}

}  // namespace
}  // namespace kivo::client
