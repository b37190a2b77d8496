// Where the trusted roots are found on a machine whose layout kivo does not
// know in advance; shared by every platform so that its tests run on each.
#include "platform/tls_check.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace kivo::platform {
namespace {

namespace fs = std::filesystem;

// Bundle files of the distributions, most common first. Debian's comes
// first so that a Debian machine stops at once.
constexpr std::array kBundleFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Gentoo, Arch
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL 6 and later
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL 7, CentOS
    "/etc/ssl/ca-bundle.pem",                             // openSUSE
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/ssl/cert.pem",                                  // Alpine, Arch
};

constexpr std::array kDirectories = {
    "/etc/ssl/certs",      // Debian, Ubuntu, Alpine, Arch, openSUSE
    "/etc/pki/tls/certs",  // Fedora, RHEL
};

bool isFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);  // follows links, as OpenSSL does
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// OpenSSL looks a certificate up in a directory as <8 hex digits>.<n>.
bool isHashName(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') return false;
  for (char c : name.substr(0, 8)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  for (char c : name.substr(9)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Whether `path` holds at least one certificate under a hash name; stops at
// the first, so a large directory costs a few entries.
bool isHashedDirectory(const std::string& path) {
  std::error_code ec;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (isHashName(it->path().filename().string())) return true;
  }
  return false;
}

// SSL_CERT_DIR names a directory, or lists several separated by ':'.
bool anyDirectory(const std::string& list) {
  if (isDirectory(list)) return true;  // also a Windows path with its drive
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start && isDirectory(list.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

Result<TrustedRoots> FindTrustedRoots(const RootsLookup& lookup) {
  TrustedRoots roots;
  if (isSet(lookup.certDir)) {
    if (anyDirectory(*lookup.certDir)) roots.directory = *lookup.certDir;
  } else {
    for (const char* dir : kDirectories) {
      std::string path = lookup.rootFolder + dir;
      if (isHashedDirectory(path)) {
        roots.directory = path;
        break;
      }
    }
  }

  if (isSet(lookup.certFile)) {
    if (isFile(*lookup.certFile)) roots.bundle = *lookup.certFile;
  } else {
    for (const char* file : kBundleFiles) {
      std::string path = lookup.rootFolder + file;
      if (isFile(path)) {
        roots.bundle = path;
        break;
      }
    }
  }

  if (roots.directory.empty() && roots.bundle.empty()) return Fail(kNoTrustedRoots);
  return roots;
}

}  // namespace kivo::platform
