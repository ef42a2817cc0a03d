// The next file a host hands the engine while one plays, and the switch
// into it. At the end of the playing file the decode thread runs straight
// into the first frame of the queued one on the same device and pipe (no
// drain, no reopening), so that an album's tracks join without a gap. The
// position, the information string and the host's switch count follow
// only when the next file's first sample is heard: until then the engine
// keeps the file still being heard, and a stop or a wind in that time
// returns to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "decoder/frame_header.h"
#include "engine/stream_map.h"
#include "platform/file.h"

namespace engine {

struct TrackQueue {
  // Guards the fields below but the atomics, and orders the switches
  // against the host's reads of the length (lock order: engine/transport.h).
  std::mutex mutex;
  // Queued by the host, not yet taken by the decode thread.
  std::unique_ptr<platform::File> queued;
  TrackLoudness queued_loudness;
  // A switch made by the decoder and not yet heard: the file being heard,
  // its map, the header and length the host is told meanwhile, the header
  // of the next file's first frame and the decode thread's frame index in
  // the file being heard.
  std::unique_ptr<platform::File> heard_file;
  StreamMap heard_stream;
  decoder::FrameHeader heard_header{};
  int64_t heard_length = 0;
  int64_t heard_file_length = 0;
  decoder::FrameHeader next_header{};
  int64_t next_file_length = 0;
  int32_t heard_frame_index = 0;
  // Device sample at which the next file's first sample sounds; -1 when no
  // switch waits to be heard.
  std::atomic<int64_t> switch_at{-1};
  // Switches heard since the library was loaded.
  std::atomic<int32_t> switches{0};
};

// zarnel_queue_next: queues `path` (nullptr: empties the queue) to follow
// the playing file; false when nothing plays or the file cannot be opened.
bool queue_next_file(const char* path);

// A queued file waits for the decode thread.
bool next_file_queued();

// On the decode thread, at the end of the playing file: makes the queued
// file the one decoded from its first frame on, its PCM following in the
// pipe, once any earlier switch has been heard. False, with the playing
// file kept, when nothing is queued, the queued file holds no stream the
// device can play as opened (another rate or channel count), or a stop,
// a wind or a seek comes first. `frame_index` is the decode thread's.
bool switch_to_queued_file(decoder::FrameHeader& first, int32_t frame_index);

// Completes a switch once its first sample has been heard: the position
// counts from the next file's start, the information string and length
// describe it, the switch count goes up. Any thread; cheap when none waits.
void follow_heard_switch();

// At the end of the stream, everything written having been heard:
// completes a switch still waiting.
void complete_switch();

// Returns to the file still being heard when a switch has not been heard
// yet (a stop or a wind). `keep_queued`: the file switched to waits in the
// queue again, unless the host has queued another since. Returns whether
// there was such a switch, with the restored header and frame index.
bool undo_unheard_switch(bool keep_queued, decoder::FrameHeader& header, int32_t& frame_index);

// The host's view while a switch waits to be heard: the file being heard's
// header and length in samples. False when no switch waits.
bool heard_file_description(decoder::FrameHeader& header, int64_t& length);

// Empties the queue (the end of a playback).
void clear_queue();

}  // namespace engine
