// HTTPS against local servers whose certificates no trusted root vouches
// for (POSIX: the servers are cpp-httplib's, over OpenSSL). The
// certificates are made for each run with the openssl command.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "client/http.h"
#include "platform/tls_check.h"
#include "testing/files/scoped_env.h"
#include "testing/files/temp_dir.h"

namespace kivo::client {
namespace {

using kivo::testing::ScopedEnv;
using kivo::testing::TempDir;

// Runs one openssl command in `dir`, its output out of sight.
void openssl(const TempDir& dir, const std::string& args) {
  std::string command = "cd '" + dir.Path() + "' && openssl " + args + " >>openssl.log 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "openssl " << args << ":\n"
                                             << kivo::testing::ReadAll(dir.File("openssl.log"));
}

// In `dir`: self-signed.pem, a self-signed certificate for localhost;
// signed.pem, one for localhost from a CA of its own; chain.pem, that one
// followed by the CA's; each with its key in <name>.key.
void makeCertificates(const TempDir& dir) {
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 ";
  openssl(dir, "req -x509 " + key +
                   "-subj /CN=localhost -addext subjectAltName=DNS:localhost "
                   "-keyout self-signed.key -out self-signed.pem");
  openssl(dir, "req -x509 " + key + "-subj '/CN=kivo test CA' -keyout ca.key -out ca.pem");
  openssl(dir, "req " + key + "-subj /CN=localhost -keyout signed.key -out signed.csr");
  kivo::testing::WriteAll(dir.File("signed.ext"), "subjectAltName=DNS:localhost\n");
  openssl(dir,
          "x509 -req -in signed.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 2 "
          "-extfile signed.ext -out signed.pem");
  kivo::testing::WriteAll(dir.File("chain.pem"), kivo::testing::ReadAll(dir.File("signed.pem")) +
                                                     kivo::testing::ReadAll(dir.File("ca.pem")));
  kivo::testing::WriteAll(dir.File("chain.key"), kivo::testing::ReadAll(dir.File("signed.key")));
}

// An HTTPS server on 127.0.0.1 that answers every GET and counts them.
class HttpsServer {
 public:
  HttpsServer(const std::string& cert, const std::string& key)
      : server_(cert.c_str(), key.c_str()) {
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content("{}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~HttpsServer() {
    server_.stop();
    thread_.join();
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool Valid() const { return server_.is_valid() && port_ > 0; }
  int Port() const { return port_; }
  int Requests() const { return requests_; }

 private:
  httplib::SSLServer server_;
  int port_ = -1;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(HttpsClient, CertificatesNoTrustedRootVouchesForAreRefusedBeforeTheRequest) {
  TempDir dir;
  makeCertificates(dir);
  struct Case {
    std::string name, cause;
    // clang-format off
  } cases[] = {
      {"self-signed", "SSL certificate problem: self-signed certificate"},
      {"signed", "SSL certificate problem: unable to get local issuer certificate"},
      {"chain", "SSL certificate problem: self-signed certificate in certificate chain"},
  };
  // clang-format on
  for (const Case& c : cases) {
    HttpsServer server(dir.File(c.name + ".pem"), dir.File(c.name + ".key"));
    ASSERT_TRUE(server.Valid()) << c.name;
    std::string url = "https://localhost:" + std::to_string(server.Port()) + "/x";
    HttpRequest request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer tok"}};
    HttpClient http;
    auto r = http.Do(request);
    ASSERT_FALSE(r) << c.name << " answered " << r->status;
    EXPECT_EQ(r.error().stage, HttpFailure::kNoResponse) << c.name;
    EXPECT_EQ(r.error().cause.Message(), "GET " + url + ": " + c.cause);
    EXPECT_EQ(server.Requests(), 0) << c.name;
  }
}

// The roots come from SSL_CERT_FILE and SSL_CERT_DIR when they are set:
// the test CA in either way verifies the server, in a bundle read on demand
// or read whole, beside a directory or not; a bundle OpenSSL refuses fails
// as OpenSSL words it; both naming nothing leaves no roots at all, and then
// the request never leaves (no unverified connection instead).
TEST(HttpsClient, RootsFromTheVariablesAndNoRootsSendsNothing) {
  TempDir dir;
  makeCertificates(dir);
  std::filesystem::create_directory(dir.File("hashed"));
  openssl(dir, "x509 -hash -noout -in ca.pem -out hash.txt");
  std::string hash = kivo::testing::ReadAll(dir.File("hash.txt"));
  hash.erase(hash.find_last_not_of("\r\n") + 1);
  std::filesystem::copy_file(dir.File("ca.pem"), dir.File("hashed/" + hash + ".0"));
  // A stray hash-named file that holds no certificate, beside a bundle of
  // other roots and the CA.
  std::filesystem::create_directory(dir.File("stray"));
  kivo::testing::WriteAll(dir.File("stray/deadbeef.0"), "not a certificate\n");
  kivo::testing::WriteAll(dir.File("roots.pem"),
                          "# some root\n" + kivo::testing::ReadAll(dir.File("self-signed.pem")) +
                              "# the test CA\n" + kivo::testing::ReadAll(dir.File("ca.pem")));
  // The CA in 76-character lines, which OpenSSL reads and the index leaves
  // to it; and a file of no certificate at all.
  openssl(dir, "x509 -in ca.pem -outform der -out ca.der");
  openssl(dir, "base64 -in ca.der -out ca.b64");  // 64-character lines
  std::string b64 = kivo::testing::ReadAll(dir.File("ca.b64"));
  std::erase(b64, '\n');
  std::string wide = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < b64.size(); i += 76) wide += b64.substr(i, 76) + "\n";
  kivo::testing::WriteAll(dir.File("wide.pem"), wide + "-----END CERTIFICATE-----\n");
  kivo::testing::WriteAll(dir.File("junk.pem"), "not a certificate\n");

  struct Case {
    const char* name;
    std::optional<std::string> certFile, certDir;
    std::string cause;  // "" when the request must succeed
    // clang-format off
  } cases[] = {
      {"bundle", dir.File("ca.pem"), std::nullopt, ""},
      {"hashed directory", dir.File("missing.pem"), dir.File("hashed"), ""},
      {"bundle beside a stray hash name", dir.File("roots.pem"), dir.File("stray"), ""},
      {"bundle and hashed directory", dir.File("roots.pem"), dir.File("hashed"), ""},
      {"bundle read whole", dir.File("wide.pem"), dir.File("missing"), ""},
      {"bundle of no certificate", dir.File("junk.pem"), dir.File("missing"),
       "error setting certificate file: " + dir.File("junk.pem")},
      {"nothing", dir.File("missing.pem"), dir.File("missing"), platform::kNoTrustedRoots},
  };
  // clang-format on
  HttpsServer server(dir.File("signed.pem"), dir.File("signed.key"));
  ASSERT_TRUE(server.Valid());
  std::string url = "https://localhost:" + std::to_string(server.Port()) + "/x";
  for (const Case& c : cases) {
    ScopedEnv file("SSL_CERT_FILE", c.certFile);
    ScopedEnv directory("SSL_CERT_DIR", c.certDir);
    int before = server.Requests();
    HttpRequest request;
    request.url = url;
    HttpClient http;
    auto r = http.Do(request);
    if (c.cause.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().cause.Message();
      EXPECT_EQ(r->status, 200) << c.name;
      EXPECT_EQ(server.Requests(), before + 1) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name << " answered " << r->status;
      EXPECT_EQ(r.error().cause.Message(), "GET " + url + ": " + c.cause) << c.name;
      EXPECT_EQ(server.Requests(), before) << c.name;
    }
  }
}

}  // namespace
}  // namespace kivo::client
