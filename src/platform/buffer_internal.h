// What buffer.cc needs of each platform: memory by whole pages, straight
// from the system, that goes back to it as soon as it is released.
// Internal to platform/.
#pragma once

#include <cstddef>

namespace kivo::platform::internal {

// The unit mapped sizes are rounded up to.
size_t PageUnit();
// Fresh, zeroed, writable pages; throws std::bad_alloc.
char* MapPages(size_t bytes);
// Gives back what MapPages or GrowPages returned, with the size asked for.
void UnmapPages(char* p, size_t bytes);
// Grows the pages at `p` from `oldBytes` to `newBytes`, keeping the first
// `used` bytes; returns where they are now. Throws std::bad_alloc, and then
// the old pages are as they were.
char* GrowPages(char* p, size_t used, size_t oldBytes, size_t newBytes);

}  // namespace kivo::platform::internal
