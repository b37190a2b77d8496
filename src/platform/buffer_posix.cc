// Buffer on POSIX: malloc for small sizes, an anonymous mapping for large
// ones.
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
#include "platform/buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kivo::platform {
namespace {

// From this capacity on, memory comes from mmap.
constexpr size_t kMapThreshold = size_t{1} << 20;
// Mapped capacities are rounded up to whole pages.
constexpr size_t kPage = 4096;
constexpr size_t kMinCapacity = 256;

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

char* mapFresh(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Advice only: a kernel without huge pages refuses it, which changes
  // nothing but speed. mremap keeps the advice when the mapping grows.
  (void)madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

}  // namespace

void Buffer::release() {
  if (data_ != nullptr) {
    if (mapped_) {
      munmap(data_, capacity_);
    } else {
      std::free(data_);
    }
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = false;
}

void Buffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity < kMapThreshold) {
    capacity = std::max(capacity, kMinCapacity);
    void* p = std::realloc(data_, capacity);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return;
  }
  capacity = roundUp(capacity, kPage);
  if (mapped_) {
    void* p = mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return;
  }
  // Moving from malloc to a mapping copies at most kMapThreshold bytes once.
  char* p = mapFresh(capacity);
  if (size_ > 0) std::memcpy(p, data_, size_);
  std::free(data_);
  data_ = p;
  capacity_ = capacity;
  mapped_ = true;
}

}  // namespace kivo::platform
