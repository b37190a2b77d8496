// Linked into the static programs of the portable build
// (cmake/portable.cmake) in place of the C library's name lookups.
//
// In a static program the C library's lookups of host and service names go
// through its name service switch, which loads the host's own NSS modules
// at run time: modules built for another C library, or none at all on a
// system without glibc. kivo never looks a name up that way (libcurl asks
// c-ares, which reads /etc/hosts and /etc/resolv.conf itself), but two of
// Debian's static libraries link such calls in code kivo never runs, and
// neither has a build option that leaves them out:
//   - OpenSSL's socket helpers (BIO_lookup, BIO_gethostbyname, the
//     printable form of a BIO_ADDR), pulled in by the DTLS part of libssl
//     whatever the program uses: getaddrinfo, freeaddrinfo, getnameinfo,
//     gethostbyname. libcurl reads and writes through its own BIO and
//     never calls them.
//   - c-ares's getaddrinfo, for a service given by name: getservbyname.
//     libcurl always gives the port as a number and says so
//     (ARES_AI_NUMERICSERV).
//   - c-ares's getnameinfo, for the name of a port: getservbyport_r. It
//     comes with a helper that getaddrinfo uses; libcurl never calls
//     getnameinfo.
// So the program brings its own definitions, and the C library's never
// enter the link (scripts/check-portable.sh fails if they do). Should one
// run after all, it fails the way a lookup with no name service fails,
// rather than load anything.
#include <netdb.h>

#include <cerrno>
#include <cstddef>

extern "C" {

int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) noexcept {
  *result = nullptr;
  return EAI_FAIL;
}

// getaddrinfo above never hands out a list, so there is nothing to free.
void freeaddrinfo(addrinfo*) noexcept {}

int getnameinfo(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) noexcept {
  return EAI_FAIL;
}

hostent* gethostbyname(const char*) noexcept {
  h_errno = NO_RECOVERY;
  return nullptr;
}

servent* getservbyname(const char*, const char*) noexcept { return nullptr; }

int getservbyport_r(int, const char*, servent*, char*, std::size_t, servent** result) noexcept {
  *result = nullptr;
  return ENOENT;
}

}  // extern "C"
