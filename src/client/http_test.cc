/*
 * Runs HttpClient against in-process FakeService servers and checks both sides of each exchange:
 * the reply or failure the client returns, and the requests the server recorded. A test scripts
 * replies and redirects by path first, then sends a request, and asserts success or failure before
 * it reads the result. Failures are told apart by stage (bad URL, no response, body cut short) and
 * by a message that names the method and URL. The last two tests need no server, as they call the
 * proxy helper functions directly.
 */
#include "client/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/servers/fake_service.h"

namespace kivo::client {
namespace {

using sandbox::ScriptedReply;
using testing::FakeService;

// The method stays at the default of HttpRequest, which the expected messages show to be GET. Both
// headers matter to the redirect tests: Authorization may be dropped on the way, Accept must not
// be.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = {{"Authorization", "Bearer tok"}, {"Accept", "application/json"}};
  return r;
}

HttpRequest post(std::string url, std::string body) {
  HttpRequest r = get(std::move(url));
  r.method = "POST";
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

// The port of a server that has just stopped: nothing listens there.
int closedPort() {
  // The port is read while the server still runs; the server is destroyed on return, so the caller
  // gets the number of a port that was just given up.
  FakeService gone;
  return gone.Port();
}

// "/slow-headers" sends its headers after `headersMs`; "/slow-body" sends
// its headers after `bodyHeadersMs`, then 100 bytes, then nothing for
// `stallMs`.
void serveSlowReplies(FakeService& svc, int headersMs, int bodyHeadersMs, int stallMs) {
  ScriptedReply slowHeaders;
  slowHeaders.headerDelayMs = headersMs;
  slowHeaders.body = "{}";
  svc.SetReply("/slow-headers", slowHeaders);
  ScriptedReply slowBody;
  slowBody.headerDelayMs = bodyHeadersMs;
  slowBody.body = std::string(1000, 'b');
  // 900 of the 1000 bytes are still owed when the stall begins, so a client cannot take the body
  // for complete.
  slowBody.stallAfterBytes = 100;
  slowBody.stallMs = stallMs;
  svc.SetReply("/slow-body", slowBody);
}

TEST(HttpClient, UnsupportedSchemesFailBeforeAnythingIsSent) {
  struct Case {
    std::string url, want;
    // clang-format off
  } cases[] = {
      {"", "GET : unsupported protocol scheme \"\""},
      {"foo", "GET foo: unsupported protocol scheme \"\""},
      {"/rest/v1/user", "GET /rest/v1/user: unsupported protocol scheme \"\""},
      {"ftp://x", "GET ftp://x: unsupported protocol scheme \"ftp\""},
      {"FILE:///etc/passwd", "GET FILE:///etc/passwd: unsupported protocol scheme \"file\""},
      {"localhost:80/x", "GET localhost:80/x: unsupported protocol scheme \"localhost\""},
  };
  // clang-format on
  HttpClient http;
  for (const Case& c : cases) {
    auto r = http.Do(get(c.url));
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().stage, HttpFailure::kNoResponse) << c.url;
    EXPECT_EQ(r.error().cause.Message(), c.want) << c.url;
  }
}

TEST(HttpClient, UnparsableURLIsBadURL) {
  HttpClient http;
  // The first URL never closes its bracketed IPv6 address, the second has a space in its host.
  // Only the start of the message is compared, which leaves the parser's reason open.
  for (std::string url : {"http://[::1/x", "http://a b/"}) {
    auto r = http.Do(get(url));
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().stage, HttpFailure::kBadURL) << url;
    EXPECT_TRUE(r.error().cause.Message().starts_with("parse \"" + url + "\": "))
        << r.error().cause.Message();
  }
}

TEST(HttpClient, NoServerIsNoResponseNamingMethodAndURL) {
  std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x";
  HttpClient http;
  auto r = http.Do(get(url));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().stage, HttpFailure::kNoResponse);
  EXPECT_TRUE(r.error().cause.Message().starts_with("GET " + url + ": "))
      << r.error().cause.Message();
}

TEST(HttpClient, AuthorizationStaysWithinTheFirstHostAndIsNotSentAgainOnceDropped) {
  FakeService svc;
  // localhost -> sub.localhost (subdomain: kept) -> 127.0.0.1 (elsewhere:
  // dropped) -> localhost (back home: still dropped).
  svc.SetRedirect("/a", 302, svc.OriginAs("sub.localhost") + "/b");
  svc.SetRedirect("/b", 301, svc.Origin() + "/c");
  svc.SetRedirect("/c", 307, svc.OriginAs("localhost") + "/d");
  HttpClient http;
  auto r = http.Do(get(svc.OriginAs("localhost") + "/a"));
  ASSERT_TRUE(r) << r.error().cause.Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.View(), "{\"path\":\"/d\"}");

  auto reqs = svc.Requests();
  // This has to be an ASSERT: the loop below indexes wantAuth, which has one entry for each of the
  // four hops.
  ASSERT_EQ(reqs.size(), 4u);
  const bool wantAuth[] = {true, true, false, false};
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].HasHeader("Authorization"), wantAuth[i]) << reqs[i].path;
    // Accept must survive every hop, which shows that a change of host removes the credential and
    // not the whole header list.
    EXPECT_EQ(reqs[i].Header("Accept"), "application/json") << reqs[i].path;
    EXPECT_EQ(reqs[i].method, "GET") << reqs[i].path;
  }
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok");
}

TEST(HttpClient, RedirectedPostBecomesGetOn301To303AndRepeatsOn307And308) {
  struct Case {
    int status;
    bool staysPost;
  } cases[] = {{301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
  for (const Case& c : cases) {
    // A new server for each status keeps the record to two requests, so reqs[1] is always the
    // redirected one.
    FakeService svc;
    svc.SetRedirect("/start", c.status, "/end?x=1");  // relative Location
    HttpClient http;
    auto r = http.Do(post(svc.Origin() + "/start", "{\"a\":1}"));
    ASSERT_TRUE(r) << c.status << ": " << r.error().cause.Message();
    EXPECT_EQ(r->status, 200) << c.status;
    auto reqs = svc.Requests();
    ASSERT_EQ(reqs.size(), 2u) << c.status;
    const auto& end = reqs[1];
    EXPECT_EQ(end.path, "/end") << c.status;
    EXPECT_EQ(end.query, "x=1") << c.status;
    EXPECT_EQ(end.method, c.staysPost ? "POST" : "GET") << c.status;
    EXPECT_EQ(end.body, c.staysPost ? "{\"a\":1}" : "") << c.status;
    // Content-Type describes the body, so it goes when the body goes; Authorization stays, because
    // the host is the same.
    EXPECT_EQ(end.HasHeader("Content-Type"), c.staysPost) << c.status;
    EXPECT_EQ(end.Header("Authorization"), "Bearer tok") << c.status;
  }
}

TEST(HttpClient, TenRedirectsAreFollowedAndTheEleventhFails) {
  for (int hops : {10, 11}) {
    FakeService svc;
    for (int i = 0; i < hops; ++i) {
      // Builds the chain /hop0 to /hop<hops>, whose last path has no redirect and gets the default
      // reply that echoes its path. With 10 hops the client makes 11 requests and ends at /hop10.
      svc.SetRedirect("/hop" + std::to_string(i), 302, "/hop" + std::to_string(i + 1));
    }
    HttpClient http;
    auto r = http.Do(get(svc.Origin() + "/hop0"));
    if (hops == 10) {
      ASSERT_TRUE(r) << r.error().cause.Message();
      EXPECT_EQ(r->body.View(), "{\"path\":\"/hop10\"}");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, HttpFailure::kNoResponse);
    // With 11 hops, /hop10 answers with the eleventh redirect. The message names its target,
    // /hop11, though the server only ever saw /hop0 to /hop10, which makes the 11 requests counted
    // below.
    EXPECT_EQ(r.error().cause.Message(),
              "GET " + svc.Origin() + "/hop11: stopped after 10 redirects");
    EXPECT_EQ(svc.Requests().size(), 11u);
  }
}

TEST(HttpClient, RedirectsThatCannotBeFollowed) {
  FakeService svc;
  ScriptedReply noLocation;
  noLocation.status = 302;
  noLocation.body = "moved, but where?";
  noLocation.contentType = "text/plain";
  svc.SetReply("/nowhere", noLocation);
  // A scheme this libcurl knows and one it does not are refused alike.
  for (std::string scheme : {"ftp", "foo"}) {
    svc.SetRedirect("/" + scheme, 302, scheme + "://127.0.0.1/file");
  }

  HttpClient http;
  auto r = http.Do(get(svc.Origin() + "/nowhere"));
  // A 302 without a Location is an ordinary reply: status and body reach the caller, and no error
  // is raised.
  ASSERT_TRUE(r) << r.error().cause.Message();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->body.View(), "moved, but where?");

  for (std::string scheme : {"ftp", "foo"}) {
    auto other = http.Do(get(svc.Origin() + "/" + scheme));
    ASSERT_FALSE(other) << scheme;
    // The stage is kNoResponse even though the server did answer with a redirect, and the message
    // names the refused target instead of the URL first asked for.
    EXPECT_EQ(other.error().stage, HttpFailure::kNoResponse) << scheme;
    EXPECT_EQ(
        other.error().cause.Message(),
        "GET " + scheme + "://127.0.0.1/file: unsupported protocol scheme \"" + scheme + "\"");
  }
}

TEST(HttpClient, GzipRepliesAreDecodedWhenAsked) {
  // gzip of {"a":"xxx...x"} with 5000 x: 50 bytes on the wire.
  static const char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc1\x41\x0d\x00\x30\x08\x04\x30\x2f\x27"
      "\x03\x37\x73\x41\x42\xf0\x3e\x15\xfc\xda\x4e\x5e\x2a\x0d\x00\x00\x00\x00\x9c\xcb\x7e"
      "\x91\xeb\x72\x81\x90\x13\x00\x00";
  FakeService svc;
  ScriptedReply reply;
  // The data contains zero bytes, so its length is passed explicitly; the -1 leaves out the
  // terminator of the literal.
  reply.body = std::string(kGzip, sizeof kGzip - 1);
  reply.headers = {{"Content-Encoding", "gzip"}};
  svc.SetReply("/z", reply);

  HttpClient http;
  auto r = http.Do(get(svc.Origin() + "/z"));
  ASSERT_TRUE(r) << r.error().cause.Message();
  EXPECT_EQ(svc.LastRequest().Header("Accept-Encoding"), "gzip");
  // Compared inside EXPECT_TRUE so that a failure prints the size and not thousands of characters.
  EXPECT_TRUE(r->body.View() == "{\"a\":\"" + std::string(5000, 'x') + "\"}")
      << r->body.Size() << " bytes";

  HttpOptions plain;
  plain.acceptGzip = false;
  HttpClient raw(plain);
  // No reply is scripted for /y; the default one will do, since only the request's headers are
  // examined.
  auto p = raw.Do(get(svc.Origin() + "/y"));
  ASSERT_TRUE(p) << p.error().cause.Message();
  EXPECT_FALSE(svc.LastRequest().HasHeader("Accept-Encoding"));
}

TEST(HttpClient, LargeBodiesArriveWhole) {
  // One with its length announced (sized once), one gzip-free but chunked
  // through redirects' reuse of the handle: both must come back byte-exact.
  std::string big(3 << 20, '\0');
  // The pattern repeats every 23 bytes, which shares no factor with power-of-two buffer sizes. A
  // lost or doubled block therefore shifts the letters: 16384 bytes would move them by 8.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  FakeService svc;
  ScriptedReply reply;
  reply.body = big;
  reply.contentType = "application/octet-stream";
  svc.SetReply("/big", reply);
  svc.SetRedirect("/via", 302, "/big");
  HttpClient http;
  for (std::string path : {"/big", "/via"}) {
    auto r = http.Do(get(svc.Origin() + path));
    ASSERT_TRUE(r) << path << ": " << r.error().cause.Message();
    EXPECT_EQ(r->body.Size(), big.size()) << path;
    EXPECT_TRUE(r->body.View() == big) << path;
  }
}

TEST(HttpClient, TimeLimitBeforeHeadersIsNoResponseAndDuringBodyIsReadBody) {
  FakeService svc;
  // Headers of the slow body late, but inside the limit.
  serveSlowReplies(svc, 5000, 50, 5000);

  HttpOptions options;
  // 300 ms falls between the 50 ms headers of /slow-body and the 5000 ms delays. The first request
  // uses up its limit waiting for headers, and the second still gets as far as its body, so the
  // limit counts per exchange.
  options.totalTimeoutMs = 300;
  HttpClient http(options);

  auto h = http.Do(get(svc.Origin() + "/slow-headers"));
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().stage, HttpFailure::kNoResponse);
  EXPECT_TRUE(h.error().cause.Message().starts_with("GET " + svc.Origin() + "/slow-headers: "))
      << h.error().cause.Message();

  auto b = http.Do(get(svc.Origin() + "/slow-body"));
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().stage, HttpFailure::kReadBody) << b.error().cause.Message();
  EXPECT_NE(b.error().cause.Message().find("timed out"), std::string::npos)
      << b.error().cause.Message();
}

// A stop request does not wait for the next byte: it ends an exchange
// that is stalled before its headers or in its body within about a second.
TEST(HttpClient, StopRequestEndsAStalledExchange) {
  FakeService svc;
  serveSlowReplies(svc, 20000, 0, 20000);

  struct Case {
    const char* path;
    HttpFailure::Stage stage;
  } cases[] = {{"/slow-headers", HttpFailure::kNoResponse}, {"/slow-body", HttpFailure::kReadBody}};
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    HttpOptions options;
    // Turns true 200 ms after this pass began. The lambda refers to the local start, so each pass
    // builds its own client.
    options.stopRequested = [&] {
      return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200);
    };
    HttpClient http(options);
    auto got = http.DoStreaming(get(svc.Origin() + c.path), [](std::string_view) { return true; });
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().stage, c.stage) << c.path << ": " << got.error().cause.Message();
    // The replies stall for 20 seconds, so ending within 5 can only be the work of the stop
    // request; the margin allows for slow machines.
    EXPECT_LT(took, std::chrono::seconds(5)) << c.path;
  }
}

TEST(HttpClient, StreamingHandsOverPiecesAndMayStopEarly) {
  std::string body(1 << 20, 'q');
  FakeService svc;
  ScriptedReply reply;
  reply.status = 201;
  reply.body = body;
  svc.SetReply("/file", reply);
  HttpClient http;

  std::string got;
  auto r = http.DoStreaming(get(svc.Origin() + "/file"), [&](std::string_view piece) {
    got.append(piece);
    return true;
  });
  ASSERT_TRUE(r) << r.error().cause.Message();
  // The streaming result holds just the status; the body is delivered through the callback alone.
  EXPECT_EQ(*r, 201);
  EXPECT_EQ(got.size(), body.size());

  int pieces = 0;
  auto stopped = http.DoStreaming(get(svc.Origin() + "/file"), [&](std::string_view) {
    ++pieces;
    return false;
  });
  // Returning false from the callback ends the transfer but is no failure: the caller still gets
  // the status, and the callback is not called again.
  ASSERT_TRUE(stopped) << stopped.error().cause.Message();
  EXPECT_EQ(*stopped, 201);
  EXPECT_EQ(pieces, 1);
}

// An empty Location must not be resolved against the current URL, which would request /gone again;
// the single recorded request shows that the 302 was returned as it came.
TEST(HttpClient, AnEmptyLocationIsNoLocation) {
  FakeService svc;
  ScriptedReply gone;
  gone.status = 302;
  gone.body = "gone";
  gone.headers = {{"Location", ""}};
  svc.SetReply("/gone", gone);
  HttpClient http;
  auto r = http.Do(get(svc.Origin() + "/gone"));
  ASSERT_TRUE(r) << r.error().cause.Message();
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->body.View(), "gone");
  EXPECT_EQ(svc.Requests().size(), 1u);
}

// The upper-case value is returned only if it is not empty, no lower-case one is set and the
// program does not run under CGI. CGI passes request headers as HTTP_ variables, so there
// HTTP_PROXY may be a caller's Proxy header. When lower case wins the result is nullopt, not the
// lower-case value.
TEST(HttpClient, WhenUpperCaseHTTPProxyIsTaken) {
  const std::string proxy = "http://proxy.example:3128";
  struct Case {
    const char* name;
    std::optional<std::string> lower, upper;
    bool underCGI;
    std::optional<std::string> taken;
    // clang-format off
  } cases[] = {
      {"upper only", std::nullopt, proxy, false, proxy},
      {"as a CGI program", std::nullopt, proxy, true, std::nullopt},
      {"lower case wins", "http://other:1", proxy, false, std::nullopt},
      {"empty", std::nullopt, "", false, std::nullopt},
      {"none", std::nullopt, std::nullopt, false, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCaseHTTPProxy(c.lower, c.upper, c.underCGI), c.taken) << c.name;
  }
}

// The user's entries follow the loopback ones with outer spaces trimmed. A lone "*" is passed on
// unchanged, because libcurl reads it as "every host" only when it is the whole list.
TEST(HttpClient, NoProxyListStartsWithLoopback) {
  EXPECT_EQ(NoProxyList(std::nullopt), "localhost,127.0.0.0/8,::1");
  EXPECT_EQ(NoProxyList(""), "localhost,127.0.0.0/8,::1");
  EXPECT_EQ(NoProxyList(" corp.example,.internal "),
            "localhost,127.0.0.0/8,::1,corp.example,.internal");
  EXPECT_EQ(NoProxyList("*"), "*");
}

}  // namespace
}  // namespace kivo::client
