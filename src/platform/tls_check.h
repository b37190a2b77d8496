// The server certificate check kivo makes itself, where the TLS library
// does not make it during the handshake.
//
// On POSIX libcurl's OpenSSL back end checks the chain against the
// system's roots and the name against the host during the handshake, so
// nothing is added there. On Windows libcurl's Schannel back end leaves that
// check to the system's TLS provider, and a provider that skips it would let
// any certificate through; so kivo checks the certificate itself once the
// connection is up and before the first byte of a request goes out: its
// chain must end in a root the Windows certificate store trusts, every
// certificate in it must be valid now, the server's must be meant for server
// authentication, and it must name the host.
#pragma once

#include <string>

#include "base/error.h"

namespace kivo::platform {

// Whether the HTTP code must call CheckServerCertificate before each
// request it sends over TLS: true on Windows, false on POSIX.
bool ChecksServerCertificate();

// Checks the certificate the server of a TLS connection presented, for
// `host` (a DNS name, or an IP address without brackets). `tlsContext` is
// the connection's handle in the TLS library, as libcurl hands it out for
// CURLINFO_TLS_SSL_PTR (on Windows, a pointer to the Schannel security
// context). Fails in the words libcurl over OpenSSL uses for the same cause,
// so that a refused certificate reads alike on every platform:
//   "SSL certificate problem: self-signed certificate" (the server's own
//     certificate is its only one and is not trusted)
//   "SSL certificate problem: self-signed certificate in certificate chain"
//     (the chain ends in a root that is not trusted)
//   "SSL certificate problem: unable to get local issuer certificate" (the
//     chain ends before any root)
//   "SSL certificate problem: certificate has expired"
//   "SSL certificate problem: certificate is not yet valid"
//   "SSL certificate problem: unsupported certificate purpose"
//   "SSL certificate problem: certificate signature failure"
//   "SSL certificate problem: certificate revoked"
//   "SSL: no alternative certificate subject name matches target host name
//     '<host>'"
//   "SSL certificate problem: <the system's description>" for any other
//     cause, and "SSL certificate problem: no server certificate: <reason>"
//     when the connection shows none.
// Always succeeds on POSIX.
Result<void> CheckServerCertificate(const void* tlsContext, const std::string& host);

// Where the TLS library is told to find the trusted roots. On POSIX: the
// system's hashed certificate directory when there is one (Debian's
// /etc/ssl/certs), else its bundle file, else neither (the library's own
// default). On Windows neither: the certificate store holds them.
struct TrustedRoots {
  std::string directory;
  std::string bundle;
};
TrustedRoots SystemTrustedRoots();

}  // namespace kivo::platform
