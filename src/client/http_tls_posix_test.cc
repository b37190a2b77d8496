// HTTPS against local servers whose certificates no trusted root vouches
// for (POSIX: the servers are cpp-httplib's, over OpenSSL). The
// certificates are made for each run with the openssl command.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/http.h"
#include "platform/tls_check.h"
#include "testing/files/scoped_env.h"
#include "testing/files/temp_dir.h"
#include "testing/servers/loopback_server.h"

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

// The name of a server that is not on loopback; only a proxy reaches it.
constexpr const char* kRemoteHost = "api.kivo.test";

// In `dir`, by the tests' one recipe (testing/servers/make_test_certificates.sh):
// self-signed.pem, a self-signed certificate for localhost; signed.pem, one
// for localhost from a CA of its own (ca.pem); chain.pem, that one followed
// by the CA's; remote.pem, one for kRemoteHost from the same CA; each with
// its key in <name>.key.
void makeCertificates(const TempDir& dir) {
  std::string command = "bash '" KIVO_SOURCE_DIR "/testing/servers/make_test_certificates.sh' '" +
                        dir.Path() + "' DNS:localhost remote=DNS:" + kRemoteHost;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// An HTTPS server on 127.0.0.1 that answers every GET and counts them.
class HttpsServer {
 public:
  HttpsServer(const std::string& cert, const std::string& key)
      : server_(cert.c_str(), key.c_str()) {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        authorization_ = req.get_header_value("Authorization");
      }
      ++requests_;
      res.set_content("{}", "application/json");
    });
    // Started as every in-process server is; a certificate or key that
    // does not load leaves the server invalid and unstarted, as Valid() says.
    if (server_.is_valid()) {
      port_ = kivo::testing::StartLoopbackOrAbort(server_, thread_, "HTTPS test server");
    }
  }
  ~HttpsServer() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool Valid() const { return server_.is_valid() && port_ > 0; }
  int Port() const { return port_; }
  int Requests() const { return requests_; }
  // The Authorization header of the last request, as the server read it.
  std::string LastAuthorization() const {
    std::lock_guard<std::mutex> lock(mu_);
    return authorization_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = -1;
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::string authorization_;
  std::thread thread_;
};

// An https proxy on 127.0.0.1: TLS with the certificate it is given, then
// "CONNECT host:port", which it answers by a tunnel to `targetPort` on
// 127.0.0.1 whatever the host. One connection at a time. It keeps the
// CONNECT heads and every byte the client sent through the tunnel.
class HttpsConnectProxy {
 public:
  HttpsConnectProxy(const std::string& cert, const std::string& key, int targetPort)
      : context_(SSL_CTX_new(TLS_server_method())), targetPort_(targetPort) {
    if (SSL_CTX_use_certificate_chain_file(context_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    listenFd_ = listenLoopback(0);
    if (listenFd_ < 0) return;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { acceptLoop(); });
  }
  ~HttpsConnectProxy() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    SSL_CTX_free(context_);
  }
  HttpsConnectProxy(const HttpsConnectProxy&) = delete;
  HttpsConnectProxy& operator=(const HttpsConnectProxy&) = delete;

  int Port() const { return port_; }
  std::vector<std::string> Connects() const {
    std::lock_guard<std::mutex> lock(mu_);
    return connects_;
  }
  std::string Tunnelled() const {
    std::lock_guard<std::mutex> lock(mu_);
    return tunnelled_;
  }

 private:
  // A socket listening on 127.0.0.1:`port` (0: any free port), or -1.
  static int listenLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 8) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }

  void acceptLoop() {
    while (!stopping_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      SSL* ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) serve(ssl, fd);
      SSL_free(ssl);
      ::close(fd);
    }
  }

  // Reads the CONNECT head, then carries bytes both ways until either side
  // closes or the proxy stops.
  void serve(SSL* ssl, int fd) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      int n = SSL_read(ssl, buffer, sizeof buffer);
      if (n <= 0) return;
      head.append(buffer, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      connects_.push_back(head);
    }
    int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(targetPort_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(target);
      return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    if (SSL_write(ssl, established.data(), static_cast<int>(established.size())) > 0) {
      while (!stopping_) {
        pollfd p[2] = {{fd, POLLIN, 0}, {target, POLLIN, 0}};
        if (SSL_pending(ssl) == 0 && ::poll(p, 2, 50) <= 0) continue;
        if (SSL_pending(ssl) > 0 || (p[0].revents & (POLLIN | POLLHUP)) != 0) {
          int n = SSL_read(ssl, buffer, sizeof buffer);
          if (n <= 0) break;
          {
            std::lock_guard<std::mutex> lock(mu_);
            tunnelled_.append(buffer, static_cast<size_t>(n));
          }
          if (::send(target, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
          ssize_t n = ::recv(target, buffer, sizeof buffer, 0);
          if (n <= 0 || SSL_write(ssl, buffer, static_cast<int>(n)) <= 0) break;
        }
      }
    }
    ::close(target);
  }

  SSL_CTX* context_;
  int targetPort_;
  int listenFd_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> connects_;
  std::string tunnelled_;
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

// An https proxy is checked against the roots kivo found, as the server
// is: with the test CA in SSL_CERT_FILE a proxy of that CA is trusted, one
// that no root vouches for is refused before the tunnel opens. Through
// the proxy the token travels only inside the TLS to the server.
TEST(HttpsClient, AnHttpsProxyIsCheckedAgainstTheSameRoots) {
  TempDir dir;
  makeCertificates(dir);
  HttpsServer server(dir.File("remote.pem"), dir.File("remote.key"));
  ASSERT_TRUE(server.Valid());
  ScopedEnv file("SSL_CERT_FILE", dir.File("ca.pem"));
  ScopedEnv directory("SSL_CERT_DIR", dir.File("missing"));
  std::list<ScopedEnv> unset;  // ScopedEnv stays where it was made
  for (const char* name : {"https_proxy", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unset.emplace_back(name, std::nullopt);
  }
  const std::string url = std::string("https://") + kRemoteHost + "/x";
  struct Case {
    std::string proxyCertificate;
    std::string cause;  // "" when the request must go through
    // clang-format off
  } cases[] = {
      {"signed", ""},
      {"self-signed", "SSL certificate problem: self-signed certificate"},
  };
  // clang-format on
  for (const Case& c : cases) {
    HttpsConnectProxy proxy(dir.File(c.proxyCertificate + ".pem"),
                            dir.File(c.proxyCertificate + ".key"), server.Port());
    ASSERT_GT(proxy.Port(), 0) << c.proxyCertificate;
    ScopedEnv viaProxy("HTTPS_PROXY", "https://localhost:" + std::to_string(proxy.Port()));
    int before = server.Requests();
    HttpRequest request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer secret-token"}};
    HttpOptions options;
    options.totalTimeoutMs = 10000;
    HttpClient http(options);
    auto r = http.Do(request);
    if (!c.cause.empty()) {
      ASSERT_FALSE(r) << c.proxyCertificate << " answered " << r->status;
      EXPECT_EQ(r.error().cause.Message(), "GET " + url + ": " + c.cause);
      EXPECT_TRUE(proxy.Connects().empty()) << c.proxyCertificate;
      EXPECT_EQ(server.Requests(), before) << c.proxyCertificate;
      continue;
    }
    ASSERT_TRUE(r) << c.proxyCertificate << ": " << r.error().cause.Message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(server.Requests(), before + 1);
    EXPECT_EQ(server.LastAuthorization(), "Bearer secret-token");
    std::vector<std::string> connects = proxy.Connects();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_TRUE(connects[0].starts_with(std::string("CONNECT ") + kRemoteHost + ":443 "))
        << connects[0];
    EXPECT_EQ(connects[0].find("secret-token"), std::string::npos) << connects[0];
    std::string tunnelled = proxy.Tunnelled();
    EXPECT_FALSE(tunnelled.empty());
    EXPECT_EQ(tunnelled.find("secret-token"), std::string::npos);
  }
}

}  // namespace
}  // namespace kivo::client
