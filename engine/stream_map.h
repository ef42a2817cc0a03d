// What the engine knows of the open file's audio: where it lies among the
// tags, how many frames it holds, and where each frame met so far starts,
// so that a wind or a seek lands on frame N in one step, in CBR and VBR
// files alike. The host's thread builds it in openmp3; during a playback
// only the decode thread changes it (a switch to the next file under
// TrackQueue::mutex, under which the host reads the length), and the
// frame-counter thread stores the count it was started for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "decoder/decoder.h"
#include "engine/loudness.h"

namespace platform {
class File;
}

namespace engine {

// The frames the background count has met and the index has not taken
// yet: a seek past the index takes them from here instead of reading the
// file a second time beside the count.
struct CountedFrames {
  std::mutex mutex;
  std::condition_variable found;
  int64_t first_frame = 0;  // the frame number of offsets[0]
  std::vector<int64_t> offsets;
  bool ended = false;        // the count has stopped, at the end or asked to
  bool reached_end = false;  // ... and the stream's end was where
};

struct StreamMap {
  int64_t audio_start = 0;  // after the leading tags
  int64_t audio_end = 0;    // where the trailing tags begin
  // The stream's frames: a VBR header's count when it agrees with the
  // file; else every header counted, when the stream is short enough to
  // walk at open; else, at a constant bit rate whose frames lie where the
  // rate puts them to the end, what the size holds; else every header
  // counted, if the open can in a tenth of a second; else an estimate from
  // the size until a walk in the background has counted every header.
  std::atomic<int64_t> frame_count{0};
  // frame_count came from the size: playback reaching the end of the
  // stream puts the true count in its place.
  bool count_estimated = false;
  // Offset of every frame taken so far, in stream order.
  std::vector<int64_t> frame_offsets;
  // frame_offsets reaches the end of the stream.
  bool complete = false;
  // The encoder's and decoder's silence around the signal, left out of
  // what is played and of the length.
  decoder::SampleTrim trim;
  // Layer III frames at the start whose main data begins before the
  // stream (one cut from a longer stream): the decoder gives no samples
  // for them.
  int64_t unheard_frames = 0;
  // What the count below has found, shared with it.
  std::shared_ptr<CountedFrames> counted;
  // The gain its ReplayGain tags give, and how the host plays it.
  TrackLoudness loudness;
  // Counts the frames of a long stream whose bit rate varies, on a handle
  // of its own, and stores frame_count when done.
  std::jthread frame_counter;
};

// The length in samples of the stream a map describes, trimmed, at the
// given header's samples per frame.
int64_t stream_map_length(const StreamMap& map, const decoder::FrameHeader& header);

// Exchanges two maps (the playing file's and the one it hands over to).
void swap_stream_maps(StreamMap& a, StreamMap& b);

// Maps the audio of `file`, which the decoder reads from now on, and gives
// the first frame's header; false when the file holds no playable stream.
bool map_stream(platform::File& file, decoder::FrameHeader& first);

// The same into a map and through a decoder (reading `file`) of the
// caller's, leaving the open file's alone.
bool map_stream_with(StreamMap& map, decoder::Decoder& reader, platform::File& file,
                     decoder::FrameHeader& first);

// Places the frame search at the start of the audio.
void rewind_stream();

// Ends the background count of the last file mapped, if one runs.
void stop_frame_count();

// Takes the next frame of the stream (frame `frame_number`), recording
// where it starts; the decoder's code (kOk, kEndOfFile, kReadError).
int take_frame(decoder::FrameHeader& header, int32_t frame_number);

// Makes frame `target` (clamped to the stream) the next one take_frame
// gives, with the decoder's reservoir, overlap and synthesis history as
// playing the frames before it would have left them. Returns the frame
// number reached (the frame count when the target lies past the end).
int32_t jump_to_frame(int32_t target);

}  // namespace engine
