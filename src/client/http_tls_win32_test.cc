// HTTPS on Windows: the server certificate is checked before any request
// byte goes out. The servers are started by scripts/test-windows.sh on the
// machine's loopback; KIVO_TEST_TLS_DIR names their folder, which holds
//   ports         one line "<name> <port>" per server
//   ca.der        the CA behind the certificates of "signed", "chain" and
//                 "expired" (all for localhost; "chain" sends the CA too)
//   requests.log  every request the servers received, one line each:
//                 "GET <target> <Authorization>"
// "self-signed" has a self-signed certificate for localhost.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "client/http.h"
#include "platform/env_vars.h"
#include "testing/files/temp_dir.h"
#include "testing/servers/trusted_root.h"

namespace kivo::client {
namespace {

struct TlsServers {
  std::string dir;
  std::map<std::string, std::string> ports;  // by name

  // "https://<host>:<port of server `name`>".
  std::string Origin(const std::string& name, const std::string& host = "localhost") const {
    auto it = ports.find(name);
    return "https://" + host + ":" + (it != ports.end() ? it->second : "0");
  }
  std::string Requests() const { return kivo::testing::ReadAll(dir + "/requests.log"); }
};

std::optional<TlsServers> tlsServers() {
  auto dir = platform::GetEnv("KIVO_TEST_TLS_DIR");
  if (!dir) return std::nullopt;
  TlsServers servers{*dir, {}};
  std::istringstream lines(kivo::testing::ReadAll(*dir + "/ports"));
  std::string name, port;
  while (lines >> name >> port) servers.ports[name] = port;
  return servers;
}

#define REQUIRE_TLS_SERVERS(servers)                                              \
  std::optional<TlsServers> servers = tlsServers();                               \
  if (!servers) {                                                                 \
    GTEST_SKIP() << "no HTTPS test servers: run through scripts/test-windows.sh"; \
  }

HttpRequest get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = {{"Authorization", "Bearer tok"}, {"Accept", "application/json"}};
  return r;
}

struct Refusal {
  std::string url;
  std::string cause;  // after "GET <url>: "
};

// Each request fails before the server sees it, with the cause.
void expectRefused(HttpClient& http, const TlsServers& servers, const Refusal& c) {
  std::string before = servers.Requests();
  auto r = http.Do(get(c.url));
  ASSERT_FALSE(r) << c.url << " answered " << r->status;
  EXPECT_EQ(r.error().stage, HttpFailure::kNoResponse) << c.url;
  EXPECT_EQ(r.error().cause.Message(), "GET " + c.url + ": " + c.cause);
  EXPECT_EQ(servers.Requests(), before) << c.url << ": the server saw a request";
}

TEST(HttpsOnWindows, CertificatesNoTrustedRootVouchesForAreRefused) {
  REQUIRE_TLS_SERVERS(servers);
  const Refusal cases[] = {
      {servers->Origin("self-signed") + "/self-signed",
       "SSL certificate problem: self-signed certificate"},
      {servers->Origin("signed") + "/unknown-ca",
       "SSL certificate problem: unable to get local issuer certificate"},
      {servers->Origin("chain") + "/unknown-root",
       "SSL certificate problem: self-signed certificate in certificate chain"},
  };
  for (const Refusal& c : cases) {
    HttpClient http;
    expectRefused(http, *servers, c);
    // Again on the same client: a connection kept from the refused
    // exchange must not carry the next request either.
    expectRefused(http, *servers, c);
  }
  EXPECT_EQ(servers->Requests().find("Bearer tok"), std::string::npos);
}

TEST(HttpsOnWindows, ATrustedRootIsAcceptedForTheNamedHostOnly) {
  REQUIRE_TLS_SERVERS(servers);
  kivo::testing::TrustedRoot root(servers->dir + "/ca.der");
  ASSERT_EQ(root.Failure(), "");
  const std::string good = servers->Origin("signed");
  const std::string wrongName = servers->Origin("signed", "127.0.0.1");
  const std::string mismatch =
      "SSL: no alternative certificate subject name matches target host name '127.0.0.1'";

  HttpClient http;
  for (std::string path : {"/first", "/again-on-the-same-connection"}) {
    auto r = http.Do(get(good + path));
    ASSERT_TRUE(r) << r.error().cause.Message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.View(), "{\"served\":true}");
    EXPECT_NE(servers->Requests().find("GET " + path + " Bearer tok\n"), std::string::npos);
  }
  // The root sent along with the chain changes nothing.
  auto withRoot = http.Do(get(servers->Origin("chain") + "/with-root"));
  ASSERT_TRUE(withRoot) << withRoot.error().cause.Message();
  EXPECT_EQ(withRoot->status, 200);
  expectRefused(http, *servers,
                {servers->Origin("expired") + "/expired",
                 "SSL certificate problem: certificate has expired"});
  // The right certificate under a name it does not carry, asked directly
  // and reached by a redirect from the good host: each hop is checked.
  expectRefused(http, *servers, {wrongName + "/direct", mismatch});
  std::string before = servers->Requests();
  auto r = http.Do(get(good + "/redirect?to=" + wrongName + "/redirected"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().cause.Message(), "GET " + wrongName + "/redirected: " + mismatch);
  std::string seen = servers->Requests().substr(before.size());
  EXPECT_NE(seen.find("GET /redirect?"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("GET /redirected "), std::string::npos) << seen;
}

}  // namespace
}  // namespace kivo::client
