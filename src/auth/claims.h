// Reading the user's identity out of an access token (a JSON Web Token).
// Only the payload is read; the signature is not checked, as the token is
// used exactly as the service handed it to the web page.
#pragma once

#include <string>
#include <string_view>

namespace kivo::auth {

struct Claims {
  std::string userID;  // data.user.id
  std::string email;   // data.user.email
};

// Decodes the second "."-separated piece of `token` (base64url, padding
// added as needed) as JSON claims. Never fails: a token that is not a JWT, a
// payload that does not decode, or claims of an unexpected shape (data or
// data.user not an object, id or email not a string, exp not an integer
// that fits in 64 bits) give two empty texts. null counts as absent.
Claims ParseJWTClaims(std::string_view token);

}  // namespace kivo::auth
