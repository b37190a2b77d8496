// Writing JSON: string literals with the escapes kivo always uses, numbers
// as ECMAScript writes a double, and compact text with sorted keys.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace kivo::json {

// Appends `s` as a JSON string literal: the standard escapes (\" \\ \b \f
// \n \r \t, other control bytes as \u00XX), <, > and & as \u003c, \u003e,
// \u0026, U+2028 and U+2029 as \u2028 and \u2029; invalid UTF-8 bytes are
// written as \ufffd.
void AppendString(std::string& out, std::string_view s);

// A finite double as ECMAScript's Number::toString writes it: the shortest
// digits that read back to the same value, exponent form only below 1e-6
// or from 1e21 up ("100", "0.1", "1e+21", "1.5e-7", "-0" is "0").
std::string FormatNumber(double v);

// `v` written compactly: no white space, object members sorted by key in
// byte order (of two members with the same key the later one wins), numbers
// passed through a double and written with FormatNumber, strings with
// AppendString.
std::string WriteCompact(const Value& v);

}  // namespace kivo::json
