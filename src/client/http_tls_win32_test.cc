// HTTPS on Windows: the server certificate is checked before any request
// byte goes out. The servers are started by scripts/test-windows.sh on the
// machine's loopback and named here through the environment:
//   KIVO_TEST_TLS_DIR             their folder: ca.der (the CA that signed
//                                 the certificate of the first server) and
//                                 requests.log (every request they received)
//   KIVO_TEST_TLS_PORT            a certificate for localhost from that CA,
//                                 sent without the CA
//   KIVO_TEST_TLS_SELF_SIGNED_PORT  a self-signed certificate for localhost
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/http.h"
#include "platform/files.h"
#include "testing/temp_dir.h"
#include "testing/trusted_root.h"

namespace kivo::client {
namespace {

struct TlsServers {
  std::string dir;
  std::string port;
  std::string selfSignedPort;

  std::string Requests() const { return kivo::testing::ReadAll(dir + "/requests.log"); }
};

std::optional<TlsServers> tlsServers() {
  auto dir = platform::GetEnv("KIVO_TEST_TLS_DIR");
  auto port = platform::GetEnv("KIVO_TEST_TLS_PORT");
  auto selfSigned = platform::GetEnv("KIVO_TEST_TLS_SELF_SIGNED_PORT");
  if (!dir || !port || !selfSigned) return std::nullopt;
  return TlsServers{*dir, *port, *selfSigned};
}

#define REQUIRE_TLS_SERVERS(servers)                                                     \
  std::optional<TlsServers> servers = tlsServers();                                     \
  if (!servers) {                                                                        \
    GTEST_SKIP() << "no HTTPS test servers: run through scripts/test-windows.sh";        \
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
      {"https://localhost:" + servers->selfSignedPort + "/self-signed",
       "SSL certificate problem: self-signed certificate"},
      {"https://localhost:" + servers->port + "/unknown-ca",
       "SSL certificate problem: unable to get local issuer certificate"},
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
  const std::string good = "https://localhost:" + servers->port;
  const std::string wrongName = "https://127.0.0.1:" + servers->port;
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
