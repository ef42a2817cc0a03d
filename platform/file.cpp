#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr int32_t kBufferSize = 32768;
}

std::unique_ptr<File> File::open_read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  if (fd == 0) {  // handles are nonzero: 0 means "no file" to our callers
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (moved < 0) return nullptr;
    fd = moved;
  }
  return std::unique_ptr<File>(new File(fd));
}

File::File(int fd) : fd_(fd), buffer_(kBufferSize) {}

File::~File() { ::close(fd_); }

int32_t File::read(void* destination, int32_t count) {
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  int32_t done = 0;
  while (done < count) {
    int64_t offset_in_buffer = position_ - buffer_start_;
    if (offset_in_buffer >= 0 && offset_in_buffer < buffer_length_) {
      int32_t available = buffer_length_ - static_cast<int32_t>(offset_in_buffer);
      int32_t take = std::min(available, count - done);
      std::memcpy(out + done, buffer_.data() + offset_in_buffer, static_cast<size_t>(take));
      done += take;
      position_ += take;
      continue;
    }
    int32_t wanted = count - done;
    if (wanted >= kBufferSize) {  // large reads bypass the buffer
      ssize_t got;
      do {
        got = ::pread(fd_, out + done, static_cast<size_t>(wanted), position_);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return -1;
      done += static_cast<int32_t>(got);
      position_ += got;
      if (got < wanted) break;
      continue;
    }
    int32_t got = fill_buffer(position_);
    if (got < 0) return -1;
    if (got == 0) break;
  }
  return done;
}

int32_t File::fill_buffer(int64_t offset) {
  ssize_t got;
  do {
    got = ::pread(fd_, buffer_.data(), kBufferSize, offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -1;
  buffer_start_ = offset;
  buffer_length_ = static_cast<int32_t>(got);
  return buffer_length_;
}

int32_t File::view(int64_t offset, const uint8_t*& bytes) {
  int64_t offset_in_buffer = offset - buffer_start_;
  if (offset_in_buffer < 0 || offset_in_buffer >= buffer_length_) {
    if (offset < 0 || fill_buffer(offset) < 0) return -1;
    offset_in_buffer = 0;
  }
  bytes = buffer_.data() + offset_in_buffer;
  return buffer_length_ - static_cast<int32_t>(offset_in_buffer);
}

int64_t File::length() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return info.st_size;
  if (S_ISBLK(info.st_mode)) {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? -1 : end;
  }
  return -1;
}

std::unique_ptr<File> File::duplicate() const {
  int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  return std::unique_ptr<File>(new File(fd));
}

int64_t File::seek(int64_t offset, SeekOrigin origin) {
  int64_t base = position_;
  if (origin == SeekOrigin::Begin) {
    base = 0;
  } else if (origin == SeekOrigin::End) {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return -1;
    base = info.st_size;
  }
  int64_t target = base + offset;
  if (target < 0) return -1;
  position_ = target;
  return position_;
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
  auto file = File::open_read(path);
  if (!file) return false;
  int64_t length = file->seek(0, SeekOrigin::End);
  if (length < 0) return false;
  file->seek(0, SeekOrigin::Begin);
  out.resize(static_cast<size_t>(length));
  return file->read(out.data(), static_cast<int32_t>(length)) == length;
}

}  // namespace platform
