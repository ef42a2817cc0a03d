// Files queued to follow the playing one: the device plays each file's
// samples straight after the last one's, exactly as each decodes alone;
// the host's view switches only once the new file is heard; a stop before
// that returns to the file still heard; a queued file that cannot follow
// is passed over and the playing one ends as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "support/playback_support.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace {

using engine::engine_state;
using playback_support::position_samples;
using playback_support::status;
using playback_support::wait_until;

long info_length() {
  char info[255] = {};
  infomp3(info);
  const std::string text(info);
  return std::atol(text.c_str() + text.rfind(',') + 1);
}

// Whether this process keeps the file `path` open.
bool held_open(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  return fixtures::keeps_open(getpid(), [&file](const struct stat& open) {
    return open.st_dev == file.st_dev && open.st_ino == file.st_ino;
  });
}

class TrackQueue : public playback_support::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    use_capture();
  }
  // Three tones of unlike lengths, encoded with LAME's tag, and what each
  // decodes to alone.
  bool make_tracks() {
    const double seconds[3] = {1.3, 0.7, 1.1};
    for (int k = 0; k < 3; ++k) {
      tracks_[k] = streams_.tone("track" + std::to_string(k), 44100, 2, seconds[k], "lame", "--quiet -b 128");
      if (tracks_[k].empty()) return false;
      decoded_[k] = streams_.decoded(tracks_[k]);
    }
    return true;
  }
  // Plays the first track in real time with the second queued, until the
  // decoder is in the second while the first is still heard.
  void play_until_the_switch_waits() {
    setenv("ZARNEL_AUDIO_SPEED", "1", 1);
    ASSERT_NE(openmp3(tracks_[0].c_str()), 0);
    first_length_ = info_length();
    ASSERT_EQ(playmp3(0), 1);
    switches_ = zarnel_queue_switches();
    ASSERT_EQ(zarnel_queue_next(tracks_[1].c_str()), 1);
    ASSERT_TRUE(wait_until([] { return engine_state.queue.switch_at.load() >= 0; }));
  }
  long first_length_ = 0;
  int32_t switches_ = 0;
  playback_support::EncodedStreams streams_;
  std::string tracks_[3];
  std::vector<uint8_t> decoded_[3];
};

TEST_F(TrackQueue, QueuedFilesFollowSampleForSample) {
  if (!make_tracks()) GTEST_SKIP() << "sox or lame missing";
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);
  EXPECT_EQ(zarnel_queue_next(tracks_[1].c_str()), 0) << "nothing plays";
  ASSERT_NE(openmp3(tracks_[0].c_str()), 0);
  const long first_length = info_length();
  ASSERT_EQ(playmp3(0), 1);
  const int32_t switches = zarnel_queue_switches();
  ASSERT_EQ(zarnel_queue_next(tracks_[1].c_str()), 1);
  // The next is queued once the decoder has taken the last.
  ASSERT_TRUE(wait_until([] { return zarnel_queue_waiting() == 0; }));
  ASSERT_EQ(zarnel_queue_next(tracks_[2].c_str()), 1);
  EXPECT_EQ(info_length(), first_length) << "the first file is still heard";
  ASSERT_TRUE(wait_until([&] { return zarnel_queue_switches() == switches + 1; }));
  EXPECT_EQ(info_length(), static_cast<long>(decoded_[1].size() / 4)) << "the second file is heard";
  EXPECT_LT(position_samples(), 44100 / 2) << "the position counts from the second file's start";
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  EXPECT_EQ(zarnel_queue_switches(), switches + 2);
  EXPECT_EQ(info_length(), static_cast<long>(decoded_[2].size() / 4));
  closemp3(0);

  std::vector<uint8_t> album;
  for (const std::vector<uint8_t>& pcm : decoded_) album.insert(album.end(), pcm.begin(), pcm.end());
  const std::vector<uint8_t> heard = fixtures::file_bytes(capture_path());
  EXPECT_EQ(heard.size(), album.size());
  EXPECT_TRUE(heard == album) << "the device did not play the three decodes back to back";
}

// A stop while the decoder is in the next file and the listener still
// hears the last: the file heard is the one that stays loaded.
TEST_F(TrackQueue, StopBeforeTheSwitchIsHeardKeepsTheFileHeard) {
  if (!make_tracks()) GTEST_SKIP() << "sox or lame missing";
  ASSERT_NO_FATAL_FAILURE(play_until_the_switch_waits());
  ASSERT_EQ(stopmp3(0), 0);
  EXPECT_EQ(zarnel_queue_switches(), switches_);
  EXPECT_EQ(status(), "STOP");
  EXPECT_EQ(info_length(), first_length_);
  // Played again, the first file plays alone: the queue went with the stop.
  std::remove(capture_path().c_str());
  setenv("ZARNEL_AUDIO_SPEED", "0", 1);
  play_to_end();
  EXPECT_TRUE(fixtures::file_bytes(capture_path()) == decoded_[0]);
  closemp3(0);
}

// A seek while the decoder is in the next file and the listener still
// hears the last moves in the file heard; the next one follows it again.
TEST_F(TrackQueue, SeekBeforeTheSwitchIsHeardMovesInTheFileHeard) {
  if (!make_tracks()) GTEST_SKIP() << "sox or lame missing";
  ASSERT_NO_FATAL_FAILURE(play_until_the_switch_waits());
  ASSERT_EQ(zarnel_seek(100), 1);
  ASSERT_TRUE(wait_until([] { return engine_state.transport.seek_request() < 0; }));
  EXPECT_EQ(zarnel_queue_switches(), switches_);
  EXPECT_EQ(info_length(), first_length_) << "the seek went into the next file";
  EXPECT_LT(position_samples(), 44100 / 2);
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  EXPECT_EQ(zarnel_queue_switches(), switches_ + 1) << "the next file no longer follows";
  closemp3(0);
  // What was heard ends with the whole second file, straight after the first.
  const std::vector<uint8_t> heard = fixtures::file_bytes(capture_path());
  ASSERT_GT(heard.size(), decoded_[1].size());
  EXPECT_TRUE(std::equal(decoded_[1].begin(), decoded_[1].end(), heard.end() - decoded_[1].size()));
  const std::vector<uint8_t>& first = decoded_[0];
  const size_t before = heard.size() - decoded_[1].size();
  EXPECT_TRUE(std::equal(heard.begin() + before - 4096, heard.begin() + before, first.end() - 4096))
      << "the first file's end is not heard before the second";
}

// What cannot follow the playing file without reopening the device, or
// holds no stream at all, is passed over: the file ends as it did before.
TEST_F(TrackQueue, FilesThatCannotFollowArePassedOver) {
  if (!make_tracks()) GTEST_SKIP() << "sox or lame missing";
  const std::string other_rate = streams_.tone("other", 22050, 2, 0.5, "lame", "--quiet -b 64");
  ASSERT_FALSE(other_rate.empty());
  fixtures::TempFile text(std::string("not audio at all\n"), ".mp3");
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);
  for (const std::string& next : {other_rate, text.path()}) {
    SCOPED_TRACE(next);
    std::remove(capture_path().c_str());
    ASSERT_NE(openmp3(tracks_[0].c_str()), 0);
    const int32_t switches = zarnel_queue_switches();
    ASSERT_EQ(playmp3(0), 1);
    EXPECT_EQ(zarnel_queue_next(next.c_str()), 1);
    ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
    EXPECT_EQ(zarnel_queue_switches(), switches);
    EXPECT_TRUE(fixtures::file_bytes(capture_path()) == decoded_[0]);
    closemp3(0);
  }
}

// The files of a playback are held by name, not open: the playing file, a
// queued one, and the one still heard while the decoder is in the next,
// so that the medium they lie on can be unmounted while it plays.
TEST_F(TrackQueue, NoFileIsHeldOpenBetweenReads) {
  if (!make_tracks()) GTEST_SKIP() << "sox or lame missing";
  setenv("ZARNEL_AUDIO_SPEED", "1", 1);
  ASSERT_NE(openmp3(tracks_[0].c_str()), 0);
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_EQ(zarnel_queue_next(tracks_[1].c_str()), 1);
  EXPECT_FALSE(held_open(tracks_[0])) << "the playing file";
  EXPECT_FALSE(held_open(tracks_[1])) << "the queued file";
  ASSERT_TRUE(wait_until([] { return engine_state.queue.switch_at.load() >= 0; }));
  ASSERT_EQ(zarnel_queue_next(tracks_[2].c_str()), 1);
  EXPECT_FALSE(held_open(tracks_[0])) << "the file still heard";
  EXPECT_FALSE(held_open(tracks_[1])) << "the file the decoder is in";
  EXPECT_FALSE(held_open(tracks_[2])) << "the file queued after it";
  EXPECT_EQ(status(), "PLAY");
  ASSERT_EQ(stopmp3(0), 0);
  closemp3(0);
}

}  // namespace
