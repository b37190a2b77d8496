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

#include <optional>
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

// Where the trusted roots are: a directory of certificates named by subject
// hash (loaded one by one as a chain needs them), a bundle file (indexed
// and read on demand: root_bundle.h), or both, the bundle's roots taking
// precedence. Both empty means the platform's own store (Windows).
struct TrustedRoots {
  std::string directory;
  std::string bundle;
};

// The roots of this machine. On POSIX: FindTrustedRoots over this
// process's SSL_CERT_FILE and SSL_CERT_DIR and the root folder "/". On
// Windows an empty TrustedRoots: the certificate store holds them. Fails
// with kNoTrustedRoots when none is found; an HTTPS request must then not
// go out.
Result<TrustedRoots> SystemTrustedRoots();

inline constexpr const char* kNoTrustedRoots =
    "no trusted certificates found (SSL_CERT_FILE, SSL_CERT_DIR and the system's "
    "certificate files and directories name none) — install the system's CA certificates "
    "or set SSL_CERT_FILE to a bundle of them";

// What FindTrustedRoots looks at: the two variables OpenSSL reads (unset
// when nullopt; an empty value counts as unset) and the folder that the
// well-known paths are taken under (a test's temporary folder, or "" for
// the machine's own root).
struct RootsLookup {
  std::optional<std::string> certFile;  // SSL_CERT_FILE
  std::optional<std::string> certDir;   // SSL_CERT_DIR
  std::string rootFolder;
};

// Finds the trusted roots the way a program built elsewhere must on any
// Linux distribution:
//   - SSL_CERT_FILE, when set, is the bundle and SSL_CERT_DIR, when set, the
//     directory (OpenSSL's own rule: each replaces its own kind of default
//     only); a set variable whose path does not exist contributes nothing.
//   - Otherwise the bundle is the first existing of the well-known files
//     (Debian and Ubuntu, Fedora and RHEL, RHEL 7's extracted bundle,
//     openSUSE, Alpine and Arch), and the directory the first well-known
//     one (/etc/ssl/certs, /etc/pki/tls/certs) that holds certificates
//     under hash names: a directory without them verifies nothing.
//   - Both the bundle and the directory are used when both are found, as
//     OpenSSL's own defaults use them: a hash-named file of the
//     administrator's beside the system bundle adds to it and hides none
//     of its roots.
// Fails with kNoTrustedRoots when neither a bundle nor a directory is
// found.
Result<TrustedRoots> FindTrustedRoots(const RootsLookup& lookup);

}  // namespace kivo::platform
