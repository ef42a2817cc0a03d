// zarnel-play FILE as a script runs it: no terminal on either side.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/stream_fixtures.h"

namespace {

struct PlayerRun {
  int status = -1;
  std::string output;
};

PlayerRun run_player(const std::string& arguments) {
  std::string command = "ZARNEL_AUDIO=null ZARNEL_AUDIO_SPEED=0 " + std::string(ZARNEL_BIN_DIR) +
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

}  // namespace
