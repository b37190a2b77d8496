/*
 * Signs test tokens under one fixed 32-byte key, taking issue and expiry from a single clock
 * reading so the lifetime is exactly kTokenSeconds.
 */
#include "testing/servers/access_token.h"

#include "sandbox/routes.h"

namespace kivo::testing {

sandbox::TokenSigner TestTokenSigner() { return sandbox::TokenSigner(std::string(32, 'k')); }

std::string TestAccessToken(const std::string& userId, const std::string& email,
                            const std::string& companyId) {
  int64_t now = sandbox::UnixNow();
  return TestTokenSigner().Sign({userId, email, companyId, now, now + sandbox::kTokenSeconds});
}

}  // namespace kivo::testing
