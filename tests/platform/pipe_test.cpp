// The platform's pipe: the PCM pipe between the decode and the output
// threads holds half a megabyte and lets a blocked writer go.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/pipe.h"
#include "support/playback_support.h"

namespace {

using playback_support::wait_until;

TEST(PcmPipe, HoldsHalfAMegabyteOfGranulesAndReleasesABlockedWriter) {
  auto pipe = platform::Pipe::create(524288);
  ASSERT_TRUE(pipe);
  std::vector<uint8_t> granule(2304, 7);
  std::atomic<int> written{0};
  std::atomic<bool> released{false};
  std::thread writer([&] {
    while (pipe->write(granule.data(), 2304) == 2304) ++written;
    released.store(true);
  });
  // Nobody reads: the writer stops only once the pipe is full.
  bool held = wait_until([&] { return written.load() * 2304 >= 524288; }, std::chrono::seconds(5));
  pipe->interrupt_writes();
  writer.join();
  EXPECT_TRUE(held) << "the pipe took only " << written.load() * 2304 << " bytes";
  EXPECT_TRUE(released.load());
  EXPECT_EQ(pipe->write(granule.data(), 2304), 0) << "interrupted for good";
  std::vector<uint8_t> back(100);
  EXPECT_EQ(pipe->read(back.data(), 100), 100);
  EXPECT_EQ(back[0], 7);
}

}  // namespace
