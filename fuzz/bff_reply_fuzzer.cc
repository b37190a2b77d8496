// BFF reply decoding. Properties: a result is a view into the body and,
// for a valid body, itself one valid JSON text; decoding with and without
// the knowledge that the body is valid gives the same outcome.
#include "client/bff.h"
#include "fuzz/fuzz_util.h"
#include "json/validate.h"

using kivo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = kivo::fuzz::AsText(data, size);
  auto checked = kivo::client::DecodeBffReply(body, kivo::json::Validated::kNo);
  bool valid = kivo::json::IsValid(body);
  if (!checked) {
    Check(valid, "only a valid reply carries a BFF error");
  } else {
    Check(checked->valid == valid, "the decoder's verdict is the validator's");
    if (checked->data && !checked->data->empty()) {
      std::string_view result = *checked->data;
      Check(result.data() >= body.data() &&
                result.data() + result.size() <= body.data() + body.size(),
            "the result is a view into the body");
      Check(kivo::json::IsValid(result), "the result is one valid JSON text");
    }
  }
  if (valid) {
    auto trusted = kivo::client::DecodeBffReply(body, kivo::json::Validated::kYes);
    Check(trusted.has_value() == checked.has_value(), "knowing validity changes nothing");
    if (trusted && checked) {
      Check(trusted->data == checked->data, "knowing validity gives the same result");
    } else if (!trusted && !checked) {
      Check(trusted.error().Message() == checked.error().Message(), "the same BFF error");
    }
  }
  return 0;
}
