// zarnel-play FILE as a script runs it: no terminal on either side.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/playback_support.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace {

const std::string kPlayer = fixtures::program_path("zarnel-play");

// zarnel-play with `arguments` on the device `audio` at full speed, its
// standard output and error together.
fixtures::Ending run_player(std::vector<std::string> arguments, const std::string& audio = "null") {
  arguments.insert(arguments.begin(), kPlayer);
  return fixtures::run({.argv = arguments,
                        .environment = {"ZARNEL_AUDIO=" + audio, "ZARNEL_AUDIO_SPEED=0"},
                        .error_into_output = true});
}

TEST(PlayerCommand, PlaysToTheEndWithPlainProgressLines) {
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 200));
  const fixtures::Ending run = run_player({file.path()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find('\r'), std::string::npos) << "no redrawing into a pipe";
}

TEST(PlayerCommand, UnplayableFileGivesOneLineAndStatusOne) {
  fixtures::TempFile text(std::string("not audio at all"));
  for (const std::string& path : {text.path(), std::string("/nonexistent/file.mp3")}) {
    SCOPED_TRACE(path);
    const fixtures::Ending run = run_player({path});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  }
}

TEST(PlayerCommand, PlaysSeveralFilesInTurnPassingOverOnesThatCannotPlay) {
  fixtures::TempFile first(fixtures::silent_stream(fixtures::FrameSpec{}, 30));
  fixtures::TempFile bad(std::string("not audio at all"));
  fixtures::TempFile last(fixtures::silent_stream(fixtures::FrameSpec{}, 50));
  fixtures::TempFile capture(std::string(), ".raw");
  const fixtures::Ending run =
      run_player({first.path(), bad.path(), last.path()}, "capture:" + capture.path());
  EXPECT_EQ(run.exit_code, 1) << "one file could not be played";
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

  fixtures::Program player({.argv = {kPlayer, first, second},
                            .environment = {"ZARNEL_AUDIO=capture:" + capture.path(), "ZARNEL_AUDIO_SPEED=2"},
                            .terminal = true});
  ASSERT_TRUE(player.started());
  // Two seconds into the first file, Right; a second later, n.
  auto shown = [&player](const char* text) {
    return playback_support::wait_until([&] { return player.output().find(text) != std::string::npos; },
                                        std::chrono::seconds(4));
  };
  ASSERT_TRUE(shown("00:02 /")) << player.output();
  ASSERT_TRUE(player.write("\x1b[C"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(player.write("n"));
  const bool ended = player.wait(std::chrono::seconds(10));
  const std::string screen = player.output();
  ASSERT_TRUE(ended) << screen;
  EXPECT_EQ(player.ending().exit_code, 0) << screen;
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

// SIGINT and SIGTERM end zarnel-play in each of its long loops (decoding,
// waiting on the playback), at a terminal, which it leaves as it was: the
// decode leaves its output short of the whole file, the minute's playback
// ends long before its end. A source that never shows a frame (a device)
// is refused before any search: see the table of special files below.
TEST(PlayerCommand, InterruptsEndItPromptlyInEveryLoopAndRestoreTheTerminal) {
  fixtures::EncodedMaterial material;
  if (!material.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 missing";
  const std::string long_file =
      material.encode_repeated("long.mp3", 44100, 2, 60, fixtures::lame({"-b", "128"}));
  ASSERT_FALSE(long_file.empty());
  const std::string decoded = long_file + ".pcm";
  const uintmax_t whole_decode = 60u * 44100 * 4;
  struct Case {
    const char* loop;
    std::vector<std::string> arguments;
    // True once the player is inside the loop: output written, the
    // progress line shown.
    std::function<bool(fixtures::Program&)> inside;
  };
  const Case cases[] = {
      {"decode",
       {"--decode", decoded, long_file},
       [&decoded](fixtures::Program&) {
         std::error_code error;
         return std::filesystem::file_size(decoded, error) > 0 && !error;
       }},
      {"playback",
       {long_file},
       [](fixtures::Program& player) { return player.output().find(" / ") != std::string::npos; }},
  };
  for (const Case& c : cases) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.loop) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
      std::filesystem::remove(decoded);
      std::vector<std::string> argv = c.arguments;
      argv.insert(argv.begin(), kPlayer);
      fixtures::Program player({.argv = argv, .environment = {"ZARNEL_AUDIO=null"}, .terminal = true});
      ASSERT_TRUE(player.started());
      termios before{};
      tcgetattr(player.terminal(), &before);
      ASSERT_TRUE(playback_support::wait_until([&] { return c.inside(player); }, std::chrono::seconds(20)))
          << player.output();
      player.signal(signal);
      if (!player.wait(std::chrono::seconds(20))) {
        player.kill();
        FAIL() << "still running 20 s after the signal";
      }
      EXPECT_NE(player.ending().status(), 0) << "it ran to its end: the signal did not stop it";
      if (std::string(c.loop) == "decode") {
        EXPECT_LT(std::filesystem::file_size(decoded), whole_decode) << "the whole file was decoded";
      }
      termios after{};
      tcgetattr(player.terminal(), &after);
      EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO))
          << "the terminal was left raw";
    }
  }
  std::filesystem::remove(decoded);
}

// A pipe, a device or a socket named as a track or a syllable file is
// refused at once, in one line, by every command: a pipe would hold the
// open until something wrote into it, a device never ends.
TEST(PlayerCommand, SpecialFilesAreRefusedAtOnceInOneLine) {
  const std::string folder = fixtures::TempFile(std::string()).path() + ".special";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string pipe = folder + "/pipe.mp3";
  const std::string socket_path = folder + "/socket.mp3";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fixtures::TempFile good(fixtures::silent_stream(fixtures::FrameSpec{}, 20));
  const std::string refused = ": not a regular file (a pipe, device or socket)\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {{pipe}, "zarnel-play: " + pipe + refused},
      {{"/dev/zero"}, "zarnel-play: /dev/zero" + refused},
      {{"--info", pipe}, "zarnel-play: " + pipe + refused},
      {{"--info", socket_path}, "zarnel-play: " + socket_path + refused},
      {{"--decode", "/dev/null", pipe}, "zarnel-play: " + pipe + refused},
      {{"--decode", "/dev/null", "/dev/zero"}, "zarnel-play: /dev/zero" + refused},
      {{"--karaoke", pipe, "--snapshot", folder + "/shot.png", good.path()},
       "zarnel-play: " + pipe + refused},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.arguments;
    argv.insert(argv.begin(), kPlayer);
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const fixtures::Ending run =
        fixtures::run({.argv = argv, .environment = {"ZARNEL_AUDIO=null"}, .error_into_output = true},
                      std::chrono::seconds(10));
    ASSERT_TRUE(run.ended) << "still running after 10 s";
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.output, c.said);
  }
  ::close(listening);
  std::filesystem::remove_all(folder);
}

}  // namespace
