// The manual page kivo(1), written from the command table so that it lists
// exactly what the help screen lists.
#pragma once

#include <string>
#include <string_view>

namespace kivo::docgen {

// `text` safe as running text in a roff document: backslashes as \e,
// hyphen-minus as \- (so that commands and options copy as typed), and a
// leading "." or "'" kept from being read as a request.
std::string RoffText(std::string_view text);

// The whole page in the man macros, for kivo `version`.
std::string ManPage(std::string_view version);

}  // namespace kivo::docgen
