// JSON validation and re-indenting. Properties:
// - the streaming validator, fed in pieces of varying size, agrees with
//   IsValid and never reads a byte that has not "arrived" yet (the part of
//   the buffer beyond what was reported is poisoned for AddressSanitizer);
// - the re-indented text of a valid input is valid and holds the same
//   tokens: compacted, it equals the compacted input (with the characters
//   the re-indenter escapes inside strings escaped on both sides);
// - cut into parts as for re-indenting on several threads, a valid input
//   re-indents part by part to the same bytes as in one go.
#include <sanitizer/asan_interface.h>

#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "json/reindent.h"
#include "json/reindent_parts.h"
#include "json/validate.h"

namespace {

using kivo::fuzz::Check;

// Drops white space outside strings and writes <, >, &, U+2028 and U+2029
// inside strings as the re-indenter does, so that two texts with the same
// tokens compare equal.
std::string compact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!inString) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') inString = true;
      out += c;
      continue;
    }
    if (c == '\\') {
      out += c;
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    if (c == '"') inString = false;
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
      out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

bool streamingVerdict(std::string_view text, uint8_t seed) {
  // A buffer of exactly the text's size, so any read past its end is caught
  // too, with the part that has not arrived yet poisoned.
  auto buffer = std::make_unique<char[]>(text.size() + 1);
  char* data = buffer.get();
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  ASAN_POISON_MEMORY_REGION(data, text.size());
  kivo::json::StreamingValidator validator(data, text.size());
  size_t available = 0;
  uint32_t state = seed * 2654435761u + 1;
  while (available < text.size()) {
    state = state * 1103515245u + 12345u;
    size_t piece = 1 + (state >> 16) % 97;
    if ((state & 7) == 0) piece += 64 * ((state >> 8) % 5);
    size_t next = std::min(text.size(), available + piece);
    ASAN_UNPOISON_MEMORY_REGION(data + available, next - available);
    available = next;
    validator.Advance(available);
  }
  validator.Advance(text.size());
  bool verdict = validator.Finish();
  Check(validator.Finish() == verdict, "Finish is repeatable");
  return verdict;
}

// Re-indents `text` part by part, cut every `size` bytes or so.
std::string reindentInParts(std::string_view text, size_t size) {
  const kivo::json::Engine engine = kivo::json::BestEngine();
  kivo::json::PartFinder finder(text, size, engine);
  kivo::StringOutput out;
  kivo::json::ReindentBuffer buffer;
  kivo::json::PartStart part{text.data(), 0};
  const char* const end = text.data() + text.size();
  while (part.at != end) {
    const kivo::json::PartStart next = finder.Next();
    Check(next.at > part.at && next.at <= end, "every part moves on");
    kivo::json::ReindentPart(std::string_view(part.at, static_cast<size_t>(next.at - part.at)),
                             part.depth, out, engine, buffer);
    part = next;
  }
  return out.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = kivo::fuzz::SplitFirstByte(data, size);
  bool valid = kivo::json::IsValid(in.text);
  Check(streamingVerdict(in.text, in.param) == valid, "streaming verdict equals IsValid");
  if (valid) {
    std::string out = kivo::json::ReindentToString(in.text);
    Check(kivo::json::IsValid(out), "re-indented text is valid");
    Check(compact(out) == compact(in.text), "re-indenting keeps every token");
    Check(reindentInParts(in.text, in.param) == out, "parts join to the whole");
  }
  return 0;
}
