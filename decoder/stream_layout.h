// Where a file's audio lies among its tags: ID3v2 tags before the frames
// (or between the songs of joined files), APE, ID3v1, Lyrics3 and footed
// ID3v2 tags after them, and the frame count that a VBR header frame
// (Xing, Info or VBRI) declares.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"

namespace platform {
class File;
}

namespace decoder {

constexpr int kId3v2HeaderBytes = 10;

// Length of the ID3v2 tag whose header starts at `offset` of `file`, footer
// included, or 0 when no tag starts there. Writers that stored the size as
// a plain integer instead of seven bits a byte are recognised: a length
// that does not end on a frame, another tag or the end of the audio is
// tried the other way.
int64_t id3v2_tag_length(platform::File& file, int64_t offset, int64_t audio_end);

// The end of the audio of a source whose length is unknown (a device, a
// pipe): the frame search's own limit ends it.
constexpr int64_t kUnknownEnd = INT64_MAX;

// Where a file's audio lies: after the tags at its start, before those at
// its end.
struct AudioSpan {
  int64_t start = 0;
  int64_t end = 0;
};
AudioSpan find_audio_span(platform::File& file);

// Offset of the first byte after the tags at the start of the file.
int64_t leading_tags_end(platform::File& file, int64_t file_length);

// Offset where the tags at the end of the file begin (the file's length
// when there are none).
int64_t trailing_tags_start(platform::File& file, int64_t file_length);

// True when the four bytes start something that is not audio but may
// follow a frame: a tag of any kind the layout knows.
bool starts_tag(const uint8_t bytes[4]);

// A VBR header frame: a Layer III frame that carries no audio, only the
// stream's frame count and byte count, and, from LAME and the encoders
// that write its tag, the silence the encoder put around the signal.
struct VbrHeader {
  bool present = false;
  int64_t frames = 0;  // the audio frames after this one; 0 when not given
  int64_t bytes = 0;   // the stream's bytes, this frame included; 0 when not given
  // Samples the encoder put before the signal and after it; -1 when not
  // given (LAME before its tag carried them names its delay, not the padding).
  int32_t encoder_delay = -1;
  int32_t encoder_padding = -1;
};

// Reads the VBR header of the frame that starts at `offset` with `header`;
// `present` is false for an audio frame. Leaves the file position as it was.
VbrHeader read_vbr_header(platform::File& file, int64_t offset, const FrameHeader& header);

// Whether a VBR header's frame count can be believed for `audio_bytes`
// bytes of stream starting at the VBR frame: the declared byte count (when
// given) must match the file and the average frame length must be one the
// stream's bit rates allow.
bool vbr_count_agrees(const VbrHeader& vbr, const FrameHeader& header, int64_t audio_bytes);

}  // namespace decoder
