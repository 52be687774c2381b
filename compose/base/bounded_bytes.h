#pragma once
// Bounds-checked reads over a file's bytes, for the readers that look into
// a picture file before any decoder does: a read past the end gives false
// (or -1), never a byte beyond the file.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace montaja {

class BoundedBytes {
 public:
  BoundedBytes(const unsigned char* data, std::size_t count, bool littleEndian = false)
      : data_(data), count_(count), little_(littleEndian) {}

  std::size_t size() const { return count_; }
  // The bytes from `at` on; only after has(at, n) for the n read there.
  const unsigned char* at(std::size_t at) const { return data_ + at; }
  bool has(std::size_t at, std::size_t n) const { return at <= count_ && n <= count_ - at; }
  bool startsWith(std::size_t at, const char* text, std::size_t n) const {
    return has(at, n) && std::memcmp(data_ + at, text, n) == 0;
  }
  int byteAt(std::size_t at) const { return at < count_ ? data_[at] : -1; }

  // An unsigned number of `n` bytes in the file's byte order; false for
  // more than 8 bytes, which no field of 64 bits holds.
  bool number(std::size_t at, int n, std::uint64_t& value) const {
    if (n < 0 || n > 8 || !has(at, static_cast<std::size_t>(n))) return false;
    value = 0;
    for (int i = 0; i < n; ++i) {
      const int shift = little_ ? 8 * i : 8 * (n - 1 - i);
      value |= static_cast<std::uint64_t>(data_[at + i]) << shift;
    }
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t count_;
  bool little_;
};

}  // namespace montaja
