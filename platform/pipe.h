// An anonymous pipe with blocking reads and writes, joining the decode
// thread (writer) and the output thread (reader) of a playback. A writer
// blocked on a full pipe can be released for good with interrupt_writes(),
// which a stop uses so that it never waits on a pipe nobody drains, or
// woken with wake_writer() to decide whether its write is still wanted.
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
  // Writes all `count` bytes, waiting while the pipe is full, and returns
  // the count written: fewer when writes were interrupted, or when the
  // writer was woken and `give_up` (if given) said to stop waiting. A write
  // of up to 4096 bytes is never split.
  int32_t write(const void* source, int32_t count, bool (*give_up)() = nullptr);
  // Writes `count` bytes (at most 4096) only if they fit now, whole.
  bool try_write(const void* source, int32_t count);
  // Makes every blocked and every later write() return at once.
  void interrupt_writes();
  // Wakes a blocked write() to ask its give_up() again.
  void wake_writer();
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
