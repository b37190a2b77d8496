// Linked into the static programs of the portable build
// (cmake/portable.cmake), in place of the C library's service lookup.
//
// c-ares's getaddrinfo looks a service up by name when its caller passes
// one that is not a number, and Debian's static c-ares does that through
// the C library's getservbyname: a function of the name service switch,
// which a static program must not link (it would load the host's NSS
// modules). No build option of c-ares leaves the call out, so the program
// brings its own. It is never reached from kivo: libcurl always passes the
// port as a number and says so (ARES_AI_NUMERICSERV). Should it run anyway,
// it answers as a system without a services database would: no entry.
#include <netdb.h>

extern "C" servent* getservbyname(const char*, const char*) noexcept { return nullptr; }
