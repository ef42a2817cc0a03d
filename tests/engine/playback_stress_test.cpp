// Random transport sequences with random delays: every stop completes,
// every resource is released once, and no thread is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "support/playback_support.h"
#include "support/stream_fixtures.h"

namespace {

using engine::engine_state;
using playback_support::status;
using playback_support::wait_until;
using Clock = std::chrono::steady_clock;

constexpr int kSequences = 300;
constexpr auto kSequenceBound = std::chrono::seconds(20);

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

class PlaybackStress : public playback_support::PlaybackTest {};

TEST_F(PlaybackStress, RandomTransportSequences) {
  // Two seconds of audio played eight times faster than real time, so that
  // many sequences also meet the end of the stream and its own stop.
  setenv("ZARNEL_AUDIO", "null", 1);
  setenv("ZARNEL_AUDIO_SPEED", "8", 1);
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 80));
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> delay_ms(0, 99);
  std::uniform_int_distribution<int> action(0, 5);
  std::uniform_int_distribution<int> length(2, 8);
  // A first playback lets any helper thread of the runtime (a sanitizer's)
  // start before the threads are counted.
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  ASSERT_NE(playmp3(0), 0);
  ASSERT_EQ(stopmp3(0), 0);
  closemp3(0);
  const size_t threads_before = thread_count();

  for (int sequence = 0; sequence < kSequences; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    Clock::time_point start = Clock::now();
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    for (int step = length(random); step > 0; --step) {
      switch (action(random)) {
        case 0:
        case 1:
          playmp3(0);  // start, pause or resume
          break;
        case 2: forwardmp3(0); break;
        case 3: reversemp3(0); break;
        case 4: EXPECT_LE(stopmp3(0), 1); break;
        default: break;  // only the delay
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    }
    closemp3(0);
    ASSERT_LT(Clock::now() - start, kSequenceBound) << "a stop took too long";
    EXPECT_EQ(status(), "UNLOAD");
    EXPECT_TRUE(engine_state.transport.stopped());
    EXPECT_FALSE(engine_state.transport.stopping());
    EXPECT_FALSE(engine_state.playback.wave_out);
    EXPECT_FALSE(engine_state.playback.pcm_pipe);
    EXPECT_EQ(engine_state.playback.free_buffers.load(), 32);
    ASSERT_TRUE(wait_until([&] { return thread_count() <= threads_before; }, std::chrono::seconds(5)))
        << thread_count() - threads_before << " threads left behind";
  }
}

}  // namespace
