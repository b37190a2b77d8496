// A growable byte buffer for large reply bodies. Large buffers are mapped
// directly from the OS, so that a 100 MB body is never copied as it grows
// and is sized exactly once when its length is known in advance.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivo::platform {

class Buffer {
 public:
  Buffer() = default;
  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Makes room for at least `capacity` bytes in all.
  void Reserve(size_t capacity);
  // Appends bytes, growing as needed.
  void Append(std::string_view bytes);
  void Clear() { size_ = 0; }

  std::string_view View() const { return {data_, size_}; }
  const char* Data() const { return data_; }
  size_t Size() const { return size_; }
  // Bytes that fit before the buffer must grow (and move).
  size_t Capacity() const { return capacity_; }
  bool Empty() const { return size_ == 0; }

 private:
  void release();
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace kivo::platform
