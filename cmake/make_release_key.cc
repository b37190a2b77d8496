// Makes the sandbox's release key pair when the sandbox build is configured:
// writes the secret key line to the file named by argv[1] (owner-only) and
// prints the public key line. CMake's try_run builds it with the sandbox's
// signer (src/sandbox/release_signer.cc) and what that needs of src/base.
#include <sys/stat.h>

#include <cstdio>

#include "sandbox/release_signer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  auto secretLine = kivo::sandbox::MakeReleaseKey();
  if (!secretLine) return 1;
  auto publicLine = kivo::sandbox::PublicKeyLine(*secretLine);
  if (!publicLine) return 1;
  umask(077);
  FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%s\n", secretLine->c_str());
  if (std::fclose(f) != 0) return 1;
  std::printf("%s", publicLine->c_str());
  return 0;
}
