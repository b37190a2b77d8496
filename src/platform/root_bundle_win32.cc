// On Windows libcurl speaks TLS through Schannel and the roots are the
// certificate store's (see tls_check.h): there is no OpenSSL context to
// install a bundle into, and SystemTrustedRoots names no bundle.
#include "platform/root_bundle.h"

namespace kivo::platform {

Result<void> InstallRoots(void*, const std::shared_ptr<const RootsSetup::OnDemand>&) {
  return Fail("install the trusted roots: the system's certificate store holds them");
}

}  // namespace kivo::platform
