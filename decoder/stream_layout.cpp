#include "decoder/stream_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "decoder/side_info.h"
#include "platform/file.h"

namespace decoder {

namespace {

// Reads `count` bytes at `offset`; false when the file holds fewer there.
bool read_at(platform::File& file, int64_t offset, uint8_t* out, int32_t count) {
  if (offset < 0 || file.seek(offset, platform::SeekOrigin::Begin) < 0) return false;
  return file.read(out, count) == count;
}

uint32_t big_endian(const uint8_t* p, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | p[i];
  return value;
}

uint32_t little_endian32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Seven bits a byte, most significant first; -1 when a byte has its top bit.
int64_t syncsafe(const uint8_t* p) {
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return -1;
  return (int64_t{p[0]} << 21) | (int64_t{p[1]} << 14) | (int64_t{p[2]} << 7) | p[3];
}

bool is_frame_sync(const uint8_t bytes[4]) { return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0; }

// Whether a tag of `length` bytes at `offset` ends where something that can
// follow it begins: a frame, another tag, or the end of the audio.
bool ends_well(platform::File& file, int64_t offset, int64_t length, int64_t audio_end) {
  int64_t end = offset + length;
  if (end == audio_end) return true;
  if (end > audio_end) return false;
  std::array<uint8_t, 4> next{};
  return read_at(file, end, next.data(), 4) && (is_frame_sync(next.data()) || starts_tag(next.data()));
}

// Length in the file of a frame of this version, layer and rate with
// another bit rate and padding: the stream's shortest and longest frames.
int32_t frame_length_at(const FrameHeader& header, int bitrate_index, int padding) {
  FrameHeader h = header;
  h.bitrate_index = bitrate_index;
  h.padding_bit = padding;
  return frame_file_bytes(h);
}

// The LAME tag: a nine-byte encoder version, then revision and method,
// lowpass, peak (4), two replay gains (2 each), flags, bit rate, delay and
// padding (twelve bits each), misc, gain, preset (2), music length (4),
// music CRC (2) and the tag's own CRC over the frame's bytes before it.
constexpr int kLameTagBytes = 36;
constexpr int kLameDelayField = 21;
constexpr int kLameTagCrcField = 34;
// The furthest a tag can start in its frame: header, CRC word, MPEG-1
// stereo side information and all the Xing fields.
constexpr int kLameTagLatestStart = 4 + 2 + 32 + 120;
// LAME's encoders delay the signal by this much; those before 3.90 wrote
// it nowhere, only their version string.
constexpr int32_t kLameEncoderDelay = 576;

// CRC-16 with the polynomial x^16 + x^15 + x^2 + 1, bits taken low first,
// starting from 0, as the LAME tag's own check is computed.
uint16_t lame_tag_crc(const uint8_t* bytes, int count) {
  uint16_t crc = 0;
  for (int i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Whether the version string at `text` names a LAME from before the tag
// ("LAME3.88 (beta)"); a later one whose tag fails its check has had its
// frame changed, and nothing in it is believed.
bool lame_before_tag(const uint8_t* text) {
  if (std::memcmp(text, "LAME", 4) != 0 || !std::isdigit(text[4]) || text[5] != '.') return false;
  int minor = 0;
  int digits = 0;
  for (; digits < 3 && std::isdigit(text[6 + digits]); ++digits)
    minor = minor * 10 + (text[6 + digits] - '0');
  return digits > 0 && (text[4] < '3' || (text[4] == '3' && minor < 90));
}

// Fills the encoder delay and padding from the LAME tag that may follow
// the Xing fields at `tag_offset`, in the frame at `frame_offset`. A tag
// that names its writer and whose check matches is believed; the version
// string of a LAME from before the tag tells its delay but not its padding.
void read_lame_tag(platform::File& file, int64_t frame_offset, int64_t tag_offset, VbrHeader& vbr) {
  std::array<uint8_t, kLameTagLatestStart + kLameTagBytes> frame{};
  const int64_t tag_start = tag_offset - frame_offset;
  if (tag_start < 0 || tag_start > kLameTagLatestStart) return;
  const auto covered = static_cast<int32_t>(tag_start + kLameTagBytes);
  if (!read_at(file, frame_offset, frame.data(), covered)) return;
  const uint8_t* tag = frame.data() + tag_start;
  const int crc_covers = static_cast<int>(tag_start) + kLameTagCrcField;
  // Every writer of the tag names itself in letters ("LAME3.100", "Lavc"):
  // a frame of zeros after the Xing fields has a matching check too.
  const bool named = std::isalpha(tag[0]) != 0;
  if (named && lame_tag_crc(frame.data(), crc_covers) == big_endian(tag + kLameTagCrcField, 2)) {
    const uint32_t fields = big_endian(tag + kLameDelayField, 3);
    vbr.encoder_delay = static_cast<int32_t>(fields >> 12);
    vbr.encoder_padding = static_cast<int32_t>(fields & 0xFFF);
  } else if (lame_before_tag(tag)) {
    vbr.encoder_delay = kLameEncoderDelay;
  }
}

}  // namespace

bool starts_tag(const uint8_t bytes[4]) {
  auto is = [bytes](const char* magic, int n) { return std::memcmp(bytes, magic, n) == 0; };
  return is("ID3", 3) || is("TAG", 3) || is("APET", 4) || is("LYRI", 4);
}

int64_t id3v2_tag_length(platform::File& file, int64_t offset, int64_t audio_end) {
  std::array<uint8_t, kId3v2HeaderBytes> tag{};
  if (!read_at(file, offset, tag.data(), kId3v2HeaderBytes)) return 0;
  // "ID3", major version, revision, flags, four size bytes.
  if (tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3' || tag[3] == 0xFF || tag[4] == 0xFF) return 0;
  const int64_t footer = (tag[5] & 0x10) ? kId3v2HeaderBytes : 0;
  const int64_t safe = syncsafe(&tag[6]);
  const int64_t plain = big_endian(&tag[6], 4);
  const int64_t safe_length = safe < 0 ? -1 : kId3v2HeaderBytes + safe + footer;
  const int64_t plain_length = kId3v2HeaderBytes + plain + footer;
  if (safe_length > 0 && ends_well(file, offset, safe_length, audio_end)) return safe_length;
  if (plain_length != safe_length && ends_well(file, offset, plain_length, audio_end)) return plain_length;
  // Neither size lands on anything known (padding or junk may follow the
  // tag): the size as the standard writes it, as long as it stays inside.
  if (safe_length > 0 && offset + safe_length <= audio_end) return safe_length;
  return 0;
}

AudioSpan find_audio_span(platform::File& file) {
  AudioSpan span;
  const int64_t length = file.length();
  if (length < 0) {
    span.start = leading_tags_end(file, kUnknownEnd);
    span.end = kUnknownEnd;
    return span;
  }
  if (length == 0) return span;
  span.start = leading_tags_end(file, length);
  span.end = std::max(span.start, trailing_tags_start(file, length));
  return span;
}

int64_t leading_tags_end(platform::File& file, int64_t file_length) {
  int64_t offset = 0;
  for (;;) {
    int64_t length = id3v2_tag_length(file, offset, file_length);
    if (length <= 0) return offset;
    offset += length;
  }
}

int64_t trailing_tags_start(platform::File& file, int64_t file_length) {
  constexpr int64_t kId3v1Bytes = 128;
  constexpr int64_t kApeFooterBytes = 32;
  constexpr int64_t kLyrics3FooterBytes = 15;  // six size digits and "LYRICS200"
  int64_t end = file_length;
  for (;;) {
    std::array<uint8_t, kApeFooterBytes> tail{};
    if (end >= kId3v1Bytes && read_at(file, end - kId3v1Bytes, tail.data(), 3) &&
        std::memcmp(tail.data(), "TAG", 3) == 0) {
      end -= kId3v1Bytes;
      continue;
    }
    if (end >= kApeFooterBytes && read_at(file, end - kApeFooterBytes, tail.data(), kApeFooterBytes) &&
        std::memcmp(tail.data(), "APETAGEX", 8) == 0) {
      // Little-endian fields: version, size (items and footer), item
      // count, flags (bit 31: a header of 32 bytes precedes the items).
      int64_t size = little_endian32(&tail[12]);
      int64_t header = (little_endian32(&tail[20]) & 0x80000000u) ? kApeFooterBytes : 0;
      if (size >= kApeFooterBytes && size + header <= end) {
        end -= size + header;
        continue;
      }
    }
    if (end >= kLyrics3FooterBytes &&
        read_at(file, end - kLyrics3FooterBytes, tail.data(), kLyrics3FooterBytes) &&
        std::memcmp(&tail[6], "LYRICS200", 9) == 0 &&
        std::all_of(tail.begin(), tail.begin() + 6, [](uint8_t c) { return c >= '0' && c <= '9'; })) {
      int64_t size = 0;
      for (int i = 0; i < 6; ++i) size = size * 10 + (tail[i] - '0');
      if (size + kLyrics3FooterBytes <= end) {
        end -= size + kLyrics3FooterBytes;
        continue;
      }
    }
    // An ID3v2 tag appended with its footer ("3DI", versions, flags, size).
    if (end >= 2 * kId3v2HeaderBytes &&
        read_at(file, end - kId3v2HeaderBytes, tail.data(), kId3v2HeaderBytes) && tail[0] == '3' &&
        tail[1] == 'D' && tail[2] == 'I') {
      int64_t size = syncsafe(&tail[6]);
      if (size >= 0 && size + 2 * kId3v2HeaderBytes <= end) {
        end -= size + 2 * kId3v2HeaderBytes;
        continue;
      }
    }
    return end;
  }
}

VbrHeader read_vbr_header(platform::File& file, int64_t offset, const FrameHeader& header) {
  VbrHeader vbr;
  if (header.layer != kLayerIIICode) return vbr;  // VBR headers ride in Layer III frames
  const int64_t here = file.position();
  // A Xing or Info header follows the side information; encoders put it
  // there whether or not a CRC word precedes the side information, so both
  // places are looked at. A VBRI header sits 32 bytes after the header.
  const int64_t xing_places[2] = {offset + 4 + side_info_length(header),
                                  offset + 6 + side_info_length(header)};
  std::array<uint8_t, 18> tag{};
  for (int64_t place : xing_places) {
    if (!read_at(file, place, tag.data(), 16)) break;
    if (std::memcmp(tag.data(), "Xing", 4) != 0 && std::memcmp(tag.data(), "Info", 4) != 0) continue;
    const uint32_t flags = big_endian(&tag[4], 4);
    int field = 8;
    vbr.present = true;
    if (flags & 1) {
      vbr.frames = big_endian(&tag[field], 4);
      field += 4;
    }
    if (flags & 2) {
      vbr.bytes = big_endian(&tag[field], 4);
      field += 4;
    }
    // The table of contents and the quality figure, when present, come
    // before the LAME tag.
    if (flags & 4) field += 100;
    if (flags & 8) field += 4;
    read_lame_tag(file, offset, place + field, vbr);
    file.seek(here, platform::SeekOrigin::Begin);
    return vbr;
  }
  // "VBRI", version, delay, quality (two bytes each), bytes, frames.
  if (read_at(file, offset + 36, tag.data(), 18) && std::memcmp(tag.data(), "VBRI", 4) == 0) {
    vbr.present = true;
    vbr.bytes = big_endian(&tag[10], 4);
    vbr.frames = big_endian(&tag[14], 4);
  }
  file.seek(here, platform::SeekOrigin::Begin);
  return vbr;
}

bool vbr_count_agrees(const VbrHeader& vbr, const FrameHeader& header, int64_t audio_bytes) {
  if (!vbr.present || vbr.frames <= 0 || audio_bytes <= 0) return false;
  const int32_t shortest = frame_length_at(header, 1, 0);
  const int32_t longest = frame_length_at(header, 14, 1);
  if (vbr.bytes > 0 && std::abs(vbr.bytes - audio_bytes) > longest) return false;
  // The VBR frame itself is one of the frames the bytes cover.
  const int64_t frames = vbr.frames + 1;
  return frames * shortest <= audio_bytes + longest && audio_bytes <= frames * longest;
}

}  // namespace decoder
