// Access tokens in tests, made one way: by the sandbox's signer
// (sandbox/access_token.h) under the fakes' fixed key, so a token a test
// makes is one the fake web app would hand out and the fake service accepts.
#pragma once

#include <string>

#include "sandbox/access_token.h"

namespace kivo::testing {

// The sandbox's signer with the key every fake signs and checks with.
sandbox::TokenSigner TestTokenSigner();

// An access token as the auth server hands it out: data.user.id `userId`,
// data.user.email `email`, company `companyId`, issued now and valid for
// the sandbox's token lifetime.
std::string TestAccessToken(const std::string& userId, const std::string& email,
                            const std::string& companyId = "");

}  // namespace kivo::testing
