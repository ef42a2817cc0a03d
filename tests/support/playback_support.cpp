/*
 * Drives the engine for playback tests. PlaybackTest resets the engine and the mapper volume in
 * SetUp, picks a capture file named after the process and the test, and lets a test choose the
 * capture or null device through environment variables. TearDown stops and closes the engine and
 * zeroes its position counters. EncodedStreams owns a directory made by mkdtemp, fills it with
 * tones encoded by sox and lame or twolame, and decodes them through the zarnel-play program.
 * status and position_samples turn the engine's text replies into strings and numbers.
 */
#include "support/playback_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "platform/wave_out.h"
#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace playback_support {

namespace {
namespace fs = std::filesystem;

// "-t --quiet -b 128" as the words of a command line.
std::vector<std::string> words(const std::string& text) {
  // Words are split on whitespace only, so one option cannot hold a space.
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::string fresh_dir() {
  // mkdtemp rewrites the trailing XXXXXX in place, which needs a writable, NUL-terminated buffer
  // rather than the string's own.
  std::string pattern = (fs::temp_directory_path() / "zarnel-playback-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Failure aborts the whole test process rather than returning a path.
  if (mkdtemp(name.data()) == nullptr) std::abort();
  return name.data();
}
}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    // The deadline is checked only after done() fails, so a condition already true returns true
    // even with a zero bound.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string status() {
  // The reply is read up to the first NUL in the buffer; the ten spaces are only its initial
  // content.
  std::string buffer(10, ' ');
  statusmp3(buffer.data());
  return buffer.c_str();
}

long position_samples() {
  std::string buffer(255, ' ');
  positionmp3(0, buffer.data());
  std::string text = buffer.c_str();
  size_t comma = text.find(',');
  // The text after the first comma is parsed; text without a comma gives -1.
  return comma == std::string::npos ? -1 : std::atol(text.c_str() + comma + 1);
}

EncodedStreams::EncodedStreams() : dir_(fresh_dir()) {}

EncodedStreams::~EncodedStreams() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string EncodedStreams::tone(const std::string& name, int rate, int channels, double seconds,
                                 const std::string& encoder, const std::string& options) {
  // Both sox and the named encoder must be on PATH.
  if (!fixtures::programs_available({"sox", encoder})) return "";
  const std::string wav = dir_ + "/" + name + ".wav";
  const std::string out = dir_ + "/" + name + ".mp3";
  std::vector<std::string> command = words(options);
  // The encoder comes first, so tone(..., "lame", "-t --quiet -b 128") runs lame -t --quiet -b 128
  // wav mp3.
  command.insert(command.begin(), encoder);
  // Two tones, one per channel, so that a swapped or dropped channel shows.
  const bool made =
      fixtures::synthesize(wav, rate, channels,
                           {"synth", std::to_string(seconds), "sine", "440", "sine", "660", "vol", "0.5"}) &&
      fixtures::encode_wave(command, wav, out);
  return made ? out : "";
}

std::vector<uint8_t> EncodedStreams::decoded(const std::string& path) {
  const std::string out = path + ".pcm";
  // The PCM goes to the stream's path plus ".pcm"; if the program fails the result is empty.
  if (!fixtures::run({.argv = {fixtures::program_path("zarnel-play"), "--decode", out, path}}).succeeded())
    return {};
  return fixtures::file_bytes(out);
}

void PlaybackTest::SetUp() {
  setenv("ZARNEL_MESSAGES", "stderr", 1);
  // Opening and closing at once leaves no file open from an earlier test.
  initmp3(0);
  closemp3(0);
  // The engine's volume word and the mapper volume are set the same way before every test, so a
  // test that changes them does not affect the next.
  engine::engine_state.volume_word.store(0);
  platform::wave_out_set_volume(platform::kWaveMapper, 0xFFFFFFFFu);
  capture_path_ =
      (fs::temp_directory_path() / ("zarnel-capture-" + std::to_string(getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw"))
          .string();
  // use_capture appends, so a capture left from an earlier run is removed first.
  std::remove(capture_path_.c_str());
}

void PlaybackTest::TearDown() {
  stopmp3(0);
  closemp3(0);
  // Leave the engine as a fresh one for the tests that follow.
  engine::engine_state.transport.reset_position();
  engine::engine_state.decoded_frames.store(0);
  std::remove(capture_path_.c_str());
  platform::wave_out_set_volume(platform::kWaveMapper, 0xFFFFFFFFu);
}

void PlaybackTest::use_capture() {
  setenv("ZARNEL_AUDIO", ("capture:" + capture_path_).c_str(), 1);
  // Speed 0 lets capture run as fast as it can, whereas use_null_device's 1 keeps real-time pace.
  setenv("ZARNEL_AUDIO_SPEED", "0", 1);
}

void PlaybackTest::use_null_device() {
  setenv("ZARNEL_AUDIO", "null", 1);
  setenv("ZARNEL_AUDIO_SPEED", "1", 1);
}

void PlaybackTest::play_to_end() {
  // ASSERT in this void helper returns only from the helper; the calling test goes on unless it
  // checks for a fatal failure.
  ASSERT_EQ(playmp3(0), 1);
  // Waits up to wait_until's default bound of 30 seconds.
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; })) << "the playback never ended";
}

}  // namespace playback_support
