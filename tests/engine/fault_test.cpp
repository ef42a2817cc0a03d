// Faults from outside the engine: the file changes under a playback, and
// the sound device or the PCM pipe cannot be had. Playback ends, nothing
// hangs, and the engine plays the next file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "support/build_tree.h"
#include "support/playback_support.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace {

using engine::engine_state;
using playback_support::status;
using playback_support::wait_until;

// About 26 seconds of silent MPEG-1 Layer III, 417 bytes a frame.
constexpr int kFrames = 1000;
constexpr int kFrameBytes = 417;

class PlaybackFaults : public playback_support::PlaybackTest {
 protected:
  // The engine still plays a good file from start to end.
  void expect_next_file_plays() {
    fixtures::TempFile next(fixtures::silent_stream(fixtures::FrameSpec{}, 20));
    use_capture();
    ASSERT_NE(openmp3(next.path().c_str()), 0);
    play_to_end();
    EXPECT_EQ(engine_state.decoded_frames.load(), 20);
  }
};

TEST_F(PlaybackFaults, FileCutShortWhilePlayingEndsTheStream) {
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, kFrames));
  use_null_device();
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);  // paced, so that the cut comes well before the end
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([] { return engine_state.decoded_frames.load() > 0; }));
  std::filesystem::resize_file(file.path(), 100 * kFrameBytes + 50);  // ends inside a frame
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; })) << "the playback never ended";
  EXPECT_LT(engine_state.decoded_frames.load(), kFrames) << "frames decoded past the file's end";
  closemp3(0);
  expect_next_file_plays();
}

// The engine holds a file by its name, not open, so that its medium can be
// unmounted while it plays: a file removed, moved away or replaced while it
// plays ends the playback as a medium taken out does, at the first read
// that no longer reaches the file that was opened.
TEST_F(PlaybackFaults, FileGoneWhilePlayingEndsTheStream) {
  const std::vector<uint8_t> stream = fixtures::silent_stream(fixtures::FrameSpec{}, kFrames);
  struct Case {
    const char* name;
    void (*take_away)(const std::string& path, const std::vector<uint8_t>& bytes);
  };
  const Case cases[] = {
      {"removed",
       [](const std::string& path, const std::vector<uint8_t>&) { std::filesystem::remove(path); }},
      {"moved away", [](const std::string& path,
                        const std::vector<uint8_t>&) { std::filesystem::rename(path, path + ".moved"); }},
      {"replaced by a copy",
       [](const std::string& path, const std::vector<uint8_t>& bytes) {
         std::ofstream(path + ".copy", std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
         std::filesystem::rename(path + ".copy", path);
       }},
  };
  use_null_device();
  setenv("ZARNEL_AUDIO_SPEED", "4", 1);  // paced, so that the decoder cannot have read to the end
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempFile file(stream);
    ASSERT_NE(openmp3(file.path().c_str()), 0);
    ASSERT_EQ(playmp3(0), 1);
    ASSERT_TRUE(wait_until([] { return engine_state.decoded_frames.load() > 0; }));
    c.take_away(file.path(), stream);
    ASSERT_TRUE(wait_until([] { return status() == "STOP"; }))
        << "the playback never ended: " << status() << ", " << engine_state.decoded_frames.load()
        << " frames";
    EXPECT_LT(engine_state.decoded_frames.load(), kFrames) << "frames read from a file no longer there";
    closemp3(0);
    std::filesystem::remove(file.path() + ".moved");
  }
  expect_next_file_plays();
}

// Runs zarnel-play with `arguments`, the environment `settings` (NAME=value,
// over this process's without its ZARNEL_ settings; the device at full
// speed and messages on standard error unless they say otherwise) and at
// most `open_files` descriptors; kills it if it has not ended after 30
// seconds.
fixtures::Ending run_in_child(std::vector<std::string> arguments, const std::vector<std::string>& settings,
                              rlim_t open_files = 256) {
  std::vector<std::string> environment = {"ZARNEL_*", "ZARNEL_AUDIO_SPEED=0", "ZARNEL_MESSAGES=stderr"};
  environment.insert(environment.end(), settings.begin(), settings.end());
  arguments.insert(arguments.begin(), fixtures::program_path("zarnel-play"));
  return fixtures::run({.argv = arguments,
                        .environment = environment,
                        .output_file = "/dev/null",
                        .limits = {{RLIMIT_NOFILE, open_files}}},
                       std::chrono::seconds(30));
}

// A device that cannot be opened refuses the playback with its message;
// the file stays loaded, the host goes on, and the next playback on a
// device that works plays.
TEST_F(PlaybackFaults, HostGoesOnAfterADeviceThatCannotOpen) {
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 20));
  ASSERT_NE(openmp3(file.path().c_str()), 0);
  setenv("ZARNEL_AUDIO", "capture:/nonexistent-folder/capture.raw", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(playmp3(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERREUR AUDIOOPEN: Erreur lors de l'initialisation\ndu périphérique audio\n");
  EXPECT_EQ(status(), "STOP") << "refused, the file still loaded";
  use_capture();
  ASSERT_EQ(playmp3(0), 1);
  ASSERT_TRUE(wait_until([] { return status() == "STOP"; }));
  EXPECT_EQ(fixtures::file_bytes(capture_path()).size(), 20u * 4608);
}

// The device and the pipe are opened when a playback starts; when either
// cannot be had the engine says so and refuses the playback, and
// zarnel-play tells what to do instead and ends with status 1.
TEST(OutputFaults, DeviceOrPipeThatFailsToOpenRefusesThePlaybackWithAMessage) {
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 20));
  struct Case {
    const char* name;
    std::string audio;
    rlim_t open_files;
    const char* message;
    bool meter = false;  // played with the level meter (drawn to a snapshot)
  };
  const Case cases[] = {
      {"device", "capture:/nonexistent-folder/capture.raw", 256,
       "ERREUR AUDIOOPEN: Erreur lors de l'initialisation\ndu périphérique audio"},
      {"device, with the meter", "capture:/nonexistent-folder/capture.raw", 256,
       "ERREUR AUDIOOPEN: Erreur lors de l'initialisation\ndu périphérique audio", true},
      // After the standard streams and the pipe's two ends no descriptor
      // is left for the pipe's wake-up event (the MPEG file is open only
      // while it is read).
      {"pipe", "null", 5, "ERREUR AUDIOOPEN: Erreur lors de l'allocation mémoire\ndes buffers audio"},
      {"neither", "null", 256, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string snapshot = file.path() + ".png";
    std::vector<std::string> arguments = {file.path()};
    if (c.meter) arguments.insert(arguments.begin(), {"--meter", "--snapshot", snapshot});
    const fixtures::Ending run = run_in_child(arguments, {"ZARNEL_AUDIO=" + c.audio}, c.open_files);
    ASSERT_TRUE(run.ended) << "zarnel-play hung";
    if (c.message) {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
      EXPECT_NE(run.error.find("ZARNEL_AUDIO=null"), std::string::npos) << run.error;
    } else {
      EXPECT_EQ(run.exit_code, 0) << run.error;
    }
  }
}

// SDL and Cairo are loaded only when sound, a window or a drawing surface
// is wanted. Where they cannot be loaded, decoding works as ever, playback
// reports the missing device, and a display reports the missing surface.
TEST(OutputFaults, SoundAndDrawingLibrariesThatCannotBeLoadedAreReported) {
  // Empty files under the libraries' names, found before the system's own.
  char pattern[] = "/tmp/zarnel-stand-ins-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path stand_ins = pattern;
  for (const char* soname : {"libSDL2-2.0.so.0", "libcairo.so.2"}) {
    std::ofstream(stand_ins / soname).flush();
  }
  const std::string library_path = "LD_LIBRARY_PATH=" + stand_ins.string();
  const std::string picture = (stand_ins / "meter.png").string();
  fixtures::TempFile file(fixtures::silent_stream(fixtures::FrameSpec{}, 20));
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* audio;
    int exit_code;
    std::string message;
  };
  const Case cases[] = {
      {"decoding", {"--decode", "/dev/null", file.path()}, "sdl", 0, ""},
      {"sound",
       {file.path()},
       "sdl",
       1,
       "ERREUR AUDIOOPEN: Erreur lors de l'initialisation\ndu périphérique audio"},
      {"display",
       {"--meter", "--snapshot", picture, file.path()},
       "null",
       1,
       "zarnel-play: cannot make a drawing surface"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fixtures::Ending run =
        run_in_child(c.arguments, {"ZARNEL_AUDIO=" + std::string(c.audio), library_path});
    ASSERT_TRUE(run.ended) << "zarnel-play hung";
    EXPECT_EQ(run.exit_code, c.exit_code) << run.error;
    EXPECT_NE(run.error.find(c.message), std::string::npos) << run.error;
  }
  EXPECT_FALSE(std::filesystem::exists(picture));
  std::filesystem::remove_all(stand_ins);
}

}  // namespace
