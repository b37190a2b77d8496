// minisign public keys and signature files from the download site. The
// first byte chooses what the rest is read as: a key line, or a signature
// file that is then checked against a fixed key and a fixed file (a
// random signature must never verify).
#include "fuzz/fuzz_util.h"
#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = kivo::fuzz::SplitFirstByte(data, size);
  if (in.param % 2 == 0) {
    (void)kivo::update::ParsePublicKey(in.text);
    return 0;
  }
  auto signature = kivo::update::ParseSignature(in.text);
  if (!signature) return 0;
  kivo::update::PublicKey key;  // all zero: no signature made by a real key matches it
  key.keyID = signature->keyID;
  kivo::fuzz::Check(!kivo::update::Verify(key, *signature, "release bytes").has_value(),
                    "a made-up signature does not verify");
  kivo::update::Blake2b512 hash;
  hash.Update("release bytes");
  (void)kivo::update::VerifyDigest(key, *signature, hash.Final());
  return 0;
}
