// The level meter and the spectrum, read back pixel by pixel from a host's
// device context while real MPEG audio plays through the capture device at
// real-time pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/zarnel.h"
#include "support/display_support.h"
#include "support/playback_support.h"
#include "support/stream_fixtures.h"

namespace {

using display_support::Frame;
using display_support::HostDC;
using playback_support::status;
using playback_support::wait_until;

constexpr ZarnelColour kBlack = 0x000000;
constexpr ZarnelColour kWhite = 0xFFFFFF;
constexpr ZarnelColour kGreen = 0x00C800;
constexpr int kWidth = 60;
constexpr int kHeight = 100;

class Displays : public playback_support::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    use_capture();
    // The displays follow the device's completions as they come in time.
    setenv("ZARNEL_AUDIO_SPEED", "1", 1);
  }
  void TearDown() override {
    vmstop();
    eqstop();
    PlaybackTest::TearDown();
  }
  // A tone then silence (after silence, if asked), or "" (the test then
  // skips).
  std::string stream(double loud_seconds, double silent_seconds, int frequency = 440,
                     double silent_before = 0.0) {
    return display_support::tone_then_silence(streams_.dir(), "tone", loud_seconds, silent_seconds, frequency,
                                              silent_before);
  }

 private:
  playback_support::EncodedStreams streams_;
};

// The row where a meter bar's colour starts in column x; kHeight when the
// column shows no bar.
int bar_top(const Frame& frame, int x) { return frame.top_of(kGreen, x, 0, kHeight); }

TEST_F(Displays, MeterBarsFollowLoudAndSilentPassagesAndEndBlank) {
  std::string path = stream(1.5, 2.5);
  if (path.empty()) GTEST_SKIP() << "sox or lame missing";
  HostDC dc(kWidth, kHeight);
  HostDC other(20, 20);
  ASSERT_NE(openmp3(path.c_str()), 0);
  ASSERT_EQ(volumemeter(dc.handle(), 0, 0, kWidth, kHeight, kGreen), 1);
  ASSERT_TRUE(wait_until([&] { return dc.frame().all(kBlack, 0, 0, kWidth, kHeight); }))
      << "the meter area never turned black";
  EXPECT_EQ(volumemeter(other.handle(), 0, 0, 20, 20, kGreen), 1) << "already running";
  EXPECT_EQ(equalizer(other.handle(), 0, 0, 20, 20, kGreen), 0) << "one display at a time";

  ASSERT_EQ(playmp3(0), 1);
  Frame loud;
  ASSERT_TRUE(wait_until([&] {
    loud = dc.frame();
    return bar_top(loud, 12) < kHeight / 4 && bar_top(loud, kWidth - 12) < kHeight / 4;
  })) << "the tone never raised both bars";
  // Stripes: two rows of the colour, two black, between the black outlines
  // of columns 5 and 19.
  for (int y = 40; y < 90; ++y) {
    EXPECT_EQ(loud.at(12, y), y % 4 < 2 ? kGreen : kBlack) << "row " << y;
  }
  EXPECT_EQ(loud.at(5, 60), kBlack);
  EXPECT_EQ(loud.at(20, 60), kBlack) << "right edges lie outside";

  // A paused playback draws empty bars; resuming brings them back.
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([&] { return dc.frame().all(kBlack, 0, 0, kWidth, kHeight); }))
      << "paused, the bars never emptied";
  ASSERT_EQ(playmp3(0), 0);
  ASSERT_TRUE(wait_until([&] { return bar_top(dc.frame(), 12) < kHeight / 4; }))
      << "resumed, the bars never came back";

  Frame quiet;
  ASSERT_TRUE(wait_until([&] {
    quiet = dc.frame();
    auto low = [&](int x) { return bar_top(quiet, x) > kHeight * 3 / 4 && bar_top(quiet, x) < kHeight; };
    return low(12) && low(kWidth - 12);
  })) << "the silence never lowered the bars to a low, not empty, bar";

  // The end of the stream stops the meter and blanks its area; the second
  // call's rectangle was never drawn into.
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  EXPECT_TRUE(dc.frame().all(kBlack, 0, 0, kWidth, kHeight));
  EXPECT_TRUE(other.frame().all(kWhite, 0, 0, 20, 20));
  EXPECT_EQ(vmstop(), 0);
}

// Every playback starts its buffers at the first: a display in the second
// playback of a file shows what is heard then, not what the buffers it
// read in the first playback now hold.
TEST_F(Displays, SpectrumFollowsTheSoundInASecondPlayback) {
  const std::string path = stream(1.5, 0.5, 1600, 1.5);  // silence, tone, silence
  if (path.empty()) GTEST_SKIP() << "sox or lame missing";
  HostDC dc(kWidth, kHeight);
  ASSERT_NE(openmp3(path.c_str()), 0);
  ASSERT_EQ(equalizer(dc.handle(), 0, 0, kWidth, kHeight, kGreen), 1);
  auto tallest = [&dc] {
    const Frame frame = dc.frame();
    int top = kHeight;
    for (int n = 0; n < 7; ++n) top = std::min(top, frame.top_of(kGreen, 8 * n + 3, 0, kHeight));
    return kHeight - top;
  };
  // The first playback stops part of the way in.
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([] { return playback_support::position_samples() > 30000; }));
  ASSERT_EQ(stopmp3(0), 0);

  ASSERT_EQ(playmp3(0), 1);
  // The silence before the tone shows as silence all through.
  int tallest_in_silence = 0;
  while (playback_support::position_samples() < 44100 * 12 / 10 && status() == "PLAY") {
    tallest_in_silence = std::max(tallest_in_silence, tallest());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(tallest_in_silence, 0) << "the silence showed as a tone";
  ASSERT_TRUE(wait_until([&] { return tallest() > kHeight / 2; })) << "the tone never raised a bar";
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  eqstop();
}

TEST_F(Displays, VmstopBlanksTheRectangleAndDoesNothingWhenIdle) {
  HostDC dc(kWidth, kHeight);
  EXPECT_EQ(vmstop(), 0);
  EXPECT_TRUE(dc.frame().all(kWhite, 0, 0, kWidth, kHeight)) << "idle vmstop drew";
  ASSERT_EQ(volumemeter(dc.handle(), 10, 20, 30, 40, kGreen), 1);
  EXPECT_EQ(vmstop(), 0);
  Frame frame = dc.frame();
  EXPECT_TRUE(frame.all(kBlack, 10, 20, 40, 60));
  EXPECT_EQ(frame.count(kBlack, 0, 0, kWidth, kHeight), 30 * 40) << "nothing outside it";
  EXPECT_EQ(volumemeter(0, 0, 0, 10, 10, kGreen), 0) << "no such device context";
}

TEST_F(Displays, SpectrumBarsRiseForAToneAndSinkInSilence) {
  std::string path = stream(1.5, 2.0, 1600);
  if (path.empty()) GTEST_SKIP() << "sox or lame missing";
  HostDC dc(kWidth, kHeight);
  ASSERT_NE(openmp3(path.c_str()), 0);
  ASSERT_EQ(equalizer(dc.handle(), 0, 0, kWidth, kHeight, kGreen), 1);
  ASSERT_TRUE(wait_until([&] { return dc.frame().all(kBlack, 0, 0, kWidth, kHeight); }));
  EXPECT_EQ(equalizer(dc.handle(), 5, 5, 10, 10, kGreen), 1) << "already running";
  EXPECT_EQ(volumemeter(dc.handle(), 0, 0, 10, 10, kGreen), 0) << "one display at a time";

  // Bar n is 4 pixels wide at 8n + 2: its colour is in columns 8n + 3 and
  // 8n + 4.
  auto tallest = [](const Frame& frame) {
    int top = kHeight;
    for (int n = 0; n < 7; ++n) top = std::min(top, frame.top_of(kGreen, 8 * n + 3, 0, kHeight));
    return kHeight - top;
  };
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([&] { return tallest(dc.frame()) > kHeight / 2; })) << "the tone never raised a bar";
  ASSERT_TRUE(wait_until([&] { return tallest(dc.frame()) == 0; })) << "the silence never sank the bars";
  // The spectrum outlives the playback.
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  EXPECT_EQ(equalizer(dc.handle(), 0, 0, kWidth, kHeight, kGreen), 1);
  eqstop();
  EXPECT_EQ(volumemeter(dc.handle(), 0, 0, 10, 10, kGreen), 1) << "free again after eqstop";
  vmstop();
}

TEST_F(Displays, StopsReleaseTheBuffersWhileDisplaysRead) {
  // At full speed the completions come fast and each stop frees the
  // buffers while a display may be reading: the sanitizer builds catch a
  // read of freed memory here.
  setenv("ZARNEL_AUDIO_SPEED", "0", 1);
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 2000));
  HostDC dc(kWidth, kHeight);
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    bool spectrum = round % 2 == 0;
    ASSERT_EQ(spectrum ? equalizer(dc.handle(), 0, 0, kWidth, kHeight, kGreen)
                       : volumemeter(dc.handle(), 0, 0, kWidth, kHeight, kGreen),
              1);
    ASSERT_EQ(playmp3(0), 1);
    ASSERT_TRUE(wait_until([] { return playback_support::position_samples() > 200000; }));
    ASSERT_EQ(stopmp3(0), 0);
    // The stop ends the meter; the spectrum lives on until eqstop.
    EXPECT_EQ(vmstop(), 0);
    EXPECT_EQ(volumemeter(dc.handle(), 0, 0, kWidth, kHeight, kGreen), spectrum ? 0 : 1);
    vmstop();
    eqstop();
  }
}

TEST_F(Displays, EqstopWhenIdleLeavesEverythingAlone) {
  HostDC dc(kWidth, kHeight);
  eqstop();
  EXPECT_TRUE(dc.frame().all(kWhite, 0, 0, kWidth, kHeight));
  ASSERT_EQ(equalizer(dc.handle(), 0, 0, kWidth, kHeight, kGreen), 1);
  ASSERT_TRUE(wait_until([&] { return dc.frame().all(kBlack, 0, 0, kWidth, kHeight); }));
  eqstop();
  eqstop();
  EXPECT_TRUE(dc.frame().all(kBlack, 0, 0, kWidth, kHeight)) << "left as last drawn";
}

}  // namespace
