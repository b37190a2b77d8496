// Base64 of RFC 4648 in the standard alphabet (section 4) and the URL- and
// filename-safe alphabet (section 5), always with "=" padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::base64 {

// Encodes `data` in the standard alphabet, padded.
std::string Encode(std::string_view data);

// Encodes `data` in the URL-safe alphabet without padding, as JSON Web
// Tokens carry their pieces.
std::string EncodeRawUrl(std::string_view data);

// Decodes padded text of the standard alphabet; nullopt when a character is
// outside the alphabet, the length is not a multiple of four, or padding
// stands anywhere but at the end.
std::optional<std::string> Decode(std::string_view text);

// The same for the URL-safe alphabet ("-" and "_" for 62 and 63).
std::optional<std::string> DecodeUrl(std::string_view text);

}  // namespace kivo::base64
