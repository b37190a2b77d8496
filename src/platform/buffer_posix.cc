// Buffer on POSIX: malloc for small sizes, an anonymous mapping for large
// ones.
//
// A reply body of tens of megabytes is written once, front to back, and read
// once. Large buffers are mapped directly, so that growing one uses mremap,
// which moves page tables rather than bytes: even a body of unknown length
// is never copied as it grows, and freeing it returns the memory at once.
//
// Transparent huge pages were measured for 10 MB and 100 MB bodies and gave
// no gain in time (the cost of fresh memory here is zeroing it, which huge
// pages do not avoid) while a partly used 2 MiB page at the end adds to the
// resident size, so mappings use ordinary pages and are sized to the page.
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
