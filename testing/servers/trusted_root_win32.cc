/*
 * Adds a certificate to the current user's Root store on construction and deletes that entry on
 * destruction; a failed step sets failure_ and leaves later handles null, so the destructor undoes
 * only what was done.
 */
#include "testing/servers/trusted_root.h"

#include <windows.h>
#include <wincrypt.h>

#include "testing/files/temp_dir.h"

namespace kivo::testing {

TrustedRoot::TrustedRoot(const std::string& derFile) {
  std::string der = ReadAll(derFile);
  // An empty file ends here too, before the store is opened.
  if (der.empty()) {
    failure_ = "cannot read " + derFile;
    return;
  }
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) {
    failure_ = "cannot open the user's root store: error " + std::to_string(::GetLastError());
    return;
  }
  // Kept before the add, so that the destructor closes the store even when adding fails.
  store_ = store;
  PCCERT_CONTEXT added = nullptr;
  if (!::CertAddEncodedCertificateToStore(
          store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
    failure_ = "cannot add " + derFile + ": error " + std::to_string(::GetLastError());
    return;
  }
  added_ = added;
  // Written through to where every other opening of the store reads it.
  ::CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

TrustedRoot::~TrustedRoot() {
  // Deleting frees the context too.
  if (added_ != nullptr) {
    ::CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(added_));
    ::CertControlStore(static_cast<HCERTSTORE>(store_), 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  // Closed last, because the deletion and its commit need the open store.
  if (store_ != nullptr) ::CertCloseStore(static_cast<HCERTSTORE>(store_), 0);
}

}  // namespace kivo::testing
