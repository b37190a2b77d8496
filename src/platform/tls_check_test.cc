// Where the trusted roots are found, over layouts of several distributions
// laid out in a temporary folder.
#include "platform/tls_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::TempDir;
using kivo::testing::WriteAll;

// A file under `root` at `path` (rooted at "/"), its folders made.
void addFile(const std::string& root, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(root + path).parent_path());
  WriteAll(root + path, "-----BEGIN CERTIFICATE-----\n");
}

void addDirectory(const std::string& root, const std::string& path) {
  std::filesystem::create_directories(root + path);
}

struct LayoutCase {
  const char* name;
  std::vector<std::string> files;        // made under the root folder
  std::vector<std::string> directories;  // made under the root folder, empty
  std::optional<std::string> certFile;   // SSL_CERT_FILE, under the root folder
  std::optional<std::string> certDir;    // SSL_CERT_DIR, under the root folder
  std::string directory;                 // expected, under the root folder; "" none
  std::string bundle;                    // expected, under the root folder; "" none
};

// clang-format off
const LayoutCase kLayouts[] = {
    // Debian and Ubuntu: the hashed directory and the bundle beside it.
    {"debian",
     {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/3513523f.0",
      "/etc/ssl/certs/ISRG_Root_X1.pem"},
     {},
     std::nullopt, std::nullopt, "/etc/ssl/certs", "/etc/ssl/certs/ca-certificates.crt"},
    // A stray hash-named file beside a bundle hides none of the bundle's
    // roots.
    {"stray hash name beside a bundle",
     {"/etc/ssl/certs/deadbeef.0", "/etc/ssl/cert.pem"},
     {},
     std::nullopt, std::nullopt, "/etc/ssl/certs", "/etc/ssl/cert.pem"},
    // Fedora: /etc/ssl/certs holds the bundle but no hash names, so it is
    // no directory for OpenSSL; the bundle it is.
    {"fedora",
     {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/certs/ca-bundle.crt",
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
     {},
     std::nullopt, std::nullopt, "", "/etc/pki/tls/certs/ca-bundle.crt"},
    {"fedora bundle only", {"/etc/pki/tls/certs/ca-bundle.crt"}, {}, std::nullopt, std::nullopt,
     "", "/etc/pki/tls/certs/ca-bundle.crt"},
    {"rhel 7", {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}, {"/etc/pki/tls/certs"},
     std::nullopt, std::nullopt, "", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
    {"opensuse", {"/etc/ssl/ca-bundle.pem"}, {"/etc/ssl/certs"}, std::nullopt, std::nullopt, "",
     "/etc/ssl/ca-bundle.pem"},
    {"arch or alpine, bundle only", {"/etc/ssl/cert.pem"}, {}, std::nullopt, std::nullopt, "",
     "/etc/ssl/cert.pem"},
    // A hashed directory where Fedora keeps its certificates.
    {"hashed pki directory", {"/etc/pki/tls/certs/0a1b2c3d.1"}, {"/etc/ssl/certs"}, std::nullopt,
     std::nullopt, "/etc/pki/tls/certs", ""},
    // Names that only look like hashes do not make a hashed directory.
    {"no hash names", {"/etc/ssl/certs/0A1B2C3D.0", "/etc/ssl/certs/0a1b2c3d.pem",
                       "/etc/ssl/certs/0a1b2c3.0", "/etc/ssl/cert.pem"},
     {}, std::nullopt, std::nullopt, "", "/etc/ssl/cert.pem"},
    // The variables: each replaces its own kind of default only.
    {"SSL_CERT_FILE beside Debian's directory",
     {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/3513523f.0", "/opt/corp.pem"},
     {},
     "/opt/corp.pem", std::nullopt, "/etc/ssl/certs", "/opt/corp.pem"},
    {"SSL_CERT_FILE on Fedora", {"/etc/pki/tls/certs/ca-bundle.crt", "/opt/corp.pem"}, {},
     "/opt/corp.pem", std::nullopt, "", "/opt/corp.pem"},
    {"SSL_CERT_DIR on Debian",
     {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/3513523f.0"},
     {"/opt/certs"},
     std::nullopt, "/opt/certs", "/opt/certs", "/etc/ssl/certs/ca-certificates.crt"},
    {"both variables", {"/etc/ssl/certs/3513523f.0", "/opt/corp.pem"}, {"/opt/certs"},
     "/opt/corp.pem", "/opt/certs", "/opt/certs", "/opt/corp.pem"},
    // A variable naming nothing adds nothing and takes no system default's
    // place for it.
    {"SSL_CERT_FILE missing", {"/etc/pki/tls/certs/ca-bundle.crt"}, {}, "/opt/missing.pem",
     std::nullopt, "", ""},
    {"SSL_CERT_DIR missing",
     {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/3513523f.0"},
     {},
     std::nullopt, "/opt/missing", "", "/etc/ssl/certs/ca-certificates.crt"},
};
// clang-format on

TEST(FindTrustedRoots, DistributionLayoutsAndVariables) {
  for (const LayoutCase& c : kLayouts) {
    TempDir root;
    for (const auto& f : c.files) addFile(root.Path(), f);
    for (const auto& d : c.directories) addDirectory(root.Path(), d);
    auto under = [&](const std::optional<std::string>& p) -> std::optional<std::string> {
      if (!p) return std::nullopt;
      return root.Path() + *p;
    };
    auto found = FindTrustedRoots({under(c.certFile), under(c.certDir), root.Path()});
    if (c.directory.empty() && c.bundle.empty()) {
      ASSERT_FALSE(found) << c.name << ": found " << found->directory << " | " << found->bundle;
      EXPECT_EQ(found.error().Message(), kNoTrustedRoots) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name << ": " << found.error().Message();
    EXPECT_EQ(found->directory, c.directory.empty() ? "" : root.Path() + c.directory) << c.name;
    EXPECT_EQ(found->bundle, c.bundle.empty() ? "" : root.Path() + c.bundle) << c.name;
  }
}

TEST(FindTrustedRoots, NothingAnywhereIsAFailure) {
  TempDir root;
  addDirectory(root.Path(), "/etc/ssl/certs");
  addDirectory(root.Path(), "/etc/pki/tls/certs");
  for (const auto& [file, dir] :
       std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {std::nullopt, std::nullopt}, {"", ""}, {root.Path() + "/none.pem", std::nullopt}}) {
    auto found = FindTrustedRoots({file, dir, root.Path()});
    ASSERT_FALSE(found) << file.value_or("(unset)");
    EXPECT_EQ(found.error().Message(), kNoTrustedRoots);
  }
}

}  // namespace
}  // namespace kivo::platform
