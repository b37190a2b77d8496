// The HTTP client against raw-socket servers on loopback (POSIX only):
// replies and addresses that the fake service cannot produce.
#include "client/http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "client/validating_watcher.h"
#include "testing/files/scoped_env.h"
#include "testing/servers/fake_service.h"
#include "testing/servers/raw_server.h"

namespace kivo::client {
namespace {

using kivo::testing::RawConnection;
using kivo::testing::RawServer;

// Authorization must stay the first header: the proxy test drops the token by erasing
// headers.begin(). With the token on board, a plain http URL gets out only when its host is
// loopback, as the raw servers here are.
HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = {{"Authorization", "Bearer tok"}, {"Accept", "application/json"}};
  return r;
}

// The port of a server that has just stopped: nothing listens there.
int closedPort() {
  kivo::testing::FakeService gone;
  return gone.Port();
}

// A valid JSON text of exactly `size` bytes: a string of x.
std::string jsonOfSize(size_t size) { return "\"" + std::string(size - 2, 'x') + "\""; }

TEST(ReplyReader, TheFoldedLineReplyArrivesWholeOverTheWire) {
  // jsonOfSize spends two bytes on the quotes, so this is 5000001 x's between them; a size below 2
  // would wrap around in its subtraction.
  std::string body = jsonOfSize(5000003);
  RawServer server([&](RawConnection& conn) {
    // The line holding a single space continues the Content-Length above it, and a second
    // Content-Length with another number follows. The body sent matches the second, so a client
    // that settled on 300000 would cut it short or tell the watcher a wrong size.
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n \r\nContent-Length: 5000003\r\n\r\n");
    conn.Send(body);
  });
  HttpClient http;
  ValidatingWatcher watcher;
  HttpRequest request;
  request.url = server.Origin() + "/x";
  auto r = http.Do(request, &watcher);
  ASSERT_TRUE(r) << r.error().cause.Message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body.Size(), body.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 5 MB.
  EXPECT_TRUE(r->body.View() == body);
  // The verdict is asked for with the length that really arrived, since a body may outgrow the
  // announced one. Comparing with a filled optional makes an empty verdict fail too.
  EXPECT_EQ(watcher.Verdict(r->body.Size()), std::optional<bool>(true));
}

TEST(HttpClient, PathsGoOutExactlyAsBuilt) {
  RawServer server([](RawConnection& conn) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  });
  // Dot segments must survive untouched, while bytes not allowed in a request line are
  // percent-encoded one by one: the two UTF-8 bytes c3 a9 become %C3%A9.
  struct Case {
    std::string path, sent;
  } cases[] = {
      {"/rest/v1/expenses/..", "/rest/v1/expenses/.."},
      {"/rest/v1/expenses/.", "/rest/v1/expenses/."},
      {"/rest/v1/expenses/../../admin", "/rest/v1/expenses/../../admin"},
      {"/fn/x/../y?batch=1", "/fn/x/../y?batch=1"},
      {"/x y", "/x%20y"},
      {"/caf\xc3\xa9", "/caf%C3%A9"},
  };
  HttpClient http;
  for (const Case& c : cases) {
    auto r = http.Do(get(server.Origin() + c.path));
    ASSERT_TRUE(r) << c.path << ": " << r.error().cause.Message();
    std::string head = server.Requests().back();
    // Matching through " HTTP/1.1" pins the whole target, so an extra or missing tail is noticed
    // as well.
    EXPECT_TRUE(head.starts_with("GET " + c.sent + " HTTP/1.1\r\n")) << head;
  }
}

using kivo::testing::ScopedEnv;

TEST(HttpClient, LoopbackNeverGoesThroughAProxy) {
  // A proxy that is not there: any request sent through it fails.
  std::string deadProxy = "http://127.0.0.1:" + std::to_string(closedPort());
  ScopedEnv http("http_proxy", deadProxy);
  ScopedEnv https("https_proxy", deadProxy);
  ScopedEnv all("ALL_PROXY", deadProxy);
  // Names an unrelated host, so the loopback exemption has to come from the client's own list,
  // which puts its entries before this one.
  ScopedEnv none("NO_PROXY", "example.invalid");
  auto reply = [](RawConnection& conn) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  };
  RawServer first(reply);
  RawServer second(reply, "127.0.0.2");
  std::string port = std::to_string(first.Port());
  for (std::string url :
       {first.Origin() + "/a", "http://localhost:" + port + "/b", second.Origin() + "/c"}) {
    HttpClient client;
    auto r = client.Do(get(url));
    ASSERT_TRUE(r) << url << ": " << r.error().cause.Message();
    EXPECT_EQ(r->body.View(), "{}") << url;
  }
  EXPECT_EQ(first.Requests().size(), 2u);
  EXPECT_EQ(second.Requests().size(), 1u);
}

TEST(HttpClient, UpperCaseHTTPProxyCarriesPlainHTTPUnlessUnderCGI) {
  // The proxy answers every request itself; a request that goes direct
  // to the name below cannot be answered at all.
  RawServer proxy([](RawConnection& conn) {
    conn.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  });
  ScopedEnv upper("HTTP_PROXY", proxy.Origin());
  std::list<ScopedEnv> unset;  // ScopedEnv stays where it was made
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY", "REQUEST_METHOD"}) {
    // Any of these left over from the caller's environment could change the outcome: http_proxy
    // wins over HTTP_PROXY, NO_PROXY may exempt the host, and REQUEST_METHOD turns every case into
    // a CGI one.
    unset.emplace_back(name, std::nullopt);
  }
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> requestMethod;
    bool withToken;  // the request carries Authorization
    bool proxied;
    // clang-format off
  } cases[] = {
      {"plain http", "http://kivo-proxy-test.invalid/x", std::nullopt, false, true},
      {"as a CGI program", "http://kivo-proxy-test.invalid/y", "GET", false, false},
      {"https is not for this proxy", "https://kivo-proxy-test.invalid/z", std::nullopt, false, false},
      {"the token is not sent in clear", "http://kivo-proxy-test.invalid/t", std::nullopt, true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScopedEnv cgi("REQUEST_METHOD", c.requestMethod);
    HttpOptions options;
    // Bounds the cases that go direct, where looking up a .invalid name might otherwise take long.
    options.totalTimeoutMs = 5000;
    HttpClient client(options);
    size_t before = proxy.Requests().size();
    HttpRequest request = get(c.url);
    // Without this the plain http cases would be refused before reaching the proxy.
    if (!c.withToken) request.headers.erase(request.headers.begin());
    auto r = client.Do(request);
    EXPECT_EQ(r.has_value(), c.proxied) << c.name;
    // Fatal on a mismatch, because back() below must be this case's request and not an earlier
    // one.
    ASSERT_EQ(proxy.Requests().size(), before + (c.proxied ? 1 : 0)) << c.name;
    if (c.proxied) {
      // A proxy is sent the absolute URL as the request target, not just the path.
      EXPECT_TRUE(proxy.Requests().back().starts_with("GET " + c.url + " ")) << c.name;
      EXPECT_EQ(r->body.View(), "{}") << c.name;
    }
    if (c.withToken) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().cause.Message(), "GET " + c.url + ": " + kPlainHttpRefusal) << c.name;
    }
  }
}

TEST(HttpClient, HeaderBlocksAreBounded) {
  // libcurl refuses a single line or a whole block long before our own
  // limit; either way it reads as the headers being too large.
  RawServer server([](RawConnection& conn) {
    if (conn.Target() == "/line") {
      if (!conn.Send("HTTP/1.1 200 OK\r\nX-Big: ")) return;
      std::string chunk(1 << 16, 'a');
      // Up to 1600 pieces of 64 KiB, 100 MiB in one unfinished line; the loop ends early once Send
      // fails because the client has hung up.
      for (int i = 0; i < 1600 && conn.Send(chunk); ++i) {
      }
    } else {
      std::string many = "HTTP/1.1 200 OK\r\n";
      // 100000 lines of 8 bytes make 800000 bytes, still below the client's own 1 MiB limit, so
      // here it is libcurl that refuses the block.
      for (int i = 0; i < 100000; ++i) many += "X-H: v\r\n";
      conn.Send(many + "Content-Length: 2\r\n\r\n{}");
    }
  });
  HttpClient http;
  for (std::string path : {"/line", "/many"}) {
    auto r = http.Do(get(server.Origin() + path));
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().stage, HttpFailure::kReadBody) << path;
    EXPECT_EQ(r.error().cause.Message(), "headers too large") << path;
  }
}

}  // namespace
}  // namespace kivo::client
