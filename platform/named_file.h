// File access by name with random access and the file's length, for the
// control's load probe and tag members. Only regular files are opened, so a
// name that points at a pipe or a device never blocks or reads forever. A
// file is never created. The file is closed when the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class FileAccess { Read, ReadWrite };

enum class FileError {
  None,
  NotFound,      // no such file or directory
  AccessDenied,  // permissions, a directory, a name with a zero byte, not a regular file
  Io,            // a read or write that failed or fell short
  NoSpace,       // a write that found the disk (or the user's quota) full
};

class NamedFile {
 public:
  static std::unique_ptr<NamedFile> open(const std::string& path, FileAccess access, FileError& error);
  ~NamedFile();
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  // The length now, taken afresh at each call; -1 when it cannot be read.
  int64_t length() const;
  // Reads or writes exactly `count` bytes at `offset`. A write that fails
  // part-way (a full disk, a file-size limit) may have landed some bytes:
  // `written`, when given, receives how many, so the caller can undo them.
  FileError read_at(int64_t offset, void* destination, size_t count) const;
  FileError write_at(int64_t offset, const void* source, size_t count, size_t* written = nullptr);
  // Cuts the file back to `length` bytes.
  FileError truncate(int64_t length);
  // Closes now and reports whether everything written reached the file.
  FileError close();

 private:
  explicit NamedFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
