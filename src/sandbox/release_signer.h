// Release keys and signatures in the minisign formats kivo's updater checks:
// the one signer of the sandbox, of the tests' download site and of the
// build that makes the sandbox's release key (never the real release key).
// A secret key line is one base64 line of "Ed" + key ID (8 bytes) + Ed25519
// secret key (64 bytes), the public key line the usual base64 line of
// "Ed" + key ID + public key (32 bytes).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo::sandbox {

// The secret key line of a fresh random key pair with a random key ID.
// Fails with "could not start libsodium".
Result<std::string> MakeReleaseKey();

// How the file is signed: prehashed ("ED", over the BLAKE2b-512 digest of
// the file, what releases use) or legacy ("Ed", over the file itself).
enum class SignatureKind { kPrehashed, kLegacy };

// The ".minisig" text of `content`: a signature of `kind` and a global
// signature over that signature and `trustedComment`. Fails with
// "malformed release key" when `secretLine` is not a secret key line.
Result<std::string> SignRelease(std::string_view secretLine, std::string_view content,
                                std::string_view trustedComment,
                                SignatureKind kind = SignatureKind::kPrehashed);

// The public key line that belongs to `secretLine`.
Result<std::string> PublicKeyLine(std::string_view secretLine);

// The same key under the 8-byte `keyID`: a key that merely claims to be
// another. Fails with "malformed release key" when `secretLine` is not a
// secret key line or `keyID` is not 8 bytes.
Result<std::string> WithKeyID(std::string_view secretLine, std::string_view keyID);

}  // namespace kivo::sandbox
