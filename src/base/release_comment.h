// What ties a signed release to the one file and version it was published
// as. The signature's trusted comment is covered by its global signature, so
// a release carries, among the comment's space- or tab-separated fields,
// "file:<asset name>" and "version:<version>". Without these a download site
// could serve any older signed build, or the build of another platform,
// under the current name. The comment is written here only: by the
// sandbox's download site, and by the release scripts through the
// build-time tool kivo-release-comment (cmake/release_comment.cc), which
// `kivo update` then checks here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kivo {

// The trusted comment a release is signed with:
// "timestamp:<unixSeconds> file:<asset> version:<version>".
std::string ReleaseComment(int64_t unixSeconds, std::string_view asset, std::string_view version);

// Succeeds when one field of `comment` is exactly "file:" + `asset` and
// another exactly "version:" + `version` (fields are separated by spaces
// and tabs; other fields are ignored). Fails with "signature is not for
// file <asset>" or "signature is not for version <version>", the file
// checked first.
Result<void> CheckReleaseComment(std::string_view comment, std::string_view asset,
                                 std::string_view version);

}  // namespace kivo
