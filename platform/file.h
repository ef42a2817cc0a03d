// Read-only file access by handle: open, byte read, relative seek, close.
// Reads are served from a small buffer so that the decoder's many short
// reads (4-byte headers, one-byte search steps) cost no system call each.
//
// A regular file is held by its name, not by an open descriptor: each
// fill of the buffer opens the file, reads and closes it again, so that
// a disc or a stick whose file plays can be unmounted by the desktop at
// any moment. A file that is no longer the one first opened (the medium
// gone, the file replaced or removed) reads as a failure. Anything else
// (a device, a pipe) cannot be opened again as it was and stays open.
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
  // The bytes from `offset` on that the buffer holds, loading them when
  // needed, without moving the position: `bytes` points at them until the
  // next read or view. The count, 0 at the end of the file, -1 when the
  // read fails. Lets a search look through a file at memory speed.
  int32_t view(int64_t offset, const uint8_t*& bytes);
  // The file's length; -1 when it has none (a character device, a pipe).
  int64_t length() const;
  // Another handle on the same file, with a position and buffer of its
  // own, for a reader on another thread; nullptr when none is had.
  std::unique_ptr<File> duplicate() const;
  // Nonzero number that names the open file to the engine's callers.
  int32_t handle() const { return handle_; }

 private:
  // The file met at open: its absolute name and identity, or, where it
  // cannot be opened again, its descriptor.
  struct Source {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    int held = -1;
  };
  explicit File(Source source);
  // A descriptor to read from (held, or the file opened again), -1 when
  // the file is gone; release() gives back one that was opened here.
  int acquire() const;
  void release(int fd) const;
  // pread of the whole count but at the end; the bytes read, or -1.
  int32_t read_at(int64_t offset, void* destination, int32_t count) const;
  // Loads the buffer so that it holds `offset` and, where it can, the
  // `wanted` bytes after it; the bytes it holds from `offset` on, or -1.
  int32_t fill_buffer(int64_t offset, int32_t wanted);
  Source source_;
  int32_t handle_;
  int64_t position_ = 0;
  int64_t buffer_start_ = 0;  // file offset of buffer_[0]
  int32_t buffer_length_ = 0;
  std::vector<uint8_t> buffer_;
};

// Whole-file helpers for hosts and tools (not used on the decoding path).
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out);

}  // namespace platform
