// zarnel-play FILE as a script runs it: no terminal on either side.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/stream_fixtures.h"

namespace {

struct PlayerRun {
  int status = -1;
  std::string output;
};

PlayerRun run_player(const std::string& arguments, const std::string& audio = "null") {
  std::string command = "ZARNEL_AUDIO=" + audio + " ZARNEL_AUDIO_SPEED=0 " + std::string(ZARNEL_BIN_DIR) +
                        "/zarnel-play " + arguments + " </dev/null 2>&1";
  PlayerRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) run.output += chunk;
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PlayerCommand, PlaysToTheEndWithPlainProgressLines) {
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 200));
  PlayerRun run = run_player(file.path());
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find('\r'), std::string::npos) << "no redrawing into a pipe";
}

TEST(PlayerCommand, UnplayableFileGivesOneLineAndStatusOne) {
  fixtures::TempFile text(std::string("not audio at all"));
  for (const std::string& path : {text.path(), std::string("/nonexistent/file.mp3")}) {
    SCOPED_TRACE(path);
    PlayerRun run = run_player(path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  }
}

TEST(PlayerCommand, PlaysSeveralFilesInTurnPassingOverOnesThatCannotPlay) {
  fixtures::TempFile first(fixtures::silent_stream(fixtures::FrameSpec{}, 30));
  fixtures::TempFile bad(std::string("not audio at all"));
  fixtures::TempFile last(fixtures::silent_stream(fixtures::FrameSpec{}, 50));
  fixtures::TempFile capture(std::string(), ".raw");
  PlayerRun run =
      run_player(first.path() + " " + bad.path() + " " + last.path(), "capture:" + capture.path());
  EXPECT_EQ(run.status, 1) << "one file could not be played";
  EXPECT_NE(run.output.find("[1/3] " + first.path()), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("no playable MPEG audio stream"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[3/3] " + last.path()), std::string::npos) << run.output;
  // Both good files were heard whole.
  EXPECT_EQ(fixtures::file_bytes(capture.path()).size(), 30u * 4608 + 50u * 4608);
}

// At a terminal: Right seeks ten seconds on from the place heard, n goes to
// the next file; the capture holds exactly that.
TEST(PlayerCommand, KeysSeekAndGoToTheNextFile) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  const std::string first = material.encode_repeated("first.mp3", 44100, 2, 5, fixtures::lame({"-b", "128"}));
  const std::string second = material.encode("second.mp3", 44100, 2, fixtures::lame({"-b", "96"}));
  ASSERT_FALSE(first.empty() || second.empty());
  const std::vector<int16_t> first_pcm = fixtures::decode_offline(first);
  const std::vector<int16_t> second_pcm = fixtures::decode_offline(second);
  fixtures::TempFile capture(std::string(), ".raw");

  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("ZARNEL_AUDIO", ("capture:" + capture.path()).c_str(), 1);
    setenv("ZARNEL_AUDIO_SPEED", "2", 1);
    const std::string player = std::string(ZARNEL_BIN_DIR) + "/zarnel-play";
    execl(player.c_str(), player.c_str(), first.c_str(), second.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  // Reads what the player shows for `wait_ms`.
  auto read_screen = [&](int wait_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    pollfd ready{terminal, POLLIN, 0};
    char chunk[512];
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
      if (poll(&ready, 1, static_cast<int>(left)) <= 0) break;
      const ssize_t got = read(terminal, chunk, sizeof chunk);
      if (got <= 0) break;
      screen.append(chunk, static_cast<size_t>(got));
    }
  };
  // Two seconds into the first file, Right; a second later, n.
  for (int i = 0; i < 40 && screen.find("00:02 /") == std::string::npos; ++i) read_screen(100);
  ASSERT_NE(screen.find("00:02 /"), std::string::npos) << screen;
  ASSERT_EQ(write(terminal, "\x1b[C", 3), 3);
  read_screen(1000);
  ASSERT_EQ(write(terminal, "n", 1), 1);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i) read_screen(100);
  close(terminal);
  ASSERT_TRUE(WIFEXITED(status)) << screen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_NE(screen.find("[2/2]"), std::string::npos);

  const std::vector<int16_t> pcm = fixtures::read_pcm(capture.path());
  // The first file from its start up to the seek...
  size_t heard = 0;
  while (heard < pcm.size() && heard < first_pcm.size() && pcm[heard] == first_pcm[heard]) ++heard;
  heard = heard / 2;  // in sample frames
  ASSERT_GT(heard, 44100u) << "the seek came after two seconds";
  // ...then from about ten seconds on: the seek counts from the place heard
  // when the key came, a little before the sound changed.
  auto continues_at = [&](size_t at, size_t frame) {
    return frame * 1152 * 2 + 2304 <= first_pcm.size() && at * 2 + 2304 <= pcm.size() &&
           std::equal(first_pcm.begin() + long(frame * 1152 * 2),
                      first_pcm.begin() + long(frame * 1152 * 2 + 2304), pcm.begin() + long(at * 2));
  };
  const size_t ten_seconds_on = (heard + 441000) / 1152;
  size_t landed = 0;
  for (size_t frame = ten_seconds_on; frame + 40 > ten_seconds_on && landed == 0; --frame) {
    for (size_t at = heard; at + 1152 > heard && landed == 0; --at) {
      if (continues_at(at, frame)) landed = frame;
    }
  }
  EXPECT_NE(landed, 0u) << "the sound after Right, " << heard
                        << " frames in, is not the first file from ten seconds on";
  // The second file heard whole at the end.
  const size_t tail = second_pcm.size();
  ASSERT_GE(pcm.size(), tail);
  EXPECT_TRUE(std::equal(second_pcm.begin(), second_pcm.end(), pcm.end() - long(tail)));
}

// SIGINT and SIGTERM end zarnel-play promptly in each of its long loops
// (the frame search through a source that never shows a frame, decoding,
// waiting on the playback), at a terminal, which it leaves as it was.
TEST(PlayerCommand, InterruptsEndItPromptlyInEveryLoopAndRestoreTheTerminal) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  const std::string long_file =
      material.encode_repeated("long.mp3", 44100, 2, 60, fixtures::lame({"-b", "128"}));
  ASSERT_FALSE(long_file.empty());
  struct Case {
    const char* loop;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"search", {"/dev/zero"}},
      {"decode", {"--decode", "/dev/null", long_file}},
      {"playback", {long_file}},
  };
  for (const Case& c : cases) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.loop) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
      const std::string player = std::string(ZARNEL_BIN_DIR) + "/zarnel-play";
      std::vector<char*> argv{const_cast<char*>(player.c_str())};
      for (const std::string& argument : c.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      int terminal = -1;
      const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
      ASSERT_GE(child, 0);
      if (child == 0) {
        setenv("ZARNEL_AUDIO", "null", 1);
        execv(player.c_str(), argv.data());
        _exit(127);
      }
      termios before{};
      tcgetattr(terminal, &before);
      // Well inside the loop: the search and the decode run for seconds,
      // the playback for a minute.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      const auto sent = std::chrono::steady_clock::now();
      kill(child, signal);
      int status = 0;
      pollfd output{terminal, POLLIN, 0};
      char chunk[512];
      while (waitpid(child, &status, WNOHANG) == 0 &&
             std::chrono::steady_clock::now() - sent < std::chrono::seconds(5)) {
        if (poll(&output, 1, 10) > 0 && read(terminal, chunk, sizeof chunk) <= 0) output.fd = -1;
      }
      const auto took = std::chrono::steady_clock::now() - sent;
      if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "still running 5 s after the signal";
      }
      EXPECT_LT(took, std::chrono::seconds(1));
      termios after{};
      tcgetattr(terminal, &after);
      close(terminal);
      EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO))
          << "the terminal was left raw";
    }
  }
}

}  // namespace
