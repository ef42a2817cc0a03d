// The MPEG audio frame header and the two stream tables shared by the
// engine's reports and skips and by both layer decoders.
#pragma once

#include <cstdint>

namespace decoder {

// Result codes of the decoder's file and header operations.
constexpr int kOk = 0;
constexpr int kReadError = 1;
constexpr int kSyncFFE = 2;  // 0xFFE sync: the unsupported extension
constexpr int kLayerI = 4;
constexpr int kFreeFormat = 16;
constexpr int kEndOfFile = 48;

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
};
static_assert(sizeof(FrameHeader) == 48);

// Sampling rates in Hz, indexed id * 3 + sampling_frequency.
constexpr int32_t sample_rate_table[6] = {22050, 24000, 16000, 44100, 48000, 32000};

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
  return sample_rate_table[h.id * 3 + h.sampling_frequency];
}

inline int32_t bitrate_kbps(const FrameHeader& h) {
  return bitrate_table[h.id * 45 + (3 - h.layer) * 15 + h.bitrate_index];
}

inline int32_t channel_count(const FrameHeader& h) { return h.mode == 3 ? 1 : 2; }

// Length of a Layer III frame in bytes without its padding byte.
inline int32_t frame_bytes(const FrameHeader& h) {
  return bitrate_kbps(h) * (h.id == 1 ? 144000 : 72000) / sample_rate(h);
}

// The true length of a frame of any layer, without its padding byte: a
// lower-sampling-frequency Layer II frame is 144000-based like MPEG-1.
inline int32_t true_frame_bytes(const FrameHeader& h) {
  int32_t factor = (h.id == 1 || h.layer == 2) ? 144000 : 72000;
  return bitrate_kbps(h) * factor / sample_rate(h);
}

// Length of the frame in the file, padding included.
inline int32_t frame_file_bytes(const FrameHeader& h) { return true_frame_bytes(h) + h.padding_bit; }

// PCM sample frames one frame decodes to: 576 for a lower-sampling-frequency
// Layer III frame (one granule), 1152 otherwise.
inline int32_t samples_per_frame(const FrameHeader& h) { return (h.id == 0 && h.layer == 1) ? 576 : 1152; }

}  // namespace decoder
