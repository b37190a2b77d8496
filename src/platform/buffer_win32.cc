// Buffer memory on Windows: VirtualAlloc for large buffers, so that a large
// body's memory goes back to the system as soon as it is freed. Windows has
// no mremap: a mapped buffer that must grow is copied into a new mapping
// (of twice the size at least, so copies stay rare).
#include <windows.h>

#include <cstring>
#include <new>

#include "platform/buffer_internal.h"

namespace kivo::platform::internal {

size_t PageUnit() { return 65536; }  // the allocation granularity

char* MapPages(size_t bytes) {
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<char*>(p);
}

void UnmapPages(char* p, size_t) { ::VirtualFree(p, 0, MEM_RELEASE); }

char* GrowPages(char* p, size_t used, size_t, size_t newBytes) {
  char* moved = MapPages(newBytes);
  std::memcpy(moved, p, used);
  UnmapPages(p, 0);
  return moved;
}

}  // namespace kivo::platform::internal
