// Validation of JSON text (RFC 8259). This is the first half of the hot path:
// every reply kivo prints is validated before it is re-indented.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "json/engine.h"

namespace kivo::json {

// Deepest nesting of arrays and objects accepted; deeper text is invalid.
inline constexpr int kMaxDepth = 10000;

// True when `text` holds exactly one JSON value, with optional white space
// (space, tab, line feed, carriage return) before and after it, nested at
// most kMaxDepth levels. Strings may hold any byte from 0x20 up except an
// unescaped quote or backslash; their bytes are not checked as UTF-8.
// Runs in constant stack space. Uses `engine`, which must be supported on
// this machine; every engine gives the same verdict.
bool IsValid(std::string_view text, Engine engine = BestEngine());

// How validation checks numbers. kAdaptive: on the bit masks of stage one
// in stretches dense with numbers, one at a time elsewhere (the program's
// choice). kOneAtATime: always one at a time, so that a benchmark can show
// what the adaptive checks gain. The verdict is the same.
enum class NumberChecks { kAdaptive, kOneAtATime };
bool IsValid(std::string_view text, Engine engine, NumberChecks numbers);

// Validates a text while it arrives, front to back, in a buffer that does
// not move, so that validation overlaps the download. The verdict is
// exactly IsValid's for the whole text.
//
// It never reads a byte at or beyond data + available (another thread may
// be writing there): a token that may reach past what has arrived waits
// for the next Advance. Whole 64-byte blocks are processed as they arrive;
// the short tail only at Advance(size).
//
// One thread at a time uses an object; the caller makes sure the bytes it
// reports with Advance are visible to that thread (a mutex, an atomic with
// release/acquire, a thread join). The buffer must outlive the object.
class StreamingValidator {
 public:
  // `data` is where the whole text will stand, `size` its final length
  // (known in advance). Nothing is read yet. `engine` as for IsValid.
  StreamingValidator(const char* data, size_t size, Engine engine = BestEngine());
  ~StreamingValidator();
  StreamingValidator(StreamingValidator&&) noexcept;
  StreamingValidator& operator=(StreamingValidator&&) noexcept;
  StreamingValidator(const StreamingValidator&) = delete;
  StreamingValidator& operator=(const StreamingValidator&) = delete;

  // The first `available` bytes (growing from call to call, at most size)
  // are now in place. Validates as far as it can without reading a single
  // byte at or beyond data + available, and returns. May be called any
  // number of times; cheap when little is new. A smaller `available` than
  // before is taken as no news; a larger one than `size` as `size`.
  void Advance(size_t available);

  // Whether a failure has already been found (the text is invalid whatever
  // follows).
  bool Failed() const;

  // After Advance(size): the verdict, identical to IsValid(text). Before
  // that, false (the text is not all there). May be called again.
  bool Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kivo::json
