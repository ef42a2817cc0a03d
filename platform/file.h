// Read-only file access by handle: open, byte read, relative seek, close.
// Reads are served from a small buffer so that the decoder's many short
// reads (4-byte headers, one-byte search steps) cost no system call each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class SeekOrigin { Begin, Current, End };

class File {
 public:
  // nullptr when the file cannot be opened for reading.
  static std::unique_ptr<File> open_read(const std::string& path);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Bytes read (fewer at the end of the file), or -1 when the read fails.
  int32_t read(void* destination, int32_t count);
  // The new position, or -1 when the move is refused (before the start).
  int64_t seek(int64_t offset, SeekOrigin origin);
  int64_t position() const { return position_; }
  // Nonzero number that names the open file to the engine's callers.
  int32_t handle() const { return fd_; }

 private:
  explicit File(int fd);
  int fd_;
  int64_t position_ = 0;
  int64_t buffer_start_ = 0;  // file offset of buffer_[0]
  int32_t buffer_length_ = 0;
  std::vector<uint8_t> buffer_;
};

// Whole-file helpers for hosts and tools (not used on the decoding path).
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out);

}  // namespace platform
