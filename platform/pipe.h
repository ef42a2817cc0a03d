// An anonymous pipe with blocking reads and writes, joining the decode
// thread (writer) and the output thread (reader) of a playback. A writer
// blocked on a full pipe can be released for good with interrupt_writes(),
// which a stop uses so that it never waits on a pipe nobody drains.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

class Pipe {
 public:
  // A pipe holding at least `capacity` bytes of granule-sized writes where
  // the system allows it; nullptr when no pipe can be made.
  static std::unique_ptr<Pipe> create(int32_t capacity);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Waits until some bytes are there and reads up to `count` of them;
  // returns the count read, 0 when the write end is closed, -1 on error.
  int32_t read(void* destination, int32_t count);
  // Writes all `count` bytes, waiting while the pipe is full; false when
  // writes were interrupted (the bytes may then be partly written).
  bool write(const void* source, int32_t count);
  // Writes `count` bytes (at most 4096) only if they fit now, whole.
  bool try_write(const void* source, int32_t count);
  // Makes every blocked and every later write() return false at once.
  void interrupt_writes();
  // The kernel's size of the pipe, in bytes.
  int32_t capacity() const { return capacity_; }

 private:
  Pipe(int read_fd, int write_fd, int interrupt_fd, int32_t capacity);
  int read_fd_;
  int write_fd_;
  int interrupt_fd_;  // an eventfd a blocked writer also waits on
  int32_t capacity_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace platform
