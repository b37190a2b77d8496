// Buffer memory on POSIX: anonymous mappings for large buffers.
//
// A reply body of tens of megabytes is written once, front to back, and read
// once. Large buffers are mapped directly, so that growing one uses mremap,
// which moves page tables rather than bytes: even a body of unknown length
// is never copied as it grows, and freeing it returns the memory at once.
//
// Mappings ask for transparent huge pages (MADV_HUGEPAGE). Fresh memory is
// paid for per page fault, and on virtual machines a fault costs far more
// than zeroing the page it brings in: with 2 MiB pages a 100 MB body takes
// about 50 faults instead of about 25,000, which measured three times
// faster for `kivo get` of 100 MB. Huge pages are only used for whole,
// aligned 2 MiB stretches inside a mapping, and a mapping whose size is
// known (Content-Length) is sized to the page, so the resident size does
// not grow; a body of unknown length, grown by doubling, may have up to one
// huge page resident beyond its last byte. Where huge pages are off or
// none are free, the kernel quietly uses ordinary pages.
#include <sys/mman.h>

#include <new>

#include "platform/buffer_internal.h"

namespace kivo::platform::internal {

size_t PageUnit() { return 4096; }

char* MapPages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Advice only: a kernel without huge pages refuses it, which changes
  // nothing but speed. mremap keeps the advice when the mapping grows.
  (void)madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

void UnmapPages(char* p, size_t bytes) { munmap(p, bytes); }

char* GrowPages(char* p, size_t, size_t oldBytes, size_t newBytes) {
  void* moved = mremap(p, oldBytes, newBytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(moved);
}

}  // namespace kivo::platform::internal
