// The MPEG audio frame header and the two stream tables shared by the
// engine's reports and skips and by the layer decoders.
#pragma once

#include <cstdint>

namespace decoder {

// Result codes of the decoder's file and header operations; the three
// kinds of header are find_frame_header's.
constexpr int kOk = 0;
constexpr int kReadError = 1;
constexpr int kSyncFFE = 2;  // 0xFFE sync: the 8 to 12 kHz extension, or the reserved version
constexpr int kLayerI = 4;
constexpr int kFreeFormat = 16;
constexpr int kEndOfFile = 48;

// The layer field's raw codes: the code counts down as the layer number
// goes up, and 0 is reserved.
constexpr int32_t kLayerReservedCode = 0;
constexpr int32_t kLayerIIICode = 1;
constexpr int32_t kLayerIICode = 2;
constexpr int32_t kLayerICode = 3;

// The twelve header fields after the sync word, raw, in bitstream order.
struct FrameHeader {
  int32_t id;              // 1: ISO/IEC 11172-3 rates, 0: lower sampling frequencies
  int32_t layer;           // raw code: 3 Layer I, 2 Layer II, 1 Layer III
  int32_t protection_bit;  // 0: a CRC word follows
  int32_t bitrate_index;
  int32_t sampling_frequency;
  int32_t padding_bit;
  int32_t private_bit;
  int32_t mode;            // 0 stereo, 1 joint, 2 dual channel, 3 single channel
  int32_t mode_extension;  // 0 whenever mode is 0
  int32_t copy_bit;
  int32_t home_bit;
  int32_t emphasis;
  // Not header fields: what the sync and the stream tell besides them.
  int32_t mpeg25;             // 1: the 0xFFE sync of the 8, 11.025 and 12 kHz extension (id is then 0)
  int32_t free_format_bytes;  // free format: the frame's length without padding, found from the next sync
};
static_assert(sizeof(FrameHeader) == 56);

// Which sampling-rate family a header belongs to: 0 the lower sampling
// frequencies, 1 ISO/IEC 11172-3, 2 the 8, 11.025 and 12 kHz extension.
inline int32_t rate_family(const FrameHeader& h) { return h.mpeg25 ? 2 : h.id; }

// Sampling rates in Hz, indexed rate_family * 3 + sampling_frequency.
constexpr int32_t sample_rate_table[9] = {22050, 24000, 16000, 44100, 48000, 32000, 11025, 12000, 8000};

// Bit rates in kbit/s, ISO/IEC 13818-3 and ISO/IEC 11172-3 bitrate tables,
// indexed id * 45 + (3 - layer) * 15 + bitrate_index.
constexpr int16_t bitrate_table[90] = {
    0, 32, 48, 56, 64,  80,  96,  112, 128, 144, 160, 176, 192, 224, 256,  // LSF Layer I
    0, 8,  16, 24, 32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160,  // LSF Layer II
    0, 8,  16, 24, 32,  40,  48,  56,  64,  80,  96,  112, 128, 144, 160,  // LSF Layer III
    0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448,  // Layer I
    0, 32, 48, 56, 64,  80,  96,  112, 128, 160, 192, 224, 256, 320, 384,  // Layer II
    0, 32, 40, 48, 56,  64,  80,  96,  112, 128, 160, 192, 224, 256, 320,  // Layer III
};

inline int32_t sample_rate(const FrameHeader& h) {
  return sample_rate_table[rate_family(h) * 3 + h.sampling_frequency];
}

inline int32_t bitrate_kbps(const FrameHeader& h) {
  return bitrate_table[h.id * 45 + (3 - h.layer) * 15 + h.bitrate_index];
}

inline int32_t channel_count(const FrameHeader& h) { return h.mode == 3 ? 1 : 2; }

// Layers I and II: the first subband whose samples both channels share
// (joint stereo), 32 when none is shared.
inline int32_t joint_stereo_bound(const FrameHeader& h) {
  return h.mode == 1 ? h.mode_extension * 4 + 4 : 32;
}

// A Layer I frame is counted in four-byte slots, padded by one slot.
inline int32_t padding_bytes(const FrameHeader& h) {
  return h.layer == kLayerICode ? 4 * h.padding_bit : h.padding_bit;
}

// The true length of a frame of any layer, without its padding: a
// lower-sampling-frequency Layer II frame is 144000-based like MPEG-1; a
// Layer I frame holds 12 slots of four bytes a subband sample period.
inline int32_t true_frame_bytes(const FrameHeader& h) {
  if (h.bitrate_index == 0) return h.free_format_bytes;
  if (h.layer == kLayerICode) return 12000 * bitrate_kbps(h) / sample_rate(h) * 4;
  int32_t factor = (h.id == 1 || h.layer == kLayerIICode) ? 144000 : 72000;
  return bitrate_kbps(h) * factor / sample_rate(h);
}

// Length of a Layer III frame in bytes without its padding byte.
inline int32_t frame_bytes(const FrameHeader& h) { return true_frame_bytes(h); }

// Length of the frame in the file, padding included.
inline int32_t frame_file_bytes(const FrameHeader& h) { return true_frame_bytes(h) + padding_bytes(h); }

// PCM sample frames one frame decodes to: 384 for Layer I, 576 for a
// lower-sampling-frequency Layer III frame (one granule), 1152 otherwise.
inline int32_t samples_per_frame(const FrameHeader& h) {
  if (h.layer == kLayerICode) return 384;
  return (h.id == 0 && h.layer == kLayerIIICode) ? 576 : 1152;
}

// The bit rate a free-format stream runs at, from its frame length; the
// table's rate otherwise.
inline int32_t stream_kbps(const FrameHeader& h) {
  if (h.bitrate_index != 0) return bitrate_kbps(h);
  const int64_t bits = int64_t{frame_file_bytes(h)} * 8 * sample_rate(h);
  return static_cast<int32_t>(bits / samples_per_frame(h) / 1000);
}

}  // namespace decoder
