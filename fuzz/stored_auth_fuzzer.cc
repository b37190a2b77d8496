// The credentials file reader. Properties: a record that reads back and can
// be written reads back from what was written; and writing settles: the
// second write and the third are the same bytes. (A write may differ from
// what was read: invalid UTF-8 in a string is written as the escape
// \ufffd, which reads back as the character U+FFFD and is then written as
// it is.)
#include "auth/stored_auth.h"
#include "fuzz/fuzz_util.h"

using kivo::fuzz::Check;

namespace {

std::string writeAgain(const std::string& file) {
  auto record = kivo::auth::DecodeAuth(file);
  Check(record.has_value(), "a written record reads back");
  auto written = kivo::auth::EncodeAuth(*record);
  Check(written.has_value(), "a record read from a written file can be written");
  return *written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto first = kivo::auth::DecodeAuth(kivo::fuzz::AsText(data, size));
  if (!first) return 0;
  auto written = kivo::auth::EncodeAuth(*first);
  if (!written) return 0;
  std::string second = writeAgain(*written);
  Check(writeAgain(second) == second, "writing the credentials file settles");
  return 0;
}
