/*
 * Converts bytes to base64 text and back, in the standard and the URL alphabet. Encode does all
 * the encoding work, and EncodeRawUrl rewrites its output. Both decoders share decodeWith, which
 * wants whole groups of four and gives nullopt for any other input.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace kivo::base64 {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte to its six-bit value, or -1 outside the alphabet. The index is cast because plain
// char may be negative.
std::array<int8_t, 256> reverseTable(const char* alphabet) {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}

std::optional<std::string> decodeWith(std::string_view text, const char* alphabet) {
  static const std::array<int8_t, 256> stdTable = reverseTable(kStd);
  static const std::array<int8_t, 256> urlTable = reverseTable(kUrl);
  // Compares addresses, not text, so callers must pass kStd or kUrl itself.
  const std::array<int8_t, 256>& table = alphabet == kStd ? stdTable : urlTable;
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        // Padding may only close the last group, and only its last two places.
        if (!last || j < 2) return std::nullopt;
        ++pad;
        // Shifts in zeros so the real bits keep their places: "TWE=" gives 0x4D6100, and one pad
        // leaves the two bytes "Ma".
        v <<= 6;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      int8_t d = table[static_cast<unsigned char>(c)];
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<char>(v >> 8));
    if (pad < 1) out.push_back(static_cast<char>(v));
  }
  return out;
}

}  // namespace

std::string Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                 static_cast<uint8_t>(data[i + 2]);
    out.push_back(kStd[v >> 18]);
    out.push_back(kStd[(v >> 12) & 63]);
    out.push_back(kStd[(v >> 6) & 63]);
    out.push_back(kStd[v & 63]);
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    // A lone "M" (0x4D) becomes 0x4D0000 and is written "TQ==".
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(data[i + 1]) << 8;
    out.push_back(kStd[v >> 18]);
    out.push_back(kStd[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kStd[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string EncodeRawUrl(std::string_view data) {
  std::string s = Encode(data);
  for (char& c : s) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::optional<std::string> Decode(std::string_view text) { return decodeWith(text, kStd); }

// Padding is required, so EncodeRawUrl's output may need "=" added first, as ParseJWTClaims does.
std::optional<std::string> DecodeUrl(std::string_view text) { return decodeWith(text, kUrl); }

}  // namespace kivo::base64
