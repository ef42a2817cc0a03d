#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr int32_t kBufferSize = 32768;
// A read away from the buffer loads this much: the open's look at the tags
// and at a few places of the stream, or a seek's first frame, costs a few
// kilobytes rather than a whole buffer. Reading on grows it to a buffer.
constexpr int32_t kFirstLoad = 4096;
// Reading on from the buffer's end keeps its last bytes rather than read
// them again: the Layer III decoder looks back up to 511 bytes of main
// data, and the headers and side information between.
constexpr int32_t kKeptBytes = 4096;

// Handles are nonzero: 0 means "no file" to the engine's callers.
int32_t next_handle() {
  static std::atomic<uint32_t> issued{0};
  return static_cast<int32_t>(issued.fetch_add(1) % INT32_MAX) + 1;
}

bool same_file(const struct stat& info, uint64_t device, uint64_t inode) {
  return S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

std::unique_ptr<File> File::open_read(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  Source source{.path = {}, .device = info.st_dev, .inode = info.st_ino, .held = -1};
  if (S_ISREG(info.st_mode)) {
    // Held by its name from here on, one that a change of the working
    // folder leaves valid; a file that no name leads to any more (opened
    // through a descriptor's link after its removal) stays open.
    if (char* absolute = realpath(path.c_str(), nullptr)) {
      source.path = absolute;
      std::free(absolute);
      struct stat named {};
      if (stat(source.path.c_str(), &named) == 0 && same_file(named, source.device, source.inode)) {
        ::close(fd);
        return std::unique_ptr<File>(new File(std::move(source)));
      }
    }
  }
  source.held = fd;
  return std::unique_ptr<File>(new File(std::move(source)));
}

File::File(Source source) : source_(std::move(source)), handle_(next_handle()), buffer_(kBufferSize) {}

File::~File() {
  if (source_.held >= 0) ::close(source_.held);
}

int File::acquire() const {
  if (source_.held >= 0) return source_.held;
  // Non-blocking, so that a pipe put in the file's place cannot hold the
  // reader; the identity check refuses it then.
  int fd;
  do {
    fd = ::open(source_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !same_file(info, source_.device, source_.inode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void File::release(int fd) const {
  if (fd != source_.held) ::close(fd);
}

int32_t File::read_at(int64_t offset, void* destination, int32_t count) const {
  const int fd = acquire();
  if (fd < 0) return -1;
  auto* out = static_cast<uint8_t*>(destination);
  int32_t done = 0;
  while (done < count) {
    ssize_t got = ::pread(fd, out + done, static_cast<size_t>(count - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      done = -1;
      break;
    }
    if (got == 0) break;
    done += static_cast<int32_t>(got);
    // A device or a pipe gives what it has; only a file is read to the end.
    if (source_.held >= 0) break;
  }
  release(fd);
  return done;
}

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
      int32_t got = read_at(position_, out + done, wanted);
      if (got < 0) return -1;
      done += got;
      position_ += got;
      if (got < wanted) break;
      continue;
    }
    int32_t got = fill_buffer(position_, wanted);
    if (got < 0) return -1;
    if (got == 0) break;
  }
  return done;
}

int32_t File::fill_buffer(int64_t offset, int32_t wanted) {
  const int64_t end = buffer_start_ + buffer_length_;
  if (buffer_length_ >= kKeptBytes && offset >= end && offset < end + kBufferSize / 2) {
    // Reading on: the kept tail, then what follows it.
    std::memmove(buffer_.data(), buffer_.data() + buffer_length_ - kKeptBytes, kKeptBytes);
    const int32_t got = read_at(end, buffer_.data() + kKeptBytes, kBufferSize - kKeptBytes);
    if (got < 0) return -1;
    buffer_start_ = end - kKeptBytes;
    buffer_length_ = kKeptBytes + got;
    return offset < buffer_start_ + buffer_length_
               ? static_cast<int32_t>(buffer_start_ + buffer_length_ - offset)
               : 0;
  }
  const int32_t got = read_at(offset, buffer_.data(), std::clamp(wanted, kFirstLoad, kBufferSize));
  if (got < 0) return -1;
  buffer_start_ = offset;
  buffer_length_ = got;
  return buffer_length_;
}

int32_t File::view(int64_t offset, const uint8_t*& bytes) {
  int64_t offset_in_buffer = offset - buffer_start_;
  if (offset_in_buffer < 0 || offset_in_buffer >= buffer_length_) {
    if (offset < 0) return -1;
    const int32_t held = fill_buffer(offset, kFirstLoad);
    if (held <= 0) {
      bytes = buffer_.data();
      return held;
    }
    offset_in_buffer = offset - buffer_start_;
  }
  bytes = buffer_.data() + offset_in_buffer;
  return buffer_length_ - static_cast<int32_t>(offset_in_buffer);
}

int64_t File::length() const {
  struct stat info {};
  if (source_.held < 0) {
    // Looked up by name: the length of the file met at open, or none.
    if (stat(source_.path.c_str(), &info) != 0 || !same_file(info, source_.device, source_.inode)) return -1;
    return info.st_size;
  }
  if (fstat(source_.held, &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return info.st_size;
  if (S_ISBLK(info.st_mode)) {
    off_t end = ::lseek(source_.held, 0, SEEK_END);
    return end < 0 ? -1 : end;
  }
  return -1;
}

std::unique_ptr<File> File::duplicate() const {
  Source copy = source_;
  if (source_.held >= 0) {
    copy.held = fcntl(source_.held, F_DUPFD_CLOEXEC, 3);
    if (copy.held < 0) return nullptr;
  }
  return std::unique_ptr<File>(new File(std::move(copy)));
}

int64_t File::seek(int64_t offset, SeekOrigin origin) {
  int64_t base = position_;
  if (origin == SeekOrigin::Begin) {
    base = 0;
  } else if (origin == SeekOrigin::End) {
    struct stat info {};
    if (source_.held >= 0) {
      if (fstat(source_.held, &info) != 0) return -1;
      base = info.st_size;
    } else {
      base = length();
      if (base < 0) return -1;
    }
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
