// The JSON value reader used for BFF replies, DevTools messages and the
// credentials file. Properties: the full reader, the shallow reader (at a
// depth taken from the first byte) and the validator agree on what is
// valid; every Raw() span lies inside the text; ParseFirst never fails on a
// text that Parse accepts.
#include "fuzz/fuzz_util.h"
#include "json/validate.h"
#include "json/value.h"

namespace {

using kivo::fuzz::Check;

void checkSpans(const kivo::json::Value& v, std::string_view text) {
  std::string_view raw = v.Raw();
  Check(raw.data() >= text.data() && raw.data() + raw.size() <= text.data() + text.size(),
        "Raw() lies inside the text");
  for (const auto& item : v.Items()) checkSpans(item, text);
  for (const auto& member : v.Members()) checkSpans(member.second, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = kivo::fuzz::SplitFirstByte(data, size);
  auto full = kivo::json::Parse(in.text);
  auto shallow = kivo::json::ParseShallow(in.text, in.param % 4);
  Check(full.has_value() == kivo::json::IsValid(in.text), "Parse agrees with IsValid");
  Check(full.has_value() == shallow.has_value(), "ParseShallow agrees with Parse");
  if (full) {
    checkSpans(*full, in.text);
    checkSpans(*shallow, in.text);
    Check(kivo::json::ParseFirst(in.text).has_value(), "ParseFirst accepts what Parse accepts");
  } else {
    (void)kivo::json::ParseFirst(in.text);
  }
  return 0;
}
