// The platform's wave-output device, through its capture backend: the
// semantics the engine relies on whatever the backend.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wave_out.h"
#include "support/playback_support.h"
#include "support/stream_fixtures.h"

namespace {

using fixtures::file_bytes;
using playback_support::wait_until;

// The completion callback is a plain function: it records here.
struct Notices {
  std::mutex mutex;
  std::vector<platform::WaveHeader*> done;
};
// The completion callback receives no user pointer, so it records into this global. The mutex lets
// notice_count poll the list while completions are being recorded.
Notices notices;

void record(platform::WaveMessage message, platform::WaveHeader* header) {
  // Only Done messages are kept, so the count equals the number of buffers handed back.
  if (message != platform::WaveMessage::Done) return;
  std::lock_guard lock(notices.mutex);
  notices.done.push_back(header);
}

size_t notice_count() {
  std::lock_guard lock(notices.mutex);
  return notices.done.size();
}

class WaveOutDevice : public ::testing::Test {
 protected:
  static constexpr int kBuffers = 3;
  // Each buffer is 4000 bytes. In 16-bit stereo that is 1000 frames of 4 bytes each.
  static constexpr uint32_t kBytes = 4000;

  void SetUp() override {
    // One file per process: ctest runs the tests side by side.
    capture_ = ::testing::TempDir() + "wave-out-capture-" + std::to_string(getpid()) + ".raw";
    std::remove(capture_.c_str());
    // open reads this choice of backend each time it is called, as the last test shows by changing
    // it before each open.
    setenv("ZARNEL_AUDIO", ("capture:" + capture_).c_str(), 1);
    setenv("ZARNEL_AUDIO_SPEED", "0", 1);
    // The mapper volume is shared across the whole process. It is set to full before and after
    // each test so that a level set by one case does not carry into the next.
    platform::wave_out_set_volume(platform::kWaveMapper, 0xFFFFFFFFu);
    notices.done.clear();
    for (int b = 0; b < kBuffers; ++b) {
      data_[b].resize(kBytes);
      for (uint32_t i = 0; i < kBytes / 2; ++i) {
        // Even indices add i and odd indices subtract it, so every buffer and channel has its own
        // values. Buffer 0 gives 1000, 999, 1002, 997 and so on; buffer 1 starts at 2000.
        int16_t sample = static_cast<int16_t>(1000 * (b + 1) + (i % 2 ? -i : i));
        std::memcpy(&data_[b][2 * i], &sample, 2);
      }
      headers_[b].data = data_[b].data();
      headers_[b].length = kBytes;
    }
  }
  void TearDown() override {
    std::remove(capture_.c_str());
    platform::wave_out_set_volume(platform::kWaveMapper, 0xFFFFFFFFu);
  }

  std::unique_ptr<platform::WaveOut> open(uint16_t channels) {
    int32_t result = -1;
    auto device = platform::WaveOut::open(platform::pcm16_format(22050, channels), record, result);
    EXPECT_EQ(result, platform::kMmNoError);
    // Every header is prepared before use. A header that is not prepared is refused by write, as
    // shown after a reset.
    for (auto& header : headers_) EXPECT_EQ(device->prepare(header), platform::kMmNoError);
    return device;
  }

  // The expected capture is the three buffers joined in the order they were submitted.
  std::vector<uint8_t> all_data() const {
    std::vector<uint8_t> all;
    for (const auto& d : data_) all.insert(all.end(), d.begin(), d.end());
    return all;
  }

  std::string capture_;
  std::vector<uint8_t> data_[kBuffers];
  platform::WaveHeader headers_[kBuffers];
};

TEST_F(WaveOutDevice, PlaysQueuedBuffersInOrderAndCountsSamples) {
  auto device = open(2);
  // Pausing first keeps all three buffers queued. Because of that, close and unprepare both report
  // that the device is still playing.
  ASSERT_EQ(device->pause(), platform::kMmNoError);
  for (auto& header : headers_) ASSERT_EQ(device->write(header), platform::kMmNoError);
  EXPECT_EQ(device->position_samples(), 0) << "paused: the clock stands";
  EXPECT_EQ(device->close(), platform::kWaveStillPlaying);
  EXPECT_EQ(device->unprepare(headers_[0]), platform::kWaveStillPlaying);
  ASSERT_EQ(device->restart(), platform::kMmNoError);
  ASSERT_TRUE(wait_until([] { return notice_count() == kBuffers; }));
  // The position counts frames: 3 × 4000 / 4 = 3000.
  EXPECT_EQ(device->position_samples(), kBuffers * kBytes / 4);
  for (int b = 0; b < kBuffers; ++b) {
    EXPECT_EQ(notices.done[b], &headers_[b]) << "notices come in submission order";
    EXPECT_TRUE(headers_[b].flags & platform::kHeaderDone);
  }
  EXPECT_EQ(device->close(), platform::kMmNoError);
  device.reset();
  EXPECT_EQ(file_bytes(capture_), all_data());
}

TEST_F(WaveOutDevice, ResetReturnsEveryBufferAndZeroesTheCount) {
  auto device = open(2);
  ASSERT_EQ(device->write(headers_[0]), platform::kMmNoError);
  ASSERT_TRUE(wait_until([] { return notice_count() == 1; }));
  // The pause comes only after the first buffer is back, so buffers 1 and 2 stay queued. The
  // position reads 1000 before the reset and 0 after it.
  device->pause();
  device->write(headers_[1]);
  device->write(headers_[2]);
  EXPECT_GT(device->position_samples(), 0);
  EXPECT_EQ(device->reset(), platform::kMmNoError);
  EXPECT_EQ(notice_count(), size_t{kBuffers}) << "queued buffers come back at once";
  EXPECT_EQ(notices.done[1], &headers_[1]);
  EXPECT_EQ(notices.done[2], &headers_[2]);
  EXPECT_EQ(device->position_samples(), 0);
  EXPECT_EQ(device->unprepare(headers_[2]), platform::kMmNoError);
  // Once a header has been unprepared, write refuses it.
  EXPECT_EQ(device->write(headers_[2]), platform::kWaveUnprepared);
  EXPECT_EQ(device->close(), platform::kMmNoError);
}

// The host reads the position while the end of a stream closes the device
// on another thread (the thread-sanitizer build checks the hand-over).
TEST_F(WaveOutDevice, PositionCanBeReadWhileTheDeviceCloses) {
  auto device = open(2);
  ASSERT_EQ(device->write(headers_[0]), platform::kMmNoError);
  ASSERT_TRUE(wait_until([] { return notice_count() == 1; }));
  std::atomic<bool> closed{false};
  // This thread keeps reading the position while close runs. The value must stay at 1000
  // throughout and after the close.
  std::thread host([&device, &closed] {
    while (!closed.load()) EXPECT_EQ(device->position_samples(), kBytes / 4);
  });
  EXPECT_EQ(device->close(), platform::kMmNoError);
  closed.store(true);
  host.join();
  EXPECT_EQ(device->position_samples(), kBytes / 4);
}

TEST_F(WaveOutDevice, MapperVolumeScalesEachChannel) {
  struct Case {
    uint16_t channels;
    uint32_t volume_word;
  };
  // Left at half, right silent; a mono device follows the left level.
  const Case cases[] = {{2, 0x00008000u}, {1, 0x00008000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    // Each case starts with a fresh capture file and no notices, so that only this case's single
    // buffer is checked.
    std::remove(capture_.c_str());
    notices.done.clear();
    platform::wave_out_set_volume(platform::kWaveMapper, c.volume_word);
    auto device = open(c.channels);
    device->write(headers_[0]);
    ASSERT_TRUE(wait_until([] { return notice_count() == 1; }));
    device->close();
    device.reset();
    std::vector<uint8_t> played = file_bytes(capture_);
    ASSERT_EQ(played.size(), kBytes);
    for (uint32_t i = 0; i < kBytes / 2; ++i) {
      int16_t in, out;
      std::memcpy(&in, &data_[0][2 * i], 2);
      std::memcpy(&out, &played[2 * i], 2);
      bool right = c.channels == 2 && i % 2 == 1;
      ASSERT_EQ(out, right ? 0 : in * 0x8000 / 0xFFFF) << "sample " << i;
    }
  }
}

TEST_F(WaveOutDevice, UnknownBackendOrUnwritableCaptureDoesNotOpen) {
  // The three choices are an unknown backend name, a capture with no path, and a capture path in a
  // folder that does not exist.
  for (const char* choice : {"speaker", "capture:", "capture:/nonexistent-dir/x.raw"}) {
    SCOPED_TRACE(choice);
    setenv("ZARNEL_AUDIO", choice, 1);
    // result starts as success, so each failed open must overwrite it with an error.
    int32_t result = platform::kMmNoError;
    EXPECT_FALSE(platform::WaveOut::open(platform::pcm16_format(44100, 2), record, result));
    EXPECT_NE(result, platform::kMmNoError);
  }
}

}  // namespace
