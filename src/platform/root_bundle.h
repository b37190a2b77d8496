// A bundle file of trusted roots read on demand.
//
// A distribution's bundle holds about 150 certificates; handing it whole to
// the TLS library makes it decode every one of them on every run, while a
// handshake needs one or two. So the bundle is indexed instead: each PEM
// block's certificate is base64-decoded only as far as its subject name,
// and the name is reduced to a key under which every name the TLS library
// would hold equal to it meets (see NameKey). When chain building asks for
// the certificates of a subject, only the blocks under that subject's key
// are decoded, compared by the TLS library itself, and added to the trusted
// store. Whatever the index does not understand sends the whole file to
// the TLS library the old way, so that what is trusted stays exactly what
// the TLS library itself would trust.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/tls_check.h"

namespace kivo::platform {

// The key of a distinguished name, given as its DER (the Name SEQUENCE with
// its tag and length). Two names the TLS library holds equal (equal after
// its canonical form: text values as UTF-8 with the white space at their
// ends dropped, inner runs of it made one space and ASCII letters lower
// case, in any string type; other values as they are) always have the same
// key; names with the same key need not be equal, so a match is confirmed
// on the certificate itself. nullopt when the encoding holds anything the
// key does not account for (a value of another type, a malformed length).
std::optional<std::string> NameKey(std::string_view der);

// The certificates of a PEM bundle, indexed by the keys of their subjects.
// Immutable once made; the text it indexes is kept inside.
class RootBundle {
 public:
  // Indexes `text`, the bytes of a bundle file. Fails when the text is not
  // what the index understands in full: one or more blocks
  // "-----BEGIN CERTIFICATE-----" ... "-----END CERTIFICATE-----" of
  // base64 lines (64 characters, the last one up to 64), any lines without
  // "-----" between them, and in each block a certificate whose subject
  // NameKey reads. The caller then leaves the file to the TLS library.
  static Result<RootBundle> Index(std::string text);

  // Reads the file at `path` and indexes it as Index does; fails when it
  // cannot be read, or as Index fails.
  static Result<RootBundle> Read(const std::string& path);

  // How many certificates the bundle holds.
  size_t Size() const { return entries_.size(); }

  // The PEM block of certificate `i` (< Size()), from its BEGIN line to the
  // end of its END line.
  std::string_view Block(size_t i) const;

  // The certificates whose subject has the key `key`, in file order.
  std::vector<size_t> WithKey(std::string_view key) const;

 private:
  struct Entry {
    size_t begin = 0;
    size_t end = 0;
    std::string key;
  };
  RootBundle() = default;

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<size_t> byKey_;  // entries_ indices sorted by key, then by place
};

// What the HTTP client hands to the TLS library for the roots of
// TrustedRoots: paths the library reads itself, or the indexed bundle
// installed into each TLS context with InstallRoots. With an index, the
// directory goes with it (behind the bundle, as the TLS library's own
// defaults order them) and neither path is set.
struct RootsSetup {
  std::string directory;  // a hashed directory read by the TLS library; "" none
  std::string bundle;     // a bundle read whole by the TLS library; "" none
  struct OnDemand {
    RootBundle bundle;
    std::string directory;  // "" none
  };
  std::shared_ptr<const OnDemand> onDemand;  // null when the paths say it all
};

// Indexes the bundle of `roots`, when it has one that RootBundle::Read
// reads; otherwise the paths as they are. Never fails: a bundle that cannot
// be indexed is read whole, as before.
RootsSetup PrepareRoots(const TrustedRoots& roots);

// Adds the roots of `onDemand` to the trust store of `tlsContext`, an
// OpenSSL SSL_CTX (as libcurl hands it to its CURLOPT_SSL_CTX_FUNCTION):
// a lookup that decodes the bundle's certificates of a subject when chain
// building first asks for it, then the hashed directory. Adding to the same
// store again changes nothing. The store keeps what it needs of
// `onDemand`. Fails when OpenSSL refuses the lookup. Windows has no such
// context (its certificate store holds the roots): there it always fails.
Result<void> InstallRoots(void* tlsContext,
                          const std::shared_ptr<const RootsSetup::OnDemand>& onDemand);

}  // namespace kivo::platform
