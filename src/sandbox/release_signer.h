// Signing the sandbox's releases in the minisign formats kivo's updater
// checks. The sandbox's release key is made by its build (never the real
// release key); its secret half is one base64 line of "Ed" + key ID (8
// bytes) + Ed25519 secret key (64 bytes), the public half the usual base64
// line of "Ed" + key ID + public key (32 bytes).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::sandbox {

// The ".minisig" text of `content`: a prehashed ("ED") signature of its
// BLAKE2b-512 digest and a global signature over that signature and
// `trustedComment`. Fails with "malformed release key" when `secretLine`
// is not a secret key line.
Result<std::string> SignRelease(std::string_view secretLine, std::string_view content,
                                std::string_view trustedComment);

// The public key line that belongs to `secretLine`.
Result<std::string> PublicKeyLine(std::string_view secretLine);

}  // namespace kivo::sandbox
