// The server certificate check over the Windows certificate functions: the
// certificate Schannel received, a chain built from it (with the other
// certificates the server sent) to the current user's trusted roots, then
// the system's SSL policy on that chain for the host name.
#include "platform/tls_check.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <cstddef>
#include <string_view>

#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

// Owner of what a certificate function handed out, given back by `Free`.
template <class T, auto Free>
class Owned {
 public:
  Owned() = default;
  ~Owned() {
    if (value_ != nullptr) Free(value_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* out() { return &value_; }
  T get() const { return value_; }

 private:
  T value_ = nullptr;
};

using CertificateRef = Owned<PCCERT_CONTEXT, ::CertFreeCertificateContext>;
using ChainRef = Owned<PCCERT_CHAIN_CONTEXT, ::CertFreeCertificateChain>;
using EngineRef = Owned<HCERTCHAINENGINE, ::CertFreeCertificateChainEngine>;

std::unexpected<Error> problem(std::string_view words) {
  return Fail("SSL certificate problem: " + std::string(words));
}

// Why a chain that reaches no trusted root is refused, told apart the way
// OpenSSL tells it: a lone self-signed certificate, a chain ending in a
// self-signed root, or a chain that stops before any root.
std::string_view untrustedWords(PCCERT_CHAIN_CONTEXT chain) {
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  const CERT_CHAIN_ELEMENT* last = simple->rgpElement[simple->cElement - 1];
  if ((last->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) == 0) {
    return "unable to get local issuer certificate";
  }
  return simple->cElement == 1 ? "self-signed certificate"
                               : "self-signed certificate in certificate chain";
}

// Which of the two time faults the chain has: a certificate not valid yet,
// or (otherwise) one that has expired.
std::string_view timeWords(PCCERT_CHAIN_CONTEXT chain) {
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i) {
    const CERT_CHAIN_ELEMENT* element = simple->rgpElement[i];
    if ((element->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) != 0 &&
        ::CertVerifyTimeValidity(nullptr, element->pCertContext->pCertInfo) < 0) {
      return "certificate is not yet valid";
    }
  }
  return "certificate has expired";
}

}  // namespace

bool ChecksServerCertificate() { return true; }

Result<TrustedRoots> SystemTrustedRoots() { return TrustedRoots{}; }

Result<void> CheckServerCertificate(const void* tlsContext, const std::string& host) {
  if (tlsContext == nullptr) return problem("no server certificate: no TLS connection");
  CertificateRef cert;
  auto* context = static_cast<CtxtHandle*>(const_cast<void*>(tlsContext));
  SECURITY_STATUS got =
      ::QueryContextAttributesW(context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, cert.out());
  if (got != SEC_E_OK || cert.get() == nullptr) {
    return problem("no server certificate: " + WinErrorText(static_cast<unsigned long>(got)));
  }

  // The chain to a root of the current user's store (which includes the
  // machine's), through the certificates the server sent beside its own.
  // Revocation is left to Schannel, which asks for it during the handshake.
  LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
  // An engine of its own for each check, so that the roots are read as the
  // store holds them now: some implementations of the shared engine keep
  // the roots they read first.
  // The configuration's first form, which every version takes; nothing of
  // the later fields is used.
  CERT_CHAIN_ENGINE_CONFIG engineConfig{};
  engineConfig.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot);
  EngineRef engine;
  if (!::CertCreateCertificateChainEngine(&engineConfig, engine.out())) {
    return problem(WinErrorText(::GetLastError()));
  }
  ChainRef chain;
  if (!::CertGetCertificateChain(engine.get(), cert.get(), nullptr, cert.get()->hCertStore,
                                 &chainPara, 0, nullptr, chain.out())) {
    return problem(WinErrorText(::GetLastError()));
  }

  // The chain's own faults first, in the order OpenSSL reports them. The
  // SSL policy below would report most of them too, but not every
  // implementation of it flags a chain that stops short of any root.
  DWORD faults = chain.get()->TrustStatus.dwErrorStatus;
  if ((faults &
       (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_CYCLIC)) != 0) {
    return problem(untrustedWords(chain.get()));
  }
  if ((faults & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) {
    return problem("certificate signature failure");
  }
  if ((faults & CERT_TRUST_IS_NOT_TIME_VALID) != 0) return problem(timeWords(chain.get()));
  if ((faults & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) {
    return problem("unsupported certificate purpose");
  }
  if ((faults & CERT_TRUST_IS_REVOKED) != 0) return problem("certificate revoked");

  std::wstring serverName = Widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = serverName.data();
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  policyPara.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policyPara,
                                          &status)) {
    return problem(WinErrorText(::GetLastError()));
  }
  switch (status.dwError) {
    case 0: return {};
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return Fail("SSL: no alternative certificate subject name matches target host name '" + host +
                  "'");
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
    case static_cast<DWORD>(CERT_E_CHAINING): return problem(untrustedWords(chain.get()));
    case static_cast<DWORD>(CERT_E_EXPIRED): return problem(timeWords(chain.get()));
    case static_cast<DWORD>(CERT_E_WRONG_USAGE): return problem("unsupported certificate purpose");
    case static_cast<DWORD>(CRYPT_E_REVOKED): return problem("certificate revoked");
    default: return problem(WinErrorText(status.dwError));
  }
}

}  // namespace kivo::platform
