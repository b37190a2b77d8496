// Makes the sandbox's release key pair when the sandbox build is configured:
// writes the secret key line to the file named by argv[1] (owner-only) and
// prints the public key line. Run by CMake's try_run, so it stands alone.
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

std::string base64(const unsigned char* data, size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || sodium_init() < 0) return 1;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  unsigned char keyID[8];
  crypto_sign_keypair(pk, sk);
  randombytes_buf(keyID, sizeof keyID);
  unsigned char secretLine[2 + 8 + sizeof sk] = {'E', 'd'};
  unsigned char publicLine[2 + 8 + sizeof pk] = {'E', 'd'};
  for (size_t i = 0; i < 8; ++i) secretLine[2 + i] = publicLine[2 + i] = keyID[i];
  for (size_t i = 0; i < sizeof sk; ++i) secretLine[10 + i] = sk[i];
  for (size_t i = 0; i < sizeof pk; ++i) publicLine[10 + i] = pk[i];
  umask(077);
  FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%s\n", base64(secretLine, sizeof secretLine).c_str());
  if (std::fclose(f) != 0) return 1;
  std::printf("%s", base64(publicLine, sizeof publicLine).c_str());
  return 0;
}
