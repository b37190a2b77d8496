// The indexed bundle as an OpenSSL lookup. OpenSSL's chain building asks
// the store for the certificates of a subject; what the store does not hold
// yet it asks of its lookups in the order they were added, and the first
// that finds any ends the search. Added first, this lookup stands where a
// bundle loaded whole would stand (its certificates are in the store before
// any lookup is asked), and the hashed directory behind it, as OpenSSL's
// own defaults have it.
//
// Asked for a subject, the lookup decodes the bundle's certificates under
// the subject's key (RootBundle), keeps those OpenSSL's own name comparison
// finds equal, and adds all of them to the store: roots that share a
// subject (a root and its cross-signed or renewed forms) are all there for
// chain building to choose from, as with the whole bundle.
#include "platform/root_bundle.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace kivo::platform {
namespace {

// What one store's lookup knows: the bundle, and the certificates already
// decoded from it (null: not yet, or not decodable). Freed with the lookup.
struct LookupState {
  std::shared_ptr<const RootsSetup::OnDemand> roots;
  std::mutex mutex;
  std::vector<X509*> decoded;
  std::vector<bool> tried;

  explicit LookupState(std::shared_ptr<const RootsSetup::OnDemand> r)
      : roots(std::move(r)), decoded(roots->bundle.Size(), nullptr), tried(roots->bundle.Size()) {}
  ~LookupState() {
    for (X509* cert : decoded) X509_free(cert);
  }
  LookupState(const LookupState&) = delete;
  LookupState& operator=(const LookupState&) = delete;

  // Certificate `i`, decoded on first use the way a bundle loaded whole is
  // decoded; null when OpenSSL refuses it.
  X509* certificate(size_t i) {
    if (!tried[i]) {
      tried[i] = true;
      std::string_view block = roots->bundle.Block(i);
      BIO* in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
      if (in != nullptr) {
        decoded[i] = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        BIO_free(in);
      }
    }
    return decoded[i];
  }

  // The bundle's certificates that may have the subject `name`: those under
  // its key, or all of them when the name's encoding gives no key.
  std::vector<size_t> candidates(const X509_NAME* name) const {
    unsigned char* der = nullptr;
    int size = i2d_X509_NAME(name, &der);
    std::optional<std::string> key;
    if (size > 0) {
      key = NameKey(std::string_view(reinterpret_cast<const char*>(der), size));
    }
    OPENSSL_free(der);
    if (key) return roots->bundle.WithKey(*key);
    std::vector<size_t> all(roots->bundle.Size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
  }
};

LookupState* stateOf(const X509_LOOKUP* lookup) {
  return static_cast<LookupState*>(X509_LOOKUP_get_method_data(lookup));
}

// Adds the bundle's certificates with the subject `name` to the store and
// hands one of them back in `ret`, without a reference of its own (the
// store holds it; OpenSSL takes its reference on return). 0 when the bundle
// has none.
int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  LookupState* state = stateOf(lookup);
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || state == nullptr || store == nullptr) return 0;
  // What decoding or a repeated add leaves in OpenSSL's error queue is no
  // part of the verification's outcome.
  ERR_set_mark();
  int found = 0;
  try {
    std::lock_guard lock(state->mutex);
    for (size_t i : state->candidates(name)) {
      X509* cert = state->certificate(i);
      if (cert != nullptr && X509_NAME_cmp(X509_get_subject_name(cert), name) == 0) {
        X509_STORE_add_cert(store, cert);
      }
    }
    if (X509_STORE_lock(store)) {
      X509_OBJECT* held =
          X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
      X509* cert = held != nullptr ? X509_OBJECT_get0_X509(held) : nullptr;
      if (cert != nullptr) X509_up_ref(cert);
      X509_STORE_unlock(store);
      if (cert != nullptr) {
        // set1 takes a reference that OpenSSL takes again on return.
        if (X509_OBJECT_set1_X509(ret, cert)) {
          X509_free(cert);
          found = 1;
        }
        X509_free(cert);
      }
    }
  } catch (...) {
    found = 0;  // nothing may be thrown through OpenSSL
  }
  ERR_pop_to_mark();
  return found;
}

void freeState(X509_LOOKUP* lookup) {
  delete stateOf(lookup);
  X509_LOOKUP_set_method_data(lookup, nullptr);
}

// The lookup method: made once and never changed, shared by every store.
X509_LOOKUP_METHOD* bundleMethod() {
  static X509_LOOKUP_METHOD* method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("kivo root bundle");
    if (m != nullptr) {
      X509_LOOKUP_meth_set_get_by_subject(m, bySubject);
      X509_LOOKUP_meth_set_free(m, freeState);
    }
    return m;
  }();
  return method;
}

}  // namespace

Result<void> InstallRoots(void* tlsContext,
                          const std::shared_ptr<const RootsSetup::OnDemand>& onDemand) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(tlsContext));
  X509_LOOKUP_METHOD* method = bundleMethod();
  if (store == nullptr || method == nullptr || onDemand == nullptr) {
    return Fail("install the trusted roots: no certificate store");
  }
  // The same method added again gives back the lookup the store has.
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
  if (lookup == nullptr) return Fail("install the trusted roots: the store refused the lookup");
  if (stateOf(lookup) == nullptr) {
    auto* state = new LookupState(onDemand);
    if (!X509_LOOKUP_set_method_data(lookup, state)) {
      delete state;
      return Fail("install the trusted roots: the store refused the lookup");
    }
  }
  if (!onDemand->directory.empty() && !X509_STORE_load_path(store, onDemand->directory.c_str())) {
    return Fail("install the trusted roots: the store refused " + onDemand->directory);
  }
  return {};
}

}  // namespace kivo::platform
