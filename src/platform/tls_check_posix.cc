// Nothing to add on POSIX: libcurl's OpenSSL back end checks the chain and
// the host name during the handshake.
#include "platform/tls_check.h"

namespace kivo::platform {

bool ChecksServerCertificate() { return false; }

Result<void> CheckServerCertificate(const void*, const std::string&) { return {}; }

}  // namespace kivo::platform
