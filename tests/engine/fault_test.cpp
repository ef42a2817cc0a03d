// Faults from outside the engine: the file changes under a playback, and
// the sound device or the PCM pipe cannot be had. Playback ends, nothing
// hangs, and the engine plays the next file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.h"
#include "engine/playback_support.h"
#include "engine/zarnel.h"
#include "support/stream_fixtures.h"

namespace {

using engine::engine_state;
using playback_support::status;
using playback_support::wait_until;

// About 26 seconds of silent MPEG-1 Layer III, 417 bytes a frame.
constexpr int kFrames = 1000;
constexpr int kFrameBytes = 417;

class PlaybackFaults : public playback_support::PlaybackTest {
 protected:
  // The engine still plays a good file from start to end.
  void expect_next_file_plays() {
    fixtures::TempFile next(fixtures::silent_stream(fixtures::FrameSpec{}, 20));
    use_capture();
    ASSERT_NE(openmp3(next.path().c_str()), 0);
    play_to_end();
    EXPECT_EQ(engine_state.decoded_frames.load(), 20);
  }
};

TEST_F(PlaybackFaults, FileCutShortWhilePlayingEndsTheStream) {
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, kFrames));
  use_null_device();
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);  // paced, so that the cut comes well before the end
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([] { return engine_state.decoded_frames.load() > 0; }));
  std::filesystem::resize_file(file.path(), 100 * kFrameBytes + 50);  // ends inside a frame
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; })) << "the playback never ended";
  EXPECT_LT(engine_state.decoded_frames.load(), kFrames) << "frames decoded past the file's end";
  closemp3(0);
  expect_next_file_plays();
}

TEST_F(PlaybackFaults, FileRemovedWhilePlayingPlaysWhatWasOpened) {
  auto file = std::make_unique<fixtures::TempFile>(fixtures::silent_stream(fixtures::FrameSpec{}, 200));
  const std::string path = file->path();
  use_capture();
  ASSERT_NE(openmp3(path.c_str()), 0);
  ASSERT_EQ(playmp3(0), 1);
  file.reset();  // removes it; the engine holds it open
  ASSERT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }))
      << "the playback never ended: " << status() << ", " << engine_state.decoded_frames.load() << " frames";
  EXPECT_EQ(engine_state.decoded_frames.load(), 200);
  closemp3(0);
  EXPECT_EQ(openmp3(path.c_str()), 0) << "a removed file cannot be opened again";
  expect_next_file_plays();
}

struct ProgramRun {
  bool ended = false;
  int exit_code = -1;
  std::string error_output;
};

// Runs zarnel-play on `file` with `audio` as its device and at most
// `open_files` descriptors; kills it if it has not ended after 30 seconds.
ProgramRun play_in_child(const std::string& file, const std::string& audio, rlim_t open_files) {
  // Everything the child needs is made before the fork: after it, only
  // calls that allocate nothing are safe in a process with threads.
  const std::string program = ZARNEL_BIN_DIR "/zarnel-play";
  std::vector<std::string> settings{"ZARNEL_AUDIO=" + audio, "ZARNEL_AUDIO_SPEED=0", "ZARNEL_MESSAGES=stderr"};
  std::vector<char*> environment;
  for (std::string& setting : settings) environment.push_back(setting.data());
  for (char** entry = environ; *entry; ++entry) {
    if (std::string_view(*entry).starts_with("ZARNEL_")) continue;
    environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
  const rlimit limit{open_files, open_files};
  int err[2];
  if (pipe(err) != 0) return {};
  const int null_fd = open("/dev/null", O_RDWR);
  const pid_t child = fork();
  if (child == 0) {
    dup2(err[1], STDERR_FILENO);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
    execve(program.c_str(), arguments, environment.data());
    _exit(127);
  }
  close(null_fd);
  close(err[1]);
  ProgramRun run;
  int wait_status = 0;
  run.ended = wait_until([&] { return waitpid(child, &wait_status, WNOHANG) == child; });
  if (!run.ended) {
    kill(child, SIGKILL);
    waitpid(child, &wait_status, 0);
  }
  char chunk[512];
  for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;) run.error_output.append(chunk, static_cast<size_t>(n));
  close(err[0]);
  if (WIFEXITED(wait_status)) run.exit_code = WEXITSTATUS(wait_status);
  return run;
}

// The device and the pipe are opened when a playback starts; when either
// cannot be had the engine says so and ends the process with status 1.
TEST(OutputFaults, DeviceOrPipeThatFailsToOpenEndsTheProcessWithAMessage) {
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 20));
  struct Case {
    const char* name;
    std::string audio;
    rlim_t open_files;
    const char* message;
  };
  const Case cases[] = {
      {"device", "capture:/nonexistent-folder/capture.raw", 256,
       "ERREUR AUDIOOPEN: Erreur lors de l'initialisation\ndu périphérique audio"},
      // After the standard streams, the MPEG file and the pipe's two ends
      // no descriptor is left for the pipe's wake-up event. (Fewer would
      // also starve the sanitizers' own checks in a sanitizer build.)
      {"pipe", "null", 6, "ERREUR AUDIOOPEN: Erreur lors de l'allocation mémoire\ndes buffers audio"},
      {"neither", "null", 256, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = play_in_child(file.path(), c.audio, c.open_files);
    ASSERT_TRUE(run.ended) << "zarnel-play hung";
    if (c.message) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_NE(run.error_output.find(c.message), std::string::npos) << run.error_output;
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.error_output;
    }
  }
}

}  // namespace
