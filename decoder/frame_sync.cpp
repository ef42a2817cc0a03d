#include "decoder/frame_sync.h"

#include <array>

#include "decoder/bitstream.h"
#include "platform/file.h"

namespace decoder {

FrameSync frame_sync;

namespace {

// How far a header of an unsupported kind is looked for again before a
// file is refused for it: more than the longest frame of any kind.
constexpr int64_t kRepeatWindow = 8192;

using HeaderBytes = std::array<uint8_t, 4>;

// Reads four bytes at `offset`: kOk, kEndOfFile or kReadError.
int read_word(int64_t offset, HeaderBytes& bytes) {
  platform::File* file = bitstream.file;
  if (file == nullptr || file->seek(offset, platform::SeekOrigin::Begin) < 0) return kReadError;
  int32_t got = file->read(bytes.data(), 4);
  if (got < 0) return kReadError;
  return got < 4 ? kEndOfFile : kOk;
}

uint32_t fields_of(const HeaderBytes& b) {
  return ((uint32_t{b[1]} & 0x0F) << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// A header this decoder plays: the 0xFFF sync, Layer II or III, a bit rate
// from the table and a sampling rate.
bool playable_header(const HeaderBytes& b, FrameHeader& header) {
  if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return false;
  header = header_from_fields(fields_of(b));
  return !is_bad_frame_header(header) && header.layer != 3 && header.bitrate_index != 0;
}

bool same_format(const FrameHeader& a, const FrameHeader& b) {
  return a.id == b.id && a.layer == b.layer && a.sampling_frequency == b.sampling_frequency;
}

bool stream_format(const FrameHeader& h) {
  return frame_sync.format_known && frame_sync.id == h.id && frame_sync.layer == h.layer &&
         frame_sync.sampling_frequency == h.sampling_frequency;
}

// What may follow a frame: another frame, a tag, or the end of the audio
// (also a few bytes before it, too few to tell a frame by).
bool frame_follows(int64_t offset) {
  if (offset <= frame_sync.audio_end && offset + 4 > frame_sync.audio_end) return true;
  HeaderBytes next{};
  FrameHeader ignored{};
  return offset < frame_sync.audio_end && read_word(offset, next) == kOk &&
         (playable_header(next, ignored) || starts_tag(next.data()));
}

// Whether `count` frames of the candidate's format follow the candidate
// back to back (the end of the audio or a tag confirms as well).
bool confirmed(int64_t offset, const FrameHeader& candidate, int count) {
  int64_t next = offset + frame_file_bytes(candidate);
  for (int k = 0; k < count; ++k) {
    if (next == frame_sync.audio_end) return true;
    HeaderBytes bytes{};
    if (next > frame_sync.audio_end || read_word(next, bytes) != kOk) return false;
    if (starts_tag(bytes.data())) return true;
    FrameHeader following{};
    if (!playable_header(bytes, following) || !same_format(following, candidate)) return false;
    next += frame_file_bytes(following);
  }
  return true;
}

// Whether the unsupported header found at `offset` (Layer I, free format
// or the 0xFFE sync) is a stream of that kind: the same sync, version,
// layer, rate and bit-rate class come again within a few frames.
bool unsupported_kind_repeats(int64_t offset) {
  HeaderBytes first{};
  if (read_word(offset, first) != kOk) return false;
  const bool free_format = (first[2] >> 4) == 0;
  for (int64_t at = offset + 4; at < offset + kRepeatWindow; ++at) {
    HeaderBytes b{};
    if (read_word(at, b) != kOk) return false;
    if (b[0] == 0xFF && (b[1] & 0xFE) == (first[1] & 0xFE) && (b[2] & 0x0C) == (first[2] & 0x0C) &&
        ((b[2] >> 4) == 0) == free_format) {
      return true;
    }
  }
  return false;
}

void take_format(const FrameHeader& h) {
  frame_sync.format_known = true;
  frame_sync.id = h.id;
  frame_sync.layer = h.layer;
  frame_sync.sampling_frequency = h.sampling_frequency;
}

}  // namespace

int open_frame_sync(FrameHeader& header, int64_t audio_start, int64_t audio_end) {
  start_frame_sync(audio_start, audio_end);
  if (bitstream.file == nullptr || bitstream.file->seek(audio_start, platform::SeekOrigin::Begin) < 0) {
    return kReadError;
  }
  FrameHeader first{};
  int code = find_frame_header(first);
  if (code == kSyncFFE || code == kLayerI || code == kFreeFormat) {
    if (unsupported_kind_repeats(bitstream.file->position() - 4)) return code;
  } else if (code != kOk) {
    return code;
  }
  start_frame_sync(audio_start, audio_end);
  return next_frame(header);
}

void start_frame_sync(int64_t audio_start, int64_t audio_end) {
  frame_sync = FrameSync{};
  frame_sync.audio_end = audio_end;
  place_frame_sync(audio_start, false);
}

void place_frame_sync(int64_t offset, bool known_frame) {
  frame_sync.next_offset = offset;
  frame_sync.next_is_known = known_frame;
  frame_sync.next_in_step = false;
}

bool frame_header_at(int64_t offset, FrameHeader& header) {
  HeaderBytes bytes{};
  return read_word(offset, bytes) == kOk && playable_header(bytes, header);
}

int next_frame(FrameHeader& header) {
  int64_t offset = frame_sync.next_offset;
  bool known = frame_sync.next_is_known;
  frame_sync.next_is_known = false;
  // No bytes passed over since the last frame: a header of the stream's
  // format right there is the next frame, and its main data continues the
  // bit reservoir.
  bool in_step = frame_sync.next_in_step;
  bool gap = !in_step;
  for (;;) {
    if (offset + 4 > frame_sync.audio_end) return kEndOfFile;
    HeaderBytes bytes{};
    int code = read_word(offset, bytes);
    if (code != kOk) return code;

    if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') {
      int64_t tag = id3v2_tag_length(*bitstream.file, offset, frame_sync.audio_end);
      if (tag > 0) {
        offset += tag;
        gap = true;
        in_step = false;
        continue;
      }
    }

    FrameHeader candidate{};
    if (playable_header(bytes, candidate) && offset + frame_file_bytes(candidate) <= frame_sync.audio_end) {
      const bool fits = stream_format(candidate);
      const bool take = known || (in_step && fits) ||
                        confirmed(offset, candidate, fits || !frame_sync.format_known ? 1 : 2);
      if (take) {
        take_format(candidate);
        const int64_t end = offset + frame_file_bytes(candidate);
        VbrHeader vbr = read_vbr_header(*bitstream.file, offset, candidate);
        if (vbr.present) {
          // It carries the stream's counts, not audio.
          frame_sync.vbr = vbr;
          frame_sync.vbr_offset = offset;
          offset = end;
          gap = true;
          in_step = true;
          known = false;
          continue;
        }
        frame_sync.frame_offset = offset;
        frame_sync.next_offset = end;
        frame_sync.next_in_step = true;
        frame_sync.after_gap = gap;
        frame_sync.damaged = !frame_follows(end);
        bitstream.file->seek(offset + 4, platform::SeekOrigin::Begin);
        header = candidate;
        return kOk;
      }
    }
    ++offset;
    gap = true;
    in_step = false;
    known = false;
  }
}

}  // namespace decoder
