// The access-token claims reader: any text, never a crash, and claims only
// from a token that has a payload piece.
#include "auth/claims.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view token = kivo::fuzz::AsText(data, size);
  auto claims = kivo::auth::ParseJWTClaims(token);
  if (token.find('.') == std::string_view::npos) {
    kivo::fuzz::Check(claims.userID.empty() && claims.email.empty(),
                      "no claims without a payload piece");
  }
  return 0;
}
