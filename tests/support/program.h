// Starting the programs the tests drive: the build's own, the tools that
// make material and the reference decoders. One child process with its
// arguments, environment, working folder, standard input and limits, its
// output captured as it comes, and a bound on how long it may run. Plain
// C++ over POSIX, so that the GoogleTest and the QtTest suites share it.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixtures {

using namespace std::chrono_literals;

struct Launch {
  // The program and its arguments; a program named without a '/' is
  // looked up on PATH.
  std::vector<std::string> argv{};
  // Changes to this process's environment, in order: "NAME=value" sets,
  // "NAME" removes, "PREFIX*" removes every name that starts so.
  std::vector<std::string> environment{};
  // The working folder; "" keeps this process's.
  std::string directory{};
  // Standard input's bytes, then its end (/dev/null when empty; not used
  // with a terminal).
  std::string input{};
  // Files standard output and standard error go to, written over (or
  // appended to); "" keeps them, for output() and error().
  std::string output_file{};
  std::string error_file{};
  bool append_to_files = false;
  // Standard error into standard output, as a shell's 2>&1.
  bool error_into_output = false;
  // Each piece of standard output as it arrives, on the reader's thread,
  // instead of keeping it.
  std::function<void(std::string_view)> on_output{};
  // Standard input, output and error on a new terminal of its own, whose
  // output counts as standard output; write() types at it.
  bool terminal = false;
  // Resource limits (RLIMIT_NOFILE, RLIMIT_FSIZE...) set in the child.
  std::vector<std::pair<int, rlim_t>> limits{};
  // SIGTERM to the child when the thread that started it ends (with this
  // process at the latest), so that no server outlives a test that fails
  // hard.
  bool end_with_this_process = false;
};

// How a program ended.
struct Ending {
  bool started = false;
  // False when it was still running at the bound, and was killed.
  bool ended = false;
  // Its exit status; -1 when a signal ended it.
  int exit_code = -1;
  // The signal that ended it; 0 when it exited.
  int signal = 0;
  std::string output;
  std::string error;
  bool succeeded() const { return ended && exit_code == 0; }
  // The exit status, or 128 + the signal, as a shell reports it.
  int status() const { return signal != 0 ? 128 + signal : exit_code; }
};

// A program running while the object lives: killed (SIGKILL) and reaped
// with it unless it has ended before.
class Program {
 public:
  explicit Program(Launch launch);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // False when it could not be started (no such program, say).
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running();

  // What it has written so far.
  std::string output() const;
  std::string error() const;
  // Types `bytes` at its terminal; false when it takes them not.
  bool write(std::string_view bytes);
  // Its terminal (for tcgetattr); -1 without one.
  int terminal() const { return terminal_; }

  void signal(int number);
  // Waits at most `bound` for it to end; true once it has.
  bool wait(std::chrono::milliseconds bound);
  // Asks it to end (SIGTERM), kills it when it has not within `bound`;
  // true when it ended as asked.
  bool end(std::chrono::milliseconds bound = 10s);
  // Kills it at once (SIGKILL) and reaps it.
  void kill();
  // How it ended, once wait(), end() or kill() has seen it end.
  Ending ending() const;

 private:
  void read_all();
  void reaped(int wait_status);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int terminal_ = -1;
  struct Streams;
  std::unique_ptr<Streams> streams_;
  Ending ending_;
};

// Runs the program to its end, killing it after `bound`.
Ending run(Launch launch, std::chrono::milliseconds bound = 60s);

// A shell-free command line run to its end; true on exit status 0.
// Standard output goes to `stdout_path` when it is not empty, standard
// error nowhere.
bool run_program(const std::vector<std::string>& argv, const std::string& stdout_path = "");

// True when every program is on PATH.
bool programs_available(const std::vector<std::string>& names);

// Whether process `pid` keeps open a file that `which` picks (given the
// file's status): seen in each of three looks over 100 ms, so that a read
// caught while it lasts does not count.
bool keeps_open(pid_t pid, const std::function<bool(const struct stat&)>& which);

}  // namespace fixtures
