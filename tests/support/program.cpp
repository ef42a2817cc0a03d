/*
 * Starts a child process with chosen arguments, environment, directory, limits and stream routing,
 * and gathers what it writes. The constructor prepares everything before fork, connects the
 * child's standard streams to pipes, files, /dev/null or a pseudo-terminal, and hands the parent's
 * ends to a reader thread. That thread writes the pending input and collects output until told the
 * child has ended. running, wait, end and kill reap the child through reaped, which stops and
 * joins that thread, after which ending() reports the exit code or signal with the collected text.
 * run and run_program wrap this for single commands, and keeps_open inspects another process's
 * descriptors.
 */
#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

extern char** environ;

namespace fixtures {

namespace {

// The file `name` names on PATH; "" when there is none.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH a bare name cannot be found and "" is returned.
  if (path == nullptr) return "";
  const std::string folders = path;
  // The "<=" also tries the empty piece after a trailing colon; an empty folder gives the bare
  // name, relative to the current directory.
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
    // The first executable match wins, in PATH order.
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// This process's environment with `changes` made in order.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) settings.emplace_back(*entry);
  for (const std::string& change : changes) {
    const size_t equals = change.find('=');
    // A change takes three forms: "NAME=value" replaces, "NAME" removes, and "PREFIX*" removes
    // every variable starting with PREFIX, so "XDG_*" removes XDG_RUNTIME_DIR and XDG_CONFIG_HOME
    // alike.
    const bool prefix = equals == std::string::npos && change.ends_with('*');
    // The exact forms keep the '=' in the name, so removing "PATH" leaves a variable named "PATHX"
    // alone.
    const std::string name = equals != std::string::npos ? change.substr(0, equals + 1)
                             : prefix                    ? change.substr(0, change.size() - 1)
                                                         : change + "=";
    std::erase_if(settings, [&name](const std::string& setting) { return setting.starts_with(name); });
    // Changes apply in order, so a later one overrides an earlier one for the same name.
    if (equals != std::string::npos) settings.push_back(change);
  }
  return settings;
}

// The pointers refer to the strings' buffers, so `texts` must stay alive and unresized while they
// are used; the final null ends the list for execve.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

int open_for_output(const std::string& path, bool append) {
  // Close-on-exec keeps the parent's descriptor out of other children, and the child gets its own
  // copy through dup2.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
}

void close_if_open(int& fd) {
  // Setting -1 stops a second call from closing a number that has since been reused.
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// The parent's ends of the child's standard streams, read (and written)
// by one thread.
struct Program::Streams {
  // Each descriptor is -1 when absent or closed, and the reader's loop ends when all three are -1.
  int input = -1;
  int output = -1;
  int error = -1;
  std::string pending_input;
  // When set, it receives standard output's chunks instead of output_text.
  std::function<void(std::string_view)> on_output;
  // Guards output_text and error_text between the reader thread and output() and error().
  mutable std::mutex mutex;
  std::string output_text;
  std::string error_text;
  // Set by reaped and the destructor; the reader then makes one last round and stops.
  std::atomic<bool> child_ended{false};
  std::thread reader;
};

Program::Program(Launch launch) : streams_(std::make_unique<Streams>()) {
  // Everything the child needs is made before the fork: after it, only
  // calls that allocate nothing are safe in a process with threads.
  if (launch.argv.empty()) return;
  std::string program = launch.argv[0];
  // A name without '/' is looked up on PATH; if it is not found the constructor returns and no
  // child is started.
  if (program.find('/') == std::string::npos) program = on_path(program);
  if (program.empty()) return;
  std::vector<std::string> arguments = launch.argv;
  std::vector<std::string> settings = environment_with(launch.environment);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(settings);

  // The child's standard streams: [0] its end, [1] ours, -1 none.
  int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
  int terminal_side = -1;
  if (launch.terminal) {
    // In terminal mode the child's three streams all share the pty's other side.
    if (openpty(&terminal_, &terminal_side, nullptr, nullptr, nullptr) != 0) return;
    fcntl(terminal_, F_SETFD, FD_CLOEXEC);
    input[0] = output[0] = error[0] = terminal_side;
    // The reader gets its own duplicate of the master, because it closes that at the end while
    // terminal_ stays open for write() and the destructor.
    output[1] = fcntl(terminal_, F_DUPFD_CLOEXEC, 0);
  } else {
    int pipe_ends[2];
    // An input pipe is made only when there is input; otherwise /dev/null gives the child end of
    // file at once.
    if (!launch.input.empty() && pipe2(pipe_ends, O_CLOEXEC) == 0)
      input[0] = pipe_ends[0], input[1] = pipe_ends[1];
    if (input[0] < 0) input[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!launch.output_file.empty()) {
      output[0] = open_for_output(launch.output_file, launch.append_to_files);
    } else if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
      // The child writes to pipe_ends[1], and the parent reads pipe_ends[0].
      output[0] = pipe_ends[1], output[1] = pipe_ends[0];
    }
    if (launch.error_into_output) {
      // Sharing output's descriptor makes standard error interleave with standard output in the
      // same pipe or file.
      error[0] = output[0];
    } else if (!launch.error_file.empty()) {
      error[0] = open_for_output(launch.error_file, launch.append_to_files);
    } else if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
      error[0] = pipe_ends[1], error[1] = pipe_ends[0];
    }
  }
  // Read before fork so that the child can check it still has the same parent.
  const pid_t parent = getpid();

  const pid_t child = fork();
  if (child == 0) {
    if (launch.end_with_this_process) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent ended between fork and prctl, the child has already been reparented and the
      // death signal would never come, so it exits.
      if (getppid() != parent) _exit(127);
    }
    if (launch.terminal) {
      setsid();
      // setsid starts a new session with no terminal, so that TIOCSCTTY can make the pty its
      // controlling terminal.
      ioctl(terminal_side, TIOCSCTTY, 0);
    }
    // dup2 clears close-on-exec on the copies, which are all it keeps.
    dup2(input[0], STDIN_FILENO);
    dup2(output[0], STDOUT_FILENO);
    dup2(error[0], STDERR_FILENO);
    // Closes every descriptor from 3 up, including any the parent's other threads opened without
    // close-on-exec.
    syscall(SYS_close_range, 3u, ~0u, 0u);
    // Signals as a program started from a shell meets them.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Restores the default disposition of these signals in the child.
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT}) ::signal(number, SIG_DFL);
    for (const auto& [resource, value] : launch.limits) {
      // The soft and hard limits are both set to the value.
      const rlimit limit{value, value};
      setrlimit(resource, &limit);
    }
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    // 127 also reports a failed chdir, and the shell uses it for a command that could not be run.
    _exit(127);
  }
  // Standard error shares output's descriptor here, so it is cleared to avoid closing that
  // descriptor twice.
  if (error[0] == output[0]) error[0] = -1;
  for (int* end : {&input[0], &output[0], &error[0]}) {
    // The pty side is skipped here and closed once at the next step.
    if (*end != terminal_side) close_if_open(*end);
  }
  close_if_open(terminal_side);
  // If fork failed, the parent's ends are closed as well and the object has no child.
  if (child < 0) {
    for (int* end : {&input[1], &output[1], &error[1]}) close_if_open(*end);
    return;
  }
  pid_ = child;

  streams_->input = input[1];
  streams_->output = output[1];
  streams_->error = error[1];
  streams_->pending_input = std::move(launch.input);
  streams_->on_output = std::move(launch.on_output);
  // Non-blocking ends let drain stop at EAGAIN, so one thread can serve all three streams.
  for (int fd : {streams_->input, streams_->output, streams_->error}) {
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  // The reader starts only after every field it uses is set.
  streams_->reader = std::thread([this] { read_all(); });
}

Program::~Program() {
  kill();
  if (streams_->reader.joinable()) {
    // child_ended is set before joining, so the reader makes one last round and stops rather than
    // waiting on pipes.
    streams_->child_ended = true;
    streams_->reader.join();
  }
  // The master closes last, after the reader has finished with its duplicate.
  close_if_open(terminal_);
}

void Program::read_all() {
  // A child that ends before taking all its input makes writes fail
  // (EPIPE) rather than end this process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocks SIGPIPE for this thread only.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  Streams& s = *streams_;
  char chunk[1 << 16];
  // Reads what `fd` holds now; false at its end.
  auto drain = [&](int& fd, std::string& text, bool is_output) {
    for (;;) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got > 0) {
        const std::string_view piece(chunk, static_cast<size_t>(got));
        // Standard output goes to the callback, outside the mutex, when one is set; standard error
        // is always collected.
        if (is_output && s.on_output) {
          s.on_output(piece);
        } else {
          std::lock_guard lock(s.mutex);
          text.append(piece);
        }
        // Reading continues until EAGAIN, so each round empties the pipe.
        continue;
      }
      // True means the stream is still open with nothing more for now.
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      // The end, or EIO from a terminal nobody holds any more.
      close_if_open(fd);
      return false;
    }
  };
  size_t written = 0;
  while (s.output >= 0 || s.error >= 0 || s.input >= 0) {
    // Once the child has ended, what it wrote is all there: take it and
    // stop, even when a program it started holds the pipes still.
    const bool last_round = s.child_ended;
    pollfd ready[3] = {{s.output, POLLIN, 0}, {s.error, POLLIN, 0}, {s.input, POLLOUT, 0}};
    // The 20 ms bound makes the reader notice child_ended soon even when nothing is ready; poll
    // ignores entries whose descriptor is negative.
    if (!last_round) poll(ready, 3, 20);
    if (s.output >= 0) drain(s.output, s.output_text, true);
    if (s.error >= 0) drain(s.error, s.error_text, false);
    // Input is written only when poll reports room, or on the last round, where it is just closed.
    if (s.input >= 0 && (ready[2].revents != 0 || last_round)) {
      const ssize_t put =
          last_round ? -1
                     : ::write(s.input, s.pending_input.data() + written, s.pending_input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // Input closes when all of it is written, on a hard error such as EPIPE, or at the end,
      // which gives the child end of file; large input goes in several rounds as the pipe takes
      // it.
      if (last_round || (put < 0 && errno != EAGAIN) || written == s.pending_input.size())
        close_if_open(s.input);
    }
    if (last_round) break;
  }
  // Closes what is still open after the last round, including pipes a program started by the child
  // holds.
  for (int* fd : {&s.input, &s.output, &s.error}) close_if_open(*fd);
}

bool Program::running() {
  // reaped_ keeps waitpid off a process ID that has already been collected.
  if (pid_ <= 0 || reaped_) return false;
  int wait_status = 0;
  // WNOHANG returns 0 while the child runs.
  if (waitpid(pid_, &wait_status, WNOHANG) != pid_) return true;
  reaped(wait_status);
  return false;
}

void Program::reaped(int wait_status) {
  reaped_ = true;
  // ended stays true for a normal exit or a signal; only kill() clears it afterwards.
  ending_.ended = true;
  if (WIFEXITED(wait_status)) {
    ending_.exit_code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    ending_.signal = WTERMSIG(wait_status);
  }
  // Stopping and joining the reader here makes output() complete once running() has returned
  // false.
  streams_->child_ended = true;
  if (streams_->reader.joinable()) streams_->reader.join();
}

std::string Program::output() const {
  std::lock_guard lock(streams_->mutex);
  return streams_->output_text;
}

std::string Program::error() const {
  std::lock_guard lock(streams_->mutex);
  return streams_->error_text;
}

bool Program::write(std::string_view bytes) {
  // Writing works only in terminal mode; otherwise input comes from launch.input.
  if (terminal_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t put = ::write(terminal_, bytes.data(), bytes.size());
    // Interrupted writes are retried, and partial writes continue with the rest.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

void Program::signal(int number) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

bool Program::wait(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  // pid_ > 0 tells a child that ended (true) from one that never started (false).
  return pid_ > 0;
}

bool Program::end(std::chrono::milliseconds bound) {
  if (!running()) return true;
  signal(SIGTERM);
  // Returns false when SIGTERM did not end the child within `bound` and SIGKILL was needed.
  if (wait(bound)) return true;
  kill();
  return false;
}

void Program::kill() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  int wait_status = 0;
  // The blocking wait is retried when a signal interrupts it.
  while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
  }
  reaped(wait_status);
  // reaped recorded SIGKILL in signal, but ended is cleared to mark the child as killed.
  ending_.ended = false;  // killed, not ended
}

Ending Program::ending() const {
  Ending ending = ending_;
  // started and the collected text are filled in at the time of the call.
  ending.started = pid_ > 0;
  ending.output = output();
  ending.error = error();
  return ending;
}

Ending run(Launch launch, std::chrono::milliseconds bound) {
  Program program(std::move(launch));
  // A child that runs past `bound` is killed, so its ending has ended false.
  if (!program.wait(bound)) program.kill();
  return program.ending();
}

bool run_program(const std::vector<std::string>& argv, const std::string& stdout_path) {
  // Standard error is discarded; with stdout_path "" standard output is collected through a pipe
  // instead of a file.
  return run({.argv = argv, .output_file = stdout_path, .error_file = "/dev/null"}).succeeded();
}

bool programs_available(const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(),
                     [](const std::string& name) { return !on_path(name).empty(); });
}

bool keeps_open(pid_t pid, const std::function<bool(const struct stat&)>& which) {
  const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
  // The descriptor must match on all three looks, 50 ms apart, to count as kept; the first look
  // without a match returns false.
  for (int look = 0; look < 3; ++look) {
    if (look > 0) std::this_thread::sleep_for(50ms);
    std::error_code error;
    bool seen = false;
    // An unreadable directory, as for a process that has gone, yields no entries and so false.
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
      struct stat status {};
      // stat follows the /proc link to the open file, and `which` judges that file's status.
      seen = seen || (stat(entry.path().c_str(), &status) == 0 && which(status));
    }
    if (!seen) return false;
  }
  return true;
}

}  // namespace fixtures
