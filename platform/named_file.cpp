/*
 * Opens an existing regular file by name and wraps its descriptor for positioned reads and writes,
 * length queries, truncation and closing; open() refuses everything else before any object exists.
 */
#include "platform/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::unique_ptr<NamedFile> NamedFile::open(const std::string& path, FileAccess access, FileError& error) {
  // AccessDenied is the default, so each refusal below that sets nothing else reports it; only an
  // empty name becomes NotFound.
  error = FileError::AccessDenied;
  if (path.empty() || path.find('\0') != std::string::npos) {
    if (path.empty()) error = FileError::NotFound;
    return nullptr;
  }
  // Non-blocking so that opening a FIFO does not wait for a writer; the
  // regular-file check below refuses it anyway.
  int flags = (access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    error = (errno == ENOENT || errno == ENOTDIR) ? FileError::NotFound : FileError::AccessDenied;
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Clears the non-blocking flag used only for the open, so later reads and writes wait as on any
  // file.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  error = FileError::None;
  return std::unique_ptr<NamedFile>(new NamedFile(fd));
}

NamedFile::~NamedFile() { close(); }

int64_t NamedFile::length() const {
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) return -1;
  return info.st_size;
}

FileError NamedFile::read_at(int64_t offset, void* destination, size_t count) const {
  auto* bytes = static_cast<char*>(destination);
  while (count > 0) {
    ssize_t got = pread(fd_, bytes, count, offset);
    if (got < 0 && errno == EINTR) continue;
    // A zero count means the file ended before count bytes were read, so a short file reports Io,
    // as a failed read does.
    if (got <= 0) return FileError::Io;
    bytes += got, offset += got, count -= static_cast<size_t>(got);
  }
  return FileError::None;
}

FileError NamedFile::write_at(int64_t offset, const void* source, size_t count, size_t* written) {
  const auto* bytes = static_cast<const char*>(source);
  size_t landed = 0;
  FileError result = FileError::None;
  while (landed < count) {
    // Each retry resumes after the bytes already landed: 4096 asked and 1000 put leaves 3096 to
    // write at offset + 1000.
    ssize_t put = pwrite(fd_, bytes + landed, count - landed, offset + static_cast<int64_t>(landed));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      result = put < 0 && (errno == ENOSPC || errno == EDQUOT) ? FileError::NoSpace : FileError::Io;
      break;
    }
    landed += static_cast<size_t>(put);
  }
  if (written) *written = landed;
  return result;
}

FileError NamedFile::truncate(int64_t length) {
  while (ftruncate(fd_, length) != 0) {
    if (errno != EINTR) return FileError::Io;
  }
  return FileError::None;
}

FileError NamedFile::close() {
  if (fd_ < 0) return FileError::None;
  int result = ::close(fd_);
  // The descriptor is forgotten even when close fails, so a later close() or the destructor
  // returns None.
  fd_ = -1;
  if (result == 0) return FileError::None;
  return errno == ENOSPC || errno == EDQUOT ? FileError::NoSpace : FileError::Io;
}

}  // namespace platform
