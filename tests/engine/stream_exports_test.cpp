// The engine's state exports: status word, information and position
// strings, volume packing, wind requests, and the stream length figures.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "platform/wave_out.h"
#include "support/playback_support.h"
#include "support/stream_fixtures.h"

namespace {

using fixtures::FrameSpec;

std::string blanks_then(int32_t (*fill)(char*), size_t size = 255) {
  std::string buffer(size, ' ');
  fill(buffer.data());
  return std::string(buffer.c_str());
}

std::string status() { return blanks_then(statusmp3, 10); }
std::string info() { return blanks_then(infomp3); }
std::string position() {
  std::string buffer(255, ' ');
  positionmp3(0, buffer.data());
  return buffer.c_str();
}

class StreamExports : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZARNEL_MESSAGES", "stderr", 1);
    initmp3(0);
  }
  void TearDown() override { closemp3(0); }
};

TEST_F(StreamExports, StatusFollowsOpenAndClose) {
  closemp3(0);
  EXPECT_EQ(status(), "UNLOAD");
  fixtures::TempFile file(fixtures::silent_stream(FrameSpec{}, 4));
  EXPECT_NE(openmp3(file.path().c_str()), 0);
  EXPECT_EQ(status(), "STOP");
  closemp3(0);
  EXPECT_EQ(status(), "UNLOAD");
}

TEST_F(StreamExports, InformationStringDescribesTheFirstHeader) {
  // 128 kbit/s at 44.1 kHz: 417-byte frames.
  fixtures::TempFile file(fixtures::silent_stream(FrameSpec{}, 10));
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  EXPECT_EQ(info(), "stereo,44100,1,3,128," + std::to_string(10 * 1152));
  closemp3(0);
  EXPECT_EQ(info(), "stereo,44100,1,3,128,11520") << "the last file stays described";
}

TEST_F(StreamExports, InformationForEveryKindOfStream) {
  struct Case {
    FrameSpec shape;
    int frames;
    const char* expected;
  };
  FrameSpec mono_48k;
  mono_48k.mode = 3, mono_48k.sampling_frequency = 1, mono_48k.bitrate_index = 5;  // 64 kbit/s
  FrameSpec lsf_layer3;  // 22.05 kHz, 64 kbit/s: 208-byte frames of 576 samples
  lsf_layer3.id = 0, lsf_layer3.bitrate_index = 8, lsf_layer3.mode = 3;
  FrameSpec lsf_layer2;  // 24 kHz, 64 kbit/s: 384-byte frames of 1152 samples
  lsf_layer2.id = 0, lsf_layer2.layer = decoder::kLayerIICode, lsf_layer2.bitrate_index = 8,
  lsf_layer2.sampling_frequency = 1;
  const Case cases[] = {
      {mono_48k, 5, "mono,48000,1,3,64,5760"},
      {lsf_layer3, 100, "mono,22050,2,3,64,57600"},     // frames of 576 samples
      {lsf_layer2, 100, "stereo,24000,2,2,64,115200"},  // frames of 1152 samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    fixtures::TempFile file(fixtures::silent_stream(c.shape, c.frames));
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    EXPECT_EQ(info(), c.expected);
    closemp3(0);
  }
}

TEST_F(StreamExports, LeadingId3v2TagIsSkipped) {
  // Without the skip, the false sync inside the tag would be taken for a
  // 16 kHz, 8 kbit/s stream.
  std::vector<uint8_t> bytes = fixtures::id3v2_tag_with_false_sync(3000);
  fixtures::append(bytes, fixtures::silent_stream(FrameSpec{}, 10));
  fixtures::TempFile file(bytes);
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  EXPECT_EQ(info(), "stereo,44100,1,3,128,11520");
}

// A Xing frame's count gives the length when the file's size agrees with
// it (the frame itself is no audio); a count the file cannot hold is
// ignored and the frames are counted instead.
TEST_F(StreamExports, XingFrameCountGivesTheLengthWhenTheFileAgrees) {
  for (const auto& [declared, expected] : {std::pair{19, 19}, std::pair{1000, 20}}) {
    SCOPED_TRACE(declared);
    FrameSpec shape;
    std::vector<uint8_t> bytes = fixtures::silent_frame(shape);
    const uint8_t tag[] = {'X', 'i', 'n', 'g', 0, 0, 0, 1, 0, 0, uint8_t(declared >> 8), uint8_t(declared)};
    std::memcpy(bytes.data() + 36, tag, sizeof tag);
    fixtures::append(bytes, fixtures::silent_stream(shape, 20));
    fixtures::TempFile file(bytes);
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    EXPECT_EQ(info(), "stereo,44100,1,3,128," + std::to_string(expected * 1152));
  }
}

TEST_F(StreamExports, UnplayableFilesAreRefused) {
  // Frames of the reserved version (the 0xFFE sync with id 1), back to
  // back: headers that repeat, but of no stream anyone can decode.
  std::vector<uint8_t> reserved_version = fixtures::silent_stream(FrameSpec{}, 3);
  for (size_t at = 0; at < reserved_version.size(); at += 417) reserved_version[at + 1] = 0xEB;
  fixtures::TempFile reserved_file(reserved_version);
  fixtures::TempFile text_file(std::string("just some text, no audio here\n"));
  EXPECT_EQ(openmp3(reserved_file.path().c_str()), 0);
  EXPECT_EQ(openmp3(text_file.path().c_str()), 0);
  EXPECT_EQ(status(), "UNLOAD");

  testing::internal::CaptureStderr();
  EXPECT_EQ(openmp3("/nonexistent/zarnel/file.mp3"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "FICHIER ERREUR: Impossible d'ouvrir le fichier\n");
}

TEST_F(StreamExports, PositionWhenStoppedIsZeroAndResetsTheOffset) {
  engine::engine_state.transport.set_position_offset(1234);
  engine::engine_state.decoded_frames.store(0);  // nothing decoded (earlier tests may have)
  EXPECT_EQ(position(), "00 : 00  ,0");
  EXPECT_EQ(engine::engine_state.transport.position_offset(), 0);
  std::string decoded(255, ' ');
  positiondecode(0, decoded.data());
  EXPECT_EQ(std::string(decoded.c_str()), "0 ; 00 : 00");
}

TEST_F(StreamExports, VolumeUsesTheLowEightBitsOfEachLevel) {
  struct Case {
    int left, right;
    uint32_t word;
  };
  for (const Case& c : {Case{100, 100, 0x64006400u}, Case{255, 0, 0x0000FF00u}, Case{256, 256, 0u},
                        Case{300, 255, 0xFF002C00u}}) {
    EXPECT_EQ(setvolumemp3(c.left, c.right), 0);
    EXPECT_EQ(platform::wave_out_mapper_volume(), c.word);
  }
}

// Winds asked for while nothing plays wait for the next playback, which
// serves them on its first frame: two forwards are one (30 frames in, not
// 60), two reverses at the start stay there.
TEST_F(StreamExports, WindRequestsAreFlagsNotCounters) {
  fixtures::TempFile file(fixtures::silent_stream(FrameSpec{}, 100));
  fixtures::TempFile capture(std::string(), ".raw");
  setenv("ZARNEL_AUDIO", ("capture:" + capture.path()).c_str(), 1);
  setenv("ZARNEL_AUDIO_SPEED", "0", 1);
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  constexpr size_t kFrameBytes = 1152 * 4;
  const struct {
    int32_t (*wind)(int32_t);
    size_t played_frames;
  } cases[] = {{forwardmp3, 70}, {reversemp3, 100}};
  for (const auto& c : cases) {
    std::remove(capture.path().c_str());
    EXPECT_EQ(c.wind(0), 1);
    EXPECT_EQ(c.wind(0), 1);
    ASSERT_EQ(playmp3(0), 1);
    ASSERT_TRUE(playback_support::wait_until([] { return status() == "STOP"; }))
        << "the playback never ended";
    EXPECT_EQ(fixtures::file_bytes(capture.path()).size(), c.played_frames * kFrameBytes);
  }
  unsetenv("ZARNEL_AUDIO");
  unsetenv("ZARNEL_AUDIO_SPEED");
}

TEST_F(StreamExports, SecondInitKeepsTheFirstWindow) {
  EXPECT_EQ(initmp3(0x1234), 1);
  EXPECT_EQ(engine::engine_state.owner_window.load(), 0);
}

TEST_F(StreamExports, StoppingSilencesTheExports) {
  fixtures::TempFile file(fixtures::silent_stream(FrameSpec{}, 4));
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  // As an end-of-stream stop in progress would.
  ASSERT_TRUE(engine::engine_state.transport.claim_stop());
  EXPECT_EQ(status(), std::string(10, ' ')) << "the buffer keeps the caller's blanks";
  EXPECT_EQ(setvolumemp3(1, 1), 1);
  EXPECT_EQ(openmp3(file.path().c_str()), 0);
  engine::engine_state.transport.stop_finished();
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decoding to standard output leaves the stream as the host had it: what
// the host prints afterwards follows the PCM (and lands in no freed buffer).
TEST_F(StreamExports, DecodingToStandardOutputLeavesTheStreamUsable) {
  fixtures::TempFile stream(fixtures::silent_stream(FrameSpec{}, 3));
  fixtures::TempFile printed(std::string(), ".raw");

  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int target = open(printed.path().c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(saved, 0);
  ASSERT_GE(target, 0);
  dup2(target, STDOUT_FILENO);
  close(target);
  const int32_t result = zarnel_decode_file(stream.path().c_str(), "-");
  std::fputs("after", stdout);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);

  EXPECT_EQ(result, 0);
  fixtures::TempFile decoded(std::string(), ".raw");
  ASSERT_EQ(zarnel_decode_file(stream.path().c_str(), decoded.path().c_str()), 0);
  EXPECT_EQ(file_text(printed.path()), file_text(decoded.path()) + "after");
}

// A file that holds no stream leaves no output behind.
TEST_F(StreamExports, DecodingAFileWithoutAStreamWritesNothing) {
  fixtures::TempFile text(std::string("no audio in here, just words\n"));
  const std::string output = text.path() + ".pcm";
  EXPECT_EQ(zarnel_decode_file(text.path().c_str(), output.c_str()), 2);
  EXPECT_FALSE(std::filesystem::exists(output));
}

// A file's information without opening it: what infomp3 would say once it
// were opened, while the open file keeps its own; nothing for a file that
// cannot be read or holds no stream.
TEST_F(StreamExports, FileInformationLeavesTheOpenFileAlone) {
  FrameSpec mono_lsf;
  mono_lsf.id = 0, mono_lsf.bitrate_index = 8, mono_lsf.mode = 3;
  fixtures::TempFile opened(fixtures::silent_stream(FrameSpec{}, 40));
  fixtures::TempFile other(fixtures::silent_stream(mono_lsf, 30));
  fixtures::TempFile text(std::string("no audio in here, just words\n"));
  const auto file_information = [](const std::string& path, std::string& said) {
    said.assign(255, ' ');
    const int32_t result = zarnel_file_information(path.c_str(), said.data());
    said.resize(std::strlen(said.c_str()));
    return result;
  };

  ASSERT_NE(openmp3(opened.path().c_str()), 0);
  const std::string opened_info = info();
  std::string other_info;
  ASSERT_EQ(file_information(other.path(), other_info), 1);
  EXPECT_EQ(info(), opened_info) << "the open file's information changed";
  EXPECT_EQ(status(), "STOP");
  closemp3(0);
  ASSERT_NE(openmp3(other.path().c_str()), 0);
  EXPECT_EQ(other_info, info());

  std::string untouched;
  EXPECT_EQ(file_information(text.path(), untouched), 0);
  EXPECT_EQ(untouched, std::string(255, ' '));
  EXPECT_EQ(file_information(text.path() + ".missing", untouched), 0);
  EXPECT_EQ(untouched, std::string(255, ' '));
}

// A fresh process: before any file there is no header to describe.
TEST(StreamExportsFresh, InformationBeforeAnyFileIsZeros) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string text(255, ' ');
        infomp3(text.data());
        std::exit(std::string(text.c_str()) == "mono,0,0,0,0,0" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
