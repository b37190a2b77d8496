// Trusts a root certificate for the current user while the object lives
// (Windows only: the tests under Wine change the store of their own
// prefix). Tests only; kivo itself never changes the certificate store.
#pragma once

#include <string>

namespace kivo::testing {

class TrustedRoot {
 public:
  // Adds the DER-encoded certificate in file `derFile` to the current
  // user's trusted root certificates.
  explicit TrustedRoot(const std::string& derFile);
  // Takes it out again.
  ~TrustedRoot();
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;

  // Empty when the certificate was added; else why it was not.
  const std::string& Failure() const { return failure_; }

 private:
  void* store_ = nullptr;        // the opened store
  const void* added_ = nullptr;  // the certificate as the store holds it
  std::string failure_;
};

}  // namespace kivo::testing
