// Buffer on Windows: malloc for small sizes, VirtualAlloc for large ones,
// so that a large body's memory goes back to the system as soon as it is
// freed. Windows has no mremap: a mapped buffer that must grow is copied
// into a new mapping of twice the size at least, so copies stay rare.
#include "platform/buffer.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kivo::platform {
namespace {

constexpr size_t kMapThreshold = size_t{1} << 20;
constexpr size_t kPage = 65536;  // the allocation granularity
constexpr size_t kMinCapacity = 256;

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

char* mapFresh(size_t bytes) {
  void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<char*>(p);
}

}  // namespace

void Buffer::release() {
  if (data_ != nullptr) {
    if (mapped_) {
      ::VirtualFree(data_, 0, MEM_RELEASE);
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
  char* p = mapFresh(capacity);
  if (size_ > 0) std::memcpy(p, data_, size_);
  if (mapped_) {
    ::VirtualFree(data_, 0, MEM_RELEASE);
  } else {
    std::free(data_);
  }
  data_ = p;
  capacity_ = capacity;
  mapped_ = true;
}

}  // namespace kivo::platform
