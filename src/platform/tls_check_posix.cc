// On POSIX libcurl's OpenSSL back end checks the chain and the host name
// during the handshake, against the system's roots found here (wherever
// the distribution keeps them: see FindTrustedRoots).
#include "platform/tls_check.h"

#include "platform/env_vars.h"

namespace kivo::platform {

bool ChecksServerCertificate() { return false; }

Result<void> CheckServerCertificate(const void*, const std::string&) { return {}; }

Result<TrustedRoots> SystemTrustedRoots() {
  return FindTrustedRoots({GetEnv("SSL_CERT_FILE"), GetEnv("SSL_CERT_DIR"), ""});
}

}  // namespace kivo::platform
