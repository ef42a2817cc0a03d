// Test support for the engine's and the sound path's playback tests: a
// fixture that routes the device to a capture file or the null device,
// waits with a bound, and real MPEG audio made at test time with sox, lame
// and twolame. It reaches into the engine's state, so a suite using it
// links the engine's objects.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace playback_support {

// Polls `done` every millisecond for at most `bound`; true once it holds.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(30));

std::string status();
// The sample count at the end of the position string.
long position_samples();

// A directory of encoded test streams, removed with the object.
class EncodedStreams {
 public:
  EncodedStreams();
  ~EncodedStreams();
  // A tone of `seconds` at `rate` with `channels`, encoded by `encoder`
  // ("lame" or "twolame") with `options`; "" when the tools are missing.
  std::string tone(const std::string& name, int rate, int channels, double seconds,
                   const std::string& encoder, const std::string& options);
  // What `zarnel-play --decode` writes for `path`.
  std::vector<uint8_t> decoded(const std::string& path);
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Engine set up for a test: messages on standard error, full mapper
// volume, no wind request left over, and the device chosen per test.
class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The capture device at full speed, appending to capture_path().
  void use_capture();
  // The null device at real-time pace.
  void use_null_device();
  const std::string& capture_path() const { return capture_path_; }
  // Plays the open file to its end and waits until it has stopped.
  void play_to_end();

 private:
  std::string capture_path_;
};

}  // namespace playback_support
