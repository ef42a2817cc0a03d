// Loading, playing, pausing and stopping through the control, on the real
// engine with the silent sound device at real-time pace. The streams last
// over a minute, far longer than any of these tests.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <cmath>

#include "control/control_host.h"
#include "support/build_tree.h"
#include "support/stream_fixtures.h"

namespace {

using control_test::Host;
using fixtures::FrameSpec;
using fixtures::TempFile;
using pemrax::Variant;

constexpr int kLongStreamFrames = 3000;  // 78 s at 44.1 kHz

constexpr int kNoFile = 0, kPlaying = 1, kStopped = 2, kPaused = 3;

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    void* engine = dlopen(fixtures::library_path("libzarnel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!engine || !dlsym(engine, "playmp3") || !dlsym(engine, "stopmp3")) {
      GTEST_SKIP() << "the engine has no playmp3/stopmp3 yet";
    }
  }
  void TearDown() override {
    if (host_) host_->get("CloseMp3File");
  }
  Host& host() {
    if (!host_) host_ = std::make_unique<Host>();
    return *host_;
  }
  TempFile long_stream_{fixtures::silent_stream(FrameSpec{}, kLongStreamFrames)};
  std::unique_ptr<Host> host_;
};

TEST_F(Transport, PlayPauseUnpauseStop) {
  host().load(long_stream_.path());
  EXPECT_EQ(host().status(), kStopped);
  host().get("Play");
  EXPECT_EQ(host().status(), kPlaying);
  host().get("Play");
  EXPECT_EQ(host().status(), kPlaying) << "Play while playing does nothing";
  host().get("Pause");
  EXPECT_EQ(host().status(), kPaused);
  host().get("Play");
  host().get("Pause");
  EXPECT_EQ(host().status(), kPaused) << "Play while paused and Pause with the flag at 0 do nothing";
  host().get("UnPause");
  EXPECT_EQ(host().status(), kPlaying);
  host().get("UnPause");
  EXPECT_EQ(host().status(), kPlaying) << "UnPause with the flag at 1 does nothing";
  host().get("FastForward");
  host().get("Rewind");
  EXPECT_EQ(host().status(), kPlaying);

  host().get("StopPlaying");
  EXPECT_EQ(host().status(), kStopped);
  EXPECT_EQ(host().get("CurrentSamples"), Variant::int32(0));
  // The flag is still 1: Pause calls the engine, which starts the stopped
  // file again from its beginning.
  host().get("Pause");
  EXPECT_EQ(host().status(), kPlaying);
  host().get("CloseMp3File");
  EXPECT_EQ(host().status(), kNoFile);
}

TEST_F(Transport, UnPauseRightAfterLoadStartsPlayback) {
  host().load(long_stream_.path());
  host().get("UnPause");
  EXPECT_EQ(host().status(), kPlaying);
  host().get("Pause");
  EXPECT_EQ(host().status(), kPaused) << "the flag went to 1";
}

TEST_F(Transport, BadFileNameLeavesThePlayingFileAlone) {
  host().load(long_stream_.path());
  host().get("Play");
  const std::string missing = long_stream_.path() + ".gone";
  std::vector<Variant> arguments{Variant::string(missing)};
  std::string printed = control_test::stderr_of(
      [&] { EXPECT_TRUE(host().call_with("LoadMp3File", pemrax::CallKind::Method, arguments).ok); });
  EXPECT_EQ(
      printed,
      "Error in MP3 Engine: Bad File name entered into Mp3 Engine! Please check that the file exists and "
      "is not open by another program or process!\n");
  EXPECT_EQ(host().status(), kPlaying);
  // A directory or a name with a zero byte is a bad name too.
  for (std::string name : {std::string("/tmp"), long_stream_.path() + std::string(1, '\0') + "x"}) {
    EXPECT_NE(control_test::stderr_of([&] { host().load(name); }), "");
  }
  EXPECT_EQ(host().status(), kPlaying);
}

TEST_F(Transport, LoadWhilePlayingReplacesTheFile) {
  FrameSpec mono_48k;
  mono_48k.mode = 3, mono_48k.sampling_frequency = 1;
  TempFile second(fixtures::silent_stream(mono_48k, kLongStreamFrames));
  host().load(long_stream_.path());
  host().get("Play");
  std::vector<Variant> arguments{Variant::string(second.path())};
  host().call_with("LoadMp3File", pemrax::CallKind::Method, arguments);
  EXPECT_EQ(arguments.front(), Variant::string(second.path())) << "the name as the engine received it";
  EXPECT_EQ(host().status(), kStopped) << "the old file stopped and closed, the new one open";
  EXPECT_EQ(host().get("Frequency"), Variant::int32(48000));
  host().get("Play");
  EXPECT_EQ(host().status(), kPlaying);
}

TEST_F(Transport, FileTheEngineRefuses) {
  TempFile text(std::string(4000, 'x'));
  host().load(long_stream_.path());
  ASSERT_TRUE(host().let("Id3Songname", Variant::string("Kept")).ok);
  host().load(text.path());  // no frame header: the engine refuses it
  EXPECT_EQ(host().status(), kNoFile);
  EXPECT_EQ(host().get("Id3Songname"), Variant::string("Kept"))
      << "the tag members keep the last accepted file";
  host().get("CloseMp3File");
  EXPECT_EQ(host().get("Id3TagExists"), Variant::boolean(true));
}

// The extension member: an absolute seek, taken while playing, paused or
// stopped. The decode thread serves it, so the position the members report
// gets there shortly after the call.
TEST_F(Transport, SeekToLandsOnTheAskedTime) {
  constexpr double kRate = 44100;
  auto seek = [&](int32_t milliseconds) {
    return host().call("SeekTo", pemrax::CallKind::Method, {Variant::int32(milliseconds)});
  };
  // The position in seconds once it has come within `tolerance` of
  // `seconds`, or the last one read after two seconds of waiting.
  auto position_near = [&](double seconds, double tolerance) {
    double played = 0;
    for (int wait = 0; wait < 200; ++wait) {
      played = host().get("CurrentSamples").number / kRate;
      if (std::abs(played - seconds) <= tolerance) break;
      QTest::qWait(10);
    }
    return played;
  };

  EXPECT_EQ(seek(1000).value, Variant::boolean(false)) << "no file";
  host().load(long_stream_.path());
  host().get("Play");
  // A wind asked while nothing played (by a test before this one, say) is
  // served as the playback starts: the seek comes after it.
  for (int wait = 0; wait < 200 && host().get("CurrentSamples").number == 0; ++wait) QTest::qWait(10);
  ASSERT_EQ(seek(30000).value, Variant::boolean(true));
  EXPECT_NEAR(position_near(30.0, 0.5), 30.0, 0.5);
  EXPECT_EQ(host().status(), kPlaying);

  host().get("Pause");
  ASSERT_EQ(seek(60000).value, Variant::boolean(true));
  EXPECT_NEAR(position_near(60.0, 0.05), 60.0, 0.05);
  EXPECT_EQ(host().status(), kPaused) << "a seek does not resume";
  ASSERT_EQ(seek(5000).value, Variant::boolean(true));
  EXPECT_NEAR(position_near(5.0, 0.05), 5.0, 0.05) << "backwards too";

  host().get("StopPlaying");
  ASSERT_EQ(seek(45000).value, Variant::boolean(true));
  EXPECT_EQ(host().status(), kStopped);
  host().get("Play");
  const double resumed = position_near(45.0, 0.5);
  QElapsedTimer since_resumed;
  since_resumed.start();
  EXPECT_NEAR(resumed, 45.0, 0.5) << "a seek while stopped applies at the next Play";

  const control_test::Outcome negative = seek(-1);
  EXPECT_FALSE(negative.ok);
  EXPECT_EQ(negative.error.number, pemrax::kErrorInvalidArgument);
  QTest::qWait(50);
  // A refused seek moves nothing: the playback goes on from where it was,
  // at the device's pace (which may catch up a step or two it was behind).
  const double after = host().get("CurrentSamples").number / kRate;
  EXPECT_GE(after, resumed) << "a refused seek moves nothing";
  EXPECT_LE(after, resumed + since_resumed.elapsed() / 1000.0 + 0.2) << "a refused seek moves nothing";
}

// The extension members for gapless play: a file queued while one plays
// follows it without a stop, and the host learns of the switch from the
// count once the new file is heard; from then on the information and the
// tag members are the new file's.
TEST_F(Transport, QueuedFileFollowsWithoutAStop) {
  auto queue = [&](const std::string& path) {
    return host().call("QueueNextFile", pemrax::CallKind::Method, {Variant::string(path)}).value;
  };
  // About a second each; the second at another bit rate, so that its
  // length and bit rate tell it apart, and with a tag of its own.
  FrameSpec other_rate;
  other_rate.bitrate_index = 11;  // 192 kbit/s
  std::vector<uint8_t> second_bytes = fixtures::silent_stream(other_rate, 60);
  std::vector<uint8_t> tag(128, 0);
  const std::string title = "Second";
  std::copy(std::begin("TAG"), std::end("TAG") - 1, tag.begin());
  std::copy(title.begin(), title.end(), tag.begin() + 3);
  fixtures::append(second_bytes, tag);
  TempFile first(fixtures::silent_stream(FrameSpec{}, 40));
  TempFile second(second_bytes);

  host().load(first.path());
  EXPECT_EQ(queue(second.path()), Variant::boolean(false)) << "nothing plays yet";
  host().get("Play");
  EXPECT_EQ(queue("/nonexistent/file.mp3"), Variant::boolean(false));
  ASSERT_EQ(queue(second.path()), Variant::boolean(true));
  const int32_t switches = host().get("TrackSwitches").number;
  EXPECT_EQ(host().get("Length").number, 40 * 1152);

  bool stopped_between = false;
  for (int wait = 0; wait < 400 && host().get("TrackSwitches").number == switches; ++wait) {
    stopped_between |= host().status() != kPlaying;
    QTest::qWait(10);
  }
  ASSERT_EQ(host().get("TrackSwitches").number, switches + 1) << "the queued file never started";
  EXPECT_FALSE(stopped_between) << "the playback stopped between the files";
  EXPECT_EQ(host().status(), kPlaying);
  EXPECT_EQ(host().get("Length").number, 60 * 1152);
  EXPECT_EQ(host().get("Bitrate").number, 192);
  EXPECT_LT(host().get("CurrentSamples").number, 44100 / 2)
      << "the position counts from the new file's start";
  EXPECT_EQ(host().get("Id3Songname").text.substr(0, title.size()), title);

  // (While the engine stops, Status is empty for a moment.)
  for (int wait = 0; wait < 400 && host().status() != kStopped; ++wait) QTest::qWait(10);
  EXPECT_EQ(host().status(), kStopped) << "with nothing queued the last file stops at its end";
  EXPECT_EQ(host().get("TrackSwitches").number, switches + 1);
}

TEST_F(Transport, SecondControlSharesTheEngine) {
  host().load(long_stream_.path());
  host().get("Play");
  Host other;
  EXPECT_EQ(other.status(), kPlaying);
  EXPECT_EQ(other.get("LeftVolume"), Variant::int16(100));
}

}  // namespace
