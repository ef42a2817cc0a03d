#include "decoder/frame_sync.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decoder/bitstream.h"
#include "platform/file.h"

namespace decoder {

namespace {

// How far the next header of a free-format stream is looked for: more
// than its longest frame (Layer III at 32 kHz can reach 2880 bytes), and
// no more than the main-data ring holds.
constexpr int64_t kFreeFormatWindow = kRingSize;

using HeaderBytes = std::array<uint8_t, 4>;

// Reads four bytes at `offset`: kOk, kEndOfFile or kReadError.
int read_word(FrameSync& s, int64_t offset, HeaderBytes& bytes) {
  platform::File* file = s.file;
  if (file == nullptr || file->seek(offset, platform::SeekOrigin::Begin) < 0) return kReadError;
  int32_t got = file->read(bytes.data(), 4);
  if (got < 0) return kReadError;
  return got < 4 ? kEndOfFile : kOk;
}

uint32_t fields_of(const HeaderBytes& b) {
  return ((uint32_t{b[1]} & 0x0F) << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// A header this decoder plays, its frame length aside: the 0xFFF sync, or
// the 0xFFE sync of the 8 to 12 kHz extension (Layer III only), a layer, a
// bit rate from the table or free format, and a sampling rate.
bool playable_header(const HeaderBytes& b, FrameHeader& header) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const bool extension = (b[1] & 0x10) == 0;
  if (extension && (b[1] & 0x08) != 0) return false;  // the reserved version
  FrameHeader h = header_from_fields(fields_of(b));
  h.mpeg25 = extension ? 1 : 0;
  if (h.layer == kLayerReservedCode || h.bitrate_index == 15 || h.sampling_frequency == 3) return false;
  if (extension && h.layer != kLayerIIICode) return false;
  header = h;
  return true;
}

bool same_format(const FrameHeader& a, const FrameHeader& b) {
  return a.id == b.id && a.mpeg25 == b.mpeg25 && a.layer == b.layer &&
         a.sampling_frequency == b.sampling_frequency && (a.bitrate_index == 0) == (b.bitrate_index == 0);
}

bool stream_format(const FrameSync& s, const FrameHeader& h) {
  return s.format_known && s.id == h.id && s.mpeg25 == h.mpeg25 && s.layer == h.layer &&
         s.sampling_frequency == h.sampling_frequency && (s.free_format_bytes > 0) == (h.bitrate_index == 0);
}

// What may follow a frame: another frame, a tag, or the end of the audio
// (also a few bytes before it, too few to tell a frame by).
bool frame_follows(FrameSync& s, int64_t offset) {
  if (offset <= s.audio_end && offset + 4 > s.audio_end) return true;
  HeaderBytes next{};
  FrameHeader ignored{};
  return offset < s.audio_end && read_word(s, offset, next) == kOk &&
         (playable_header(next, ignored) || starts_tag(next.data()));
}

// Whether `count` frames of the candidate's format follow the candidate
// back to back (the end of the audio or a tag confirms as well).
bool confirmed(FrameSync& s, int64_t offset, const FrameHeader& candidate, int count) {
  int64_t next = offset + frame_file_bytes(candidate);
  for (int k = 0; k < count; ++k) {
    if (next == s.audio_end) return true;
    HeaderBytes bytes{};
    if (next > s.audio_end || read_word(s, next, bytes) != kOk) return false;
    if (starts_tag(bytes.data())) return true;
    FrameHeader following{};
    if (!playable_header(bytes, following) || !same_format(following, candidate)) return false;
    following.free_format_bytes = candidate.free_format_bytes;
    next += frame_file_bytes(following);
  }
  return true;
}

// A free-format candidate's frame length: the distance to the nearest
// header of its format after it that `count` more frames at that length
// confirm. False when there is none within the window.
bool find_free_format_length(FrameSync& s, int64_t offset, FrameHeader& candidate, int count) {
  const int64_t end = std::min(s.audio_end, offset + kFreeFormatWindow);
  for (int64_t at = offset + 4 + padding_bytes(candidate); at + 4 <= end; ++at) {
    HeaderBytes bytes{};
    if (read_word(s, at, bytes) != kOk) return false;
    FrameHeader next{};
    if (!playable_header(bytes, next) || !same_format(next, candidate)) continue;
    candidate.free_format_bytes = static_cast<int32_t>(at - offset) - padding_bytes(candidate);
    if (confirmed(s, offset, candidate, count)) return true;
  }
  candidate.free_format_bytes = 0;
  return false;
}

void take_format(FrameSync& s, const FrameHeader& h) {
  s.format_known = true;
  s.id = h.id;
  s.mpeg25 = h.mpeg25;
  s.layer = h.layer;
  s.sampling_frequency = h.sampling_frequency;
  s.free_format_bytes = h.bitrate_index == 0 ? h.free_format_bytes : 0;
}

// Where, from `offset` on and before `end`, the next byte lies that may
// start a header or an ID3v2 tag (0xFF or 'I'): `end` when none does, -1
// when the file cannot be read. Looks through the file's buffer with
// memchr, so junk costs memory speed rather than a read per byte.
int64_t next_marker(FrameSync& s, int64_t offset, int64_t end) {
  while (offset < end) {
    const uint8_t* bytes = nullptr;
    const int32_t got = s.file->view(offset, bytes);
    if (got < 0) return -1;
    if (got == 0) return end;
    const auto length = static_cast<size_t>(std::min<int64_t>(got, end - offset));
    const void* sync = std::memchr(bytes, 0xFF, length);
    const void* tag = std::memchr(bytes, 'I', sync ? static_cast<const uint8_t*>(sync) - bytes : length);
    const void* found = tag ? tag : sync;
    if (found) return offset + (static_cast<const uint8_t*>(found) - bytes);
    offset += static_cast<int64_t>(length);
  }
  return end;
}

}  // namespace

void start_frame_sync_of(FrameSync& sync, platform::File* file, int64_t audio_start, int64_t audio_end) {
  sync = FrameSync{};
  sync.file = file;
  sync.audio_end = audio_end;
  sync.next_offset = audio_start;
}

void place_frame_sync_of(FrameSync& sync, int64_t offset, bool known_frame) {
  sync.next_offset = offset;
  sync.next_is_known = known_frame;
  sync.next_in_step = false;
}

bool frame_header_at_of(FrameSync& sync, int64_t offset, FrameHeader& header) {
  HeaderBytes bytes{};
  if (read_word(sync, offset, bytes) != kOk || !playable_header(bytes, header)) return false;
  if (header.bitrate_index != 0) return true;
  header.free_format_bytes = sync.free_format_bytes;
  return header.free_format_bytes > 0;
}

int next_frame_of(FrameSync& s, FrameHeader& header) {
  if (s.file == nullptr) return kReadError;
  int64_t offset = s.next_offset;
  bool known = s.next_is_known;
  s.next_is_known = false;
  // No bytes passed over since the last frame: a header of the stream's
  // format right there is the next frame, and its main data continues the
  // bit reservoir.
  bool in_step = s.next_in_step;
  bool gap = !in_step;
  int64_t junk = 0;  // bytes passed over that were neither frames nor tags
  auto pass_over = [&](int64_t bytes) {
    offset += bytes;
    junk += bytes;
    gap = true;
    in_step = false;
    known = false;
  };
  for (;;) {
    if (offset + 4 > s.audio_end || junk > kSearchLimit) return kEndOfFile;
    HeaderBytes bytes{};
    int code = read_word(s, offset, bytes);
    if (code != kOk) return code;

    if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') {
      int64_t tag = id3v2_tag_length(*s.file, offset, s.audio_end);
      if (tag > 0) {
        offset += tag;
        gap = true;
        in_step = false;
        continue;
      }
    }

    FrameHeader candidate{};
    if (playable_header(bytes, candidate)) {
      const bool fits = stream_format(s, candidate);
      const int needed = fits || !s.format_known ? 1 : 2;
      bool take = false;
      if (candidate.bitrate_index == 0 && fits) candidate.free_format_bytes = s.free_format_bytes;
      if (candidate.bitrate_index != 0 || candidate.free_format_bytes > 0) {
        take = offset + frame_file_bytes(candidate) <= s.audio_end &&
               (known || (in_step && fits) || confirmed(s, offset, candidate, needed));
      } else {
        take = find_free_format_length(s, offset, candidate, needed);
      }
      if (take) {
        take_format(s, candidate);
        const int64_t end = offset + frame_file_bytes(candidate);
        VbrHeader vbr = read_vbr_header(*s.file, offset, candidate);
        if (vbr.present) {
          // It carries the stream's counts, not audio.
          s.vbr = vbr;
          s.vbr_offset = offset;
          offset = end;
          gap = true;
          in_step = true;
          known = false;
          continue;
        }
        s.frame_offset = offset;
        s.next_offset = end;
        s.next_in_step = true;
        s.after_gap = gap;
        s.damaged = !frame_follows(s, end);
        s.file->seek(offset + 4, platform::SeekOrigin::Begin);
        header = candidate;
        return kOk;
      }
    }
    // On to the next byte that may start a header or a tag.
    const int64_t limit = std::min(s.audio_end, offset + 1 + (kSearchLimit - junk) + 1);
    const int64_t marker = next_marker(s, offset + 1, limit);
    if (marker < 0) return kReadError;
    pass_over(marker - offset);
  }
}

}  // namespace decoder
