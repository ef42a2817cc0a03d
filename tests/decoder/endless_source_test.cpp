// Sources that hold no frame, or none for a long way: an endless device, a
// file of zeros too large to read through, a stream behind megabytes of
// noise. The search gives up on the first two after a bounded read, and
// still finds the third.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <string>

#include "engine/zarnel.h"
#include "support/stream_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// openmp3's handle for `path`, 0 when refused; a hang shows as -1 after a
// minute instead of stalling the run (the real figures are the benchmark's).
int32_t open_within_a_minute(const std::string& path) {
  initmp3(0);
  auto opening = std::async(std::launch::async, [path] {
    const int32_t handle = openmp3(path.c_str());
    closemp3(0);
    return handle;
  });
  if (opening.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << path << " was still being searched after a minute";
    std::_Exit(1);  // the search thread cannot be left running into the next test
  }
  return opening.get();
}

class SparseFile {
 public:
  explicit SparseFile(int64_t size) {
    char name[] = "/tmp/zarnel-sparse-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0 && ftruncate(fd, size) == 0) path_ = name;
    if (fd >= 0) close(fd);
  }
  ~SparseFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(SourcesWithoutFrames, EndlessDeviceAndTwoGigabytesOfZerosAreRefused) {
  EXPECT_EQ(open_within_a_minute("/dev/zero"), 0);
  SparseFile zeros(int64_t{2} << 30);
  ASSERT_FALSE(zeros.path().empty());
  EXPECT_EQ(open_within_a_minute(zeros.path()), 0);

  fixtures::TempFile pcm(Bytes{}, ".pcm");
  EXPECT_EQ(zarnel_decode_file("/dev/zero", pcm.path().c_str()), 2);
  EXPECT_EQ(zarnel_decode_file(zeros.path().c_str(), pcm.path().c_str()), 2);
}

// Megabytes of noise (cover pictures in a tag of an unknown kind, a
// damaged download) before the frames do not hide them.
TEST(SourcesWithoutFrames, AStreamBehindMegabytesOfNoisePlays) {
  std::mt19937 random(29);
  Bytes bytes(4 << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  fixtures::append(bytes, fixtures::silent_stream(fixtures::FrameSpec{}, 40));
  fixtures::TempFile file(bytes);
  EXPECT_NE(open_within_a_minute(file.path()), 0);
  initmp3(0);
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  char info[255] = {};
  infomp3(info);
  closemp3(0);
  EXPECT_STREQ(info, "stereo,44100,1,3,128,46080");
}

}  // namespace
