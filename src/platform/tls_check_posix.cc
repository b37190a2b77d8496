// On POSIX libcurl's OpenSSL back end checks the chain and the host name
// during the handshake, against the system's roots found here.
#include "platform/tls_check.h"

#include <filesystem>

namespace kivo::platform {

bool ChecksServerCertificate() { return false; }

Result<void> CheckServerCertificate(const void*, const std::string&) { return {}; }

TrustedRoots SystemTrustedRoots() {
  constexpr const char* kDirectory = "/etc/ssl/certs";
  constexpr const char* kBundle = "/etc/ssl/certs/ca-certificates.crt";
  std::error_code ec;
  if (std::filesystem::is_directory(kDirectory, ec)) return {kDirectory, ""};
  if (std::filesystem::exists(kBundle, ec)) return {"", kBundle};
  return {};
}

}  // namespace kivo::platform
