// The hot-path functions built on the portable word-at-a-time scanner only
// (see json/scan.h). IsValid and Reindent use the fastest scanner the build
// target has; on x86-64 that is the SSE2 one, and these twins let the tests
// check that both give the same answers. On other machines the two are the
// same code.
#pragma once

#include <string_view>

#include "base/output.h"

namespace kivo::json {

// IsValid, computed with the portable scanner.
bool IsValidPortable(std::string_view text);

// Reindent, computed with the portable scanner.
void ReindentPortable(std::string_view text, Output& out);

}  // namespace kivo::json
