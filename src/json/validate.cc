// Validation in two stages. json/structure.h checks the insides of strings
// (and, where numbers are dense, the numbers) and finds where each token
// starts, 64 bytes at a time; the walk of json/walk.h then takes the tokens
// in order and checks that they follow the grammar.
//
// StreamingValidator runs the same two stages on a text that is still
// arriving: Structure scans only the whole blocks in place (plus the few
// bytes its escape check looks ahead), and the walk stops where the
// positions run out, or at a number or literal that may go on past what has
// arrived, saving where it stood; the next Advance goes on from there. Both
// stages carry their state from block to block anyway, so the verdict is
// the same as for the whole text at once.
#include "json/validate.h"

#include <algorithm>
#include <cstddef>

#include "json/portable.h"
#include "json/scan.h"
#include "json/structure.h"
#include "json/walk.h"

namespace kivo::json {
namespace {

template <class Scan>
bool isValidWith(std::string_view text) {
  Structure structure(text, Structure::Purpose::kValidate,
                      Scan::BlockEngine());
  walk::DepthStack stack;
  walk::WalkState state;
  return walk::Walk<Scan, walk::WalkMode::kWhole>(
             structure, stack, state, text.data() + text.size(), true) ==
         walk::Verdict::kValid;
}

}  // namespace

bool IsValid(std::string_view text) { return isValidWith<scan::Fast>(text); }

bool IsValidPortable(std::string_view text) {
  return isValidWith<scan::Portable>(text);
}

struct StreamingValidator::State {
  State(const char* text, size_t length)
      : data(text),
        size(length),
        structure(std::string_view(text, length),
                  Structure::Purpose::kValidate, scan::Fast::BlockEngine()) {
    structure.SetLimit(data);
  }

  const char* const data;
  const size_t size;
  size_t available = 0;  // what the last Advance reported
  walk::Verdict verdict = walk::Verdict::kMore;
  Structure structure;
  walk::DepthStack stack;
  walk::WalkState walk;
};

StreamingValidator::StreamingValidator(const char* data, size_t size)
    : state_(std::make_unique<State>(data, size)) {}
StreamingValidator::~StreamingValidator() = default;
StreamingValidator::StreamingValidator(StreamingValidator&&) noexcept =
    default;
StreamingValidator& StreamingValidator::operator=(
    StreamingValidator&&) noexcept = default;

void StreamingValidator::Advance(size_t available) {
  State& s = *state_;
  if (s.verdict != walk::Verdict::kMore) return;
  available = std::min(available, s.size);
  if (available < s.size) {
    if (available <= s.available) return;
    s.available = available;
    // The walk can only get further once Structure can scan another block:
    // it stopped where the scanned positions ran out, or at a token that
    // reaches past the last scanned block.
    const size_t scanned = static_cast<size_t>(s.structure.Scanned() - s.data);
    if (available - scanned < Structure::kBlockSize + Structure::kLookAhead) {
      return;
    }
  }
  s.available = available;
  const char* const limit = s.data + available;
  s.structure.SetLimit(limit);
  s.verdict = walk::Walk<scan::Fast, walk::WalkMode::kStreaming>(
      s.structure, s.stack, s.walk, limit, available == s.size);
}

bool StreamingValidator::Failed() const {
  return state_->verdict == walk::Verdict::kInvalid;
}

bool StreamingValidator::Finish() {
  return state_->verdict == walk::Verdict::kValid;
}

}  // namespace kivo::json
