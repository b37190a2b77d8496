// Buffer: malloc for small sizes, whole pages from the system for large
// ones (buffer_posix.cc, buffer_win32.cc).
#include "platform/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/buffer_internal.h"

namespace kivo::platform {
namespace {

// From this capacity on, memory comes by pages.
constexpr size_t kMapThreshold = size_t{1} << 20;
constexpr size_t kMinCapacity = 256;

size_t roundUp(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

void Buffer::release() {
  if (data_ != nullptr) {
    // The two sources of memory need different calls, and mapped_ is the record of which one data_
    // came from.
    if (mapped_) {
      internal::UnmapPages(data_, capacity_);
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
  // A mapped buffer never enters this branch: its capacity is at least kMapThreshold, and the
  // check above has already returned for requests no larger than that. So data_ is null or came
  // from malloc, as realloc requires.
  if (capacity < kMapThreshold) {
    capacity = std::max(capacity, kMinCapacity);
    void* p = std::realloc(data_, capacity);
    // A failed realloc leaves the old block alone, and no field has changed yet, so the buffer
    // still holds its bytes when this throws.
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return;
  }
  capacity = roundUp(capacity, internal::PageUnit());
  if (mapped_) {
    data_ = internal::GrowPages(data_, size_, capacity_, capacity);
    capacity_ = capacity;
    return;
  }
  // Moving from malloc to pages copies at most kMapThreshold bytes once.
  char* p = internal::MapPages(capacity);
  if (size_ > 0) std::memcpy(p, data_, size_);
  std::free(data_);
  data_ = p;
  capacity_ = capacity;
  mapped_ = true;
}

Buffer::~Buffer() { release(); }

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void Buffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  // size_ never exceeds capacity_, so the subtraction cannot wrap.
  if (bytes.size() > capacity_ - size_) {
    // Doubling keeps many small appends cheap: a full 256-byte buffer given 1 byte grows to 512,
    // while 200 bytes in use plus 1000 new ones ask for 1200.
    Reserve(std::max(size_ + bytes.size(), capacity_ * 2));
  }
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

}  // namespace kivo::platform
