// Finding the frames of a stream as real files hold them: tags before,
// between and after the songs, junk from damaged downloads, headers that
// only look valid, a last frame cut short. The engine opens, plays, winds
// and measures a stream through this one search (the decoder's front runs
// it on the playback's FrameSync record), so that the frames a playback
// decodes are the frames its length counts.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"
#include "decoder/stream_layout.h"

namespace platform {
class File;
}

namespace decoder {

// Bytes the search passes over without finding a frame before it gives
// the stream up: a file of zeros or noise, or a device that never ends, is
// refused after reading this much instead of to its end. Far more than any
// junk or unknown tag that real files put before or between their frames
// (damaged downloads leave kilobytes; a cover picture in a tag the layout
// does not know is a few megabytes), and read in milliseconds.
constexpr int64_t kSearchLimit = int64_t{16} << 20;

struct FrameSync {
  platform::File* file = nullptr;  // what this search reads

  // The stream's version, layer and sampling rate, once a frame has been
  // taken. A frame of another format is taken only when two more confirm
  // it (joined files); frames never mix formats unannounced.
  bool format_known = false;
  int32_t id = 0;
  int32_t layer = kLayerReservedCode;
  int32_t sampling_frequency = 0;
  int32_t mpeg25 = 0;
  // A free-format stream's frame length without padding, found from the
  // distance to the next frame's header.
  int32_t free_format_bytes = 0;

  int64_t audio_end = 0;    // the trailing tags start here; the search ends here
  int64_t next_offset = 0;  // where the frame after the last one taken should start
  // next_offset is a frame taken before (the engine's frame index): take
  // it without looking for confirmation.
  bool next_is_known = false;
  // next_offset is where the last frame taken ends (no jump since).
  bool next_in_step = false;

  // The frame last taken.
  int64_t frame_offset = 0;
  // Bytes were passed over before it (junk, a tag, or a jump of the
  // engine's): the Layer III bit reservoir does not continue across.
  bool after_gap = true;
  // No frame, tag or end of audio follows where it ends: its bytes are
  // not all its own (junk inside it, or a false header), so it is muted.
  bool damaged = false;

  // The last VBR header frame passed over, and where it was.
  VbrHeader vbr{};
  int64_t vbr_offset = -1;
};

// Starts search `sync` on `file` afresh at the start of the audio in
// [audio_start, audio_end), format unknown.
void start_frame_sync_of(FrameSync& sync, platform::File* file, int64_t audio_start, int64_t audio_end);

// Places the search at `offset`, keeping the format: with `known_frame`,
// a frame taken before is there and is taken as it is.
void place_frame_sync_of(FrameSync& sync, int64_t offset, bool known_frame);

// Takes the next frame: VBR header frames, tags, junk and headers that no
// following frame confirms are passed over. kOk with the file right after
// the frame's four header bytes, kEndOfFile at the end of the audio or
// after kSearchLimit bytes without a frame, or kReadError.
int next_frame_of(FrameSync& sync, FrameHeader& header);

// The header of the frame at `offset` of the search's file (one taken
// before); false when no playable header is there.
bool frame_header_at_of(FrameSync& sync, int64_t offset, FrameHeader& header);

}  // namespace decoder
