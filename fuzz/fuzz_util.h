// Helpers shared by the fuzz targets: splitting the input into a few
// parameters and a body, and stopping loudly when a property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kivo::fuzz {

// Aborts the run with `what` on standard error; libFuzzer then stores the
// input that did it as a crash file.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Takes the first byte of the input as a small parameter (0 when empty) and
// leaves the rest as the text under test.
struct Input {
  uint8_t param = 0;
  std::string_view text;
};

inline Input SplitFirstByte(const uint8_t* data, size_t size) {
  Input in;
  if (size > 0) {
    in.param = data[0];
    in.text = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  return in;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace kivo::fuzz
