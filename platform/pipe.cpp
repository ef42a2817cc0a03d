#include "platform/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

namespace {

// A write into a pipe whose read end is gone must fail with EPIPE, not end
// the host with SIGPIPE: the signal is held back for the calling thread
// during the write, taken if the write raised it, and the host's mask and
// disposition are left as they were.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_signal_);
    sigaddset(&pipe_signal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal_, &previous_);
  }
  ~SigpipeHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

  ssize_t write(int fd, const void* bytes, size_t count) {
    ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EPIPE) {
      int saved = errno;
      timespec now{};
      sigtimedwait(&pipe_signal_, nullptr, &now);
      errno = saved;
    }
    return put;
  }

 private:
  sigset_t pipe_signal_;
  sigset_t previous_;
};

}  // namespace

std::unique_ptr<Pipe> Pipe::create(int32_t capacity) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  // The write end never blocks in the kernel: a full pipe is waited for in
  // poll(), together with the interrupt.
  int interrupt_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (interrupt_fd < 0 || fcntl(ends[1], F_SETFL, O_NONBLOCK) != 0) {
    if (interrupt_fd >= 0) ::close(interrupt_fd);
    ::close(ends[0]);
    ::close(ends[1]);
    return nullptr;
  }
  // The kernel gives each write that does not fit in the last page a page
  // of its own, so 2304-byte granules fill a page barely half: ask for twice
  // the bytes to hold. The system may refuse (a lowered pipe-max-size); the
  // pipe then keeps what it can get, which only shortens how far the decoder
  // runs ahead.
  if (fcntl(ends[1], F_SETPIPE_SZ, 2 * capacity) < 0) fcntl(ends[1], F_SETPIPE_SZ, capacity);
  int32_t actual = fcntl(ends[1], F_GETPIPE_SZ);
  return std::unique_ptr<Pipe>(new Pipe(ends[0], ends[1], interrupt_fd, actual));
}

Pipe::Pipe(int read_fd, int write_fd, int interrupt_fd, int32_t capacity)
    : read_fd_(read_fd), write_fd_(write_fd), interrupt_fd_(interrupt_fd), capacity_(capacity) {}

Pipe::~Pipe() {
  ::close(read_fd_);
  ::close(write_fd_);
  ::close(interrupt_fd_);
}

int32_t Pipe::read(void* destination, int32_t count) {
  for (;;) {
    ssize_t got = ::read(read_fd_, destination, static_cast<size_t>(count));
    if (got >= 0) return static_cast<int32_t>(got);
    if (errno != EINTR) return -1;
  }
}

int32_t Pipe::write(const void* source, int32_t count, bool (*give_up)()) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  SigpipeHeld held;
  int32_t written = 0;
  while (written < count) {
    if (interrupted_.load()) return written;
    ssize_t put = held.write(write_fd_, bytes + written, static_cast<size_t>(count - written));
    if (put > 0) {
      written += static_cast<int32_t>(put);
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return written;
    pollfd waits[2] = {{write_fd_, POLLOUT, 0}, {interrupt_fd_, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 && errno != EINTR) return written;
    if ((waits[1].revents & POLLIN) && !interrupted_.load()) {
      uint64_t wakes = 0;
      [[maybe_unused]] ssize_t drained = ::read(interrupt_fd_, &wakes, sizeof wakes);
      if (give_up != nullptr && give_up()) return written;
    }
  }
  return written;
}

bool Pipe::try_write(const void* source, int32_t count) {
  SigpipeHeld held;
  ssize_t put = held.write(write_fd_, source, static_cast<size_t>(count));
  return put == count;
}

void Pipe::interrupt_writes() {
  interrupted_.store(true);
  wake_writer();
}

void Pipe::wake_writer() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(interrupt_fd_, &one, sizeof one);
}

}  // namespace platform
