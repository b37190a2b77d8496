// The indexed bundle installed as an OpenSSL lookup, held to what OpenSSL
// decides with the same bundle loaded whole: certificates made here with
// OpenSSL, chains verified against both stores.
#include "platform/root_bundle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using Context = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;

Key newKey() { return Key(EVP_EC_gen("P-256")); }

// A name of one common name, in the string type `type` (V_ASN1_...).
Name commonName(const std::string& text, int type = V_ASN1_UTF8STRING) {
  Name name(X509_NAME_new());
  X509_NAME_add_entry_by_txt(name.get(), "CN", type,
                             reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size()), -1, 0);
  return name;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  ASSERT_NE(ext, nullptr) << value;
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `subject`, issued under `issuerName` and
// signed with `issuerKey` (a root: its own name and key, issuer null). Key
// identifiers on both sides, as real roots carry them, so that roots
// sharing a subject are told apart by key.
Cert makeCert(const X509_NAME* subject, EVP_PKEY* key, const X509_NAME* issuerName,
              EVP_PKEY* issuerKey, X509* issuer, bool ca, long serial) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_subject_name(cert.get(), subject);
  X509_set_issuer_name(cert.get(), issuerName);
  X509_set_pubkey(cert.get(), key);
  addExtension(cert.get(), nullptr, NID_subject_key_identifier, "hash");
  addExtension(cert.get(), issuer == nullptr ? cert.get() : issuer, NID_authority_key_identifier,
               "keyid:always");
  if (ca) addExtension(cert.get(), nullptr, NID_basic_constraints, "critical,CA:TRUE");
  X509_sign(cert.get(), issuerKey, EVP_sha256());
  return cert;
}

struct Ca {
  Key key;
  Cert cert;
};

Ca makeRoot(const std::string& name, long serial) {
  Ca ca{newKey(), nullptr};
  Name n = commonName(name);
  ca.cert = makeCert(n.get(), ca.key.get(), n.get(), ca.key.get(), nullptr, true, serial);
  return ca;
}

Cert issue(const Ca& issuer, const X509_NAME* issuerName, const std::string& subject, bool ca,
           EVP_PKEY* key, long serial) {
  Name n = commonName(subject);
  return makeCert(n.get(), key, issuerName, issuer.key.get(), issuer.cert.get(), ca, serial);
}

std::string pemOf(X509* cert) {
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(out, &data);
  std::string text(data, static_cast<size_t>(n));
  BIO_free(out);
  return text;
}

// X509_V_OK, or the error OpenSSL's verification ends in, with the flags
// libcurl sets (a certificate of the store ends a chain, root or not).
int verify(X509_STORE* store, X509* leaf, const std::vector<X509*>& sent = {}) {
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  for (X509* c : sent) sk_X509_push(untrusted, c);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf, untrusted);
  X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_PARTIAL_CHAIN);
  int result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  return result;
}

int certificatesIn(X509_STORE* store) {
  int count = 0;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++count;
  }
  return count;
}

// A bundle of unrelated roots around the ones a test needs, written to a
// file; the lookup over it in a TLS context of its own, and the same file
// loaded whole into another store.
class BundleStores {
 public:
  explicit BundleStores(const std::vector<X509*>& roots) {
    std::string text;
    for (int i = 0; i < 12; ++i) {
      Ca filler = makeRoot("Filler Root " + std::to_string(i), 100 + i);
      text += "# Filler Root " + std::to_string(i) + "\n" + pemOf(filler.cert.get());
      if (i == 5) {
        for (X509* root : roots) text += pemOf(root);
      }
    }
    kivo::testing::WriteAll(dir_.File("bundle.pem"), text);
    setup_ = PrepareRoots({"", dir_.File("bundle.pem")});
    context_.reset(SSL_CTX_new(TLS_client_method()));
    whole_.reset(X509_STORE_new());
    X509_STORE_load_file(whole_.get(), dir_.File("bundle.pem").c_str());
  }
  bool Indexed() const { return setup_.onDemand != nullptr; }
  Result<void> Install() { return InstallRoots(context_.get(), setup_.onDemand); }
  X509_STORE* OnDemand() const { return SSL_CTX_get_cert_store(context_.get()); }
  X509_STORE* Whole() const { return whole_.get(); }

 private:
  kivo::testing::TempDir dir_;
  RootsSetup setup_;
  Context context_;
  Store whole_;
};

TEST(RootBundleLookup, DecodesOnlyTheRootsAChainAsksFor) {
  Ca root = makeRoot("Kivo Root A", 1);
  Key leafKey = newKey();
  Cert leaf = issue(root, X509_get_subject_name(root.cert.get()), "leaf", false, leafKey.get(), 2);
  BundleStores stores({root.cert.get()});
  ASSERT_TRUE(stores.Indexed());
  ASSERT_TRUE(stores.Install());
  EXPECT_EQ(certificatesIn(stores.OnDemand()), 0);
  EXPECT_EQ(verify(stores.OnDemand(), leaf.get()), X509_V_OK);
  EXPECT_EQ(certificatesIn(stores.OnDemand()), 1);
  EXPECT_EQ(certificatesIn(stores.Whole()), 13);
  // Installing again keeps the one lookup and what it found.
  ASSERT_TRUE(stores.Install());
  EXPECT_EQ(verify(stores.OnDemand(), leaf.get()), X509_V_OK);
  EXPECT_EQ(certificatesIn(stores.OnDemand()), 1);
}

// Each chain verified against the bundle read on demand and loaded whole:
// the same outcome, error and all.
TEST(RootBundleLookup, DecidesAsTheWholeBundleDoes) {
  Ca rootA = makeRoot("Kivo Root A", 1);
  Ca rootB = makeRoot("Kivo Root B", 2);
  // A renewed root: the old subject, a new key; listed after the old one.
  Ca renewed{newKey(), nullptr};
  renewed.cert =
      makeCert(X509_get_subject_name(rootA.cert.get()), renewed.key.get(),
               X509_get_subject_name(rootA.cert.get()), renewed.key.get(), nullptr, true, 3);
  // An intermediate in the bundle whose own root is not.
  Ca absentRoot = makeRoot("Kivo Absent Root", 4);
  Ca intermediate{newKey(), nullptr};
  intermediate.cert = issue(absentRoot, X509_get_subject_name(absentRoot.cert.get()),
                            "Kivo Intermediate", true, intermediate.key.get(), 5);
  // Not in the bundle, but under a bundle root's name.
  Ca impostor = makeRoot("Kivo Root A", 6);

  Key key = newKey();
  Name rootBOtherwise = commonName("  KIVO   ROOT b ", V_ASN1_PRINTABLESTRING);
  struct Case {
    const char* what;
    Cert leaf;
    std::vector<X509*> sent;
    int want;
  };
  Case cases[] = {
      {"a root found by its subject",
       issue(rootB, X509_get_subject_name(rootB.cert.get()), "b", false, key.get(), 10),
       {},
       X509_V_OK},
      {"an issuer name written in another form of the root's subject",
       issue(rootB, rootBOtherwise.get(), "b2", false, key.get(), 11),
       {},
       X509_V_OK},
      {"the second of two roots that share a subject",
       issue(renewed, X509_get_subject_name(rootA.cert.get()), "a2", false, key.get(), 12),
       {},
       X509_V_OK},
      {"the first of them",
       issue(rootA, X509_get_subject_name(rootA.cert.get()), "a", false, key.get(), 13),
       {},
       X509_V_OK},
      {"an intermediate of the bundle ends the chain",
       issue(intermediate, X509_get_subject_name(intermediate.cert.get()), "i", false, key.get(),
             14),
       {},
       X509_V_OK},
      {"a root's name on another key",
       issue(impostor, X509_get_subject_name(impostor.cert.get()), "x", false, key.get(), 15),
       {},
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
      {"a chain to a root of no bundle",
       issue(absentRoot, X509_get_subject_name(absentRoot.cert.get()), "y", false, key.get(), 16),
       {absentRoot.cert.get()},
       X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN},
  };
  for (Case& c : cases) {
    // A fresh pair of stores for each chain, so that no chain finds what
    // an earlier one brought in.
    BundleStores stores(
        {rootA.cert.get(), rootB.cert.get(), renewed.cert.get(), intermediate.cert.get()});
    ASSERT_TRUE(stores.Indexed());
    ASSERT_TRUE(stores.Install());
    EXPECT_EQ(verify(stores.Whole(), c.leaf.get(), c.sent), c.want) << c.what << " (whole)";
    EXPECT_EQ(verify(stores.OnDemand(), c.leaf.get(), c.sent), c.want) << c.what;
  }
}

}  // namespace
}  // namespace kivo::platform
