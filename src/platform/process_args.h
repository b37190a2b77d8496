// How a program and its arguments become one Windows command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform {

// Quotes one argument by the rules Windows programs (the C runtime's and
// CommandLineToArgvW's) use to split a command line: an argument with a
// space, tab or quote, or an empty one, is put in quotes; quotes inside are
// escaped with a backslash, and backslashes before a quote (or before the
// closing quote) are doubled. Other text is left as it is.
std::string QuoteArgument(std::string_view arg);

// `program` and `args` quoted and joined by spaces.
std::string QuoteCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace kivo::platform
