#include "decoder/layer2.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decoder/bitstream.h"
#include "decoder/float_lanes.h"
#include "decoder/layer2_tables.h"
#include "decoder/pcm_fade.h"
#include "decoder/pcm_output.h"
#include "decoder/synthesis.h"

namespace decoder {

namespace {

// Working storage of one frame; its 36 samples of every subband and
// channel go straight to the synthesis input.
struct Layer2Frame {
  int32_t allocation[2][32];
  int32_t scfsi[2][32];
  float scale_factor[2][32][3];
};

// What a frame whose rates no table covers tells the host.
constexpr char kNoTableAt44Or48[] = " bit alloc info no gud ";
constexpr char kNoTableAt32[] = "bit alloc info not ok\n";
constexpr char kNoSamplingRate[] = "sampling freq. not ok/n";

// The allocation table for the frame, or nullptr for a combination of
// sampling rate and bit rate per channel that no table covers, which
// leaves its complaint in `notice`.
const AllocationTable* select_allocation_table(const FrameHeader& header, int32_t channel_kbps,
                                               const char*& notice) {
  if (header.id == 0) return &allocation_lsf;
  bool low = channel_kbps == 32 || channel_kbps == 48;
  bool mid = channel_kbps == 56 || channel_kbps == 64 || channel_kbps == 80;
  bool high = channel_kbps == 96 || channel_kbps == 112 || channel_kbps == 128 || channel_kbps == 160 ||
              channel_kbps == 192;
  if (header.bitrate_index == 0) {
    // Free format runs at any rate: the table of the nearest rates below.
    low = channel_kbps < 56;
    mid = !low && channel_kbps < 96;
    high = channel_kbps >= 96;
  }
  switch (header.sampling_frequency) {
    case 0:  // 44.1 kHz
      if (low) return &allocation_b2c;
      if (mid) return &allocation_b2a;
      if (high) return &allocation_b2b;
      notice = kNoTableAt44Or48;
      return nullptr;
    case 1:  // 48 kHz
      if (low) return &allocation_b2c;
      if (mid || high) return &allocation_b2a;
      notice = kNoTableAt44Or48;
      return nullptr;
    case 2:  // 32 kHz
      if (low) return &allocation_b2d;
      if (mid) return &allocation_b2a;
      if (high) return &allocation_b2b;
      notice = kNoTableAt32;
      return nullptr;
    default: notice = kNoSamplingRate; return nullptr;
  }
}

// D of the grouped classes (3, 5 and 9 steps).
constexpr float kGroupedD = 0.5f;

// The three values of a grouped code word, before scaling.
constexpr std::array<float, 3> ungroup(const QuantizationClass& q, uint32_t code) {
  const float c = static_cast<float>(q.c);
  const uint32_t n = static_cast<uint32_t>(q.group_base);
  const uint32_t steps[3] = {code % n, (code / n) % n, (code / (n * n)) % n};
  std::array<float, 3> values{};
  for (int i = 0; i < 3; ++i) {
    double s = 2.0 * steps[i] / (q.sample_max + 1) - 1.0;
    values[i] = (static_cast<float>(s) + kGroupedD) * c;
  }
  return values;
}

// Every code word of a grouped class split once, as splitting takes
// divisions.
template <int kClass>
constexpr auto grouped_values() {
  constexpr QuantizationClass q = quantization_classes[kClass];
  static_assert(q.group_base != 0);
  std::array<std::array<float, 3>, (1u << q.code_bits)> values{};
  for (uint32_t code = 0; code < values.size(); ++code) values[code] = ungroup(q, code);
  return values;
}

constexpr auto kThreeStepValues = grouped_values<1>();
constexpr auto kFiveStepValues = grouped_values<2>();
constexpr auto kNineStepValues = grouped_values<4>();

// The split code words of a grouped class, nullptr for the others.
constexpr const std::array<float, 3>* grouped_values_of(int32_t class_index) {
  switch (class_index) {
    case 1: return kThreeStepValues.data();
    case 2: return kFiveStepValues.data();
    case 4: return kNineStepValues.data();
    default: return nullptr;
  }
}

// A subband and channel whose triplets the frame carries, with its class
// of quantization; in a shared subband, channel 0 stands for both.
struct CodedSubband {
  int subband;
  int first_channel;  // the channels that take its values
  int last_channel;
  int code_bits;
  int triplet_bits;                     // one code word when grouped, else three
  const std::array<float, 3>* grouped;  // split code words of a grouped class, else nullptr
  float d_minus_one;                    // ungrouped: s + D = (D - 1) + code x 2^(1 - b)
  float step;
  float c;
};

CodedSubband coded_subband(int subband, int first_channel, int last_channel, int32_t class_index) {
  const QuantizationClass& q = quantization_classes[class_index];
  const std::array<float, 3>* grouped = grouped_values_of(class_index);
  return {.subband = subband,
          .first_channel = first_channel,
          .last_channel = last_channel,
          .code_bits = q.code_bits,
          .triplet_bits = grouped ? q.code_bits : 3 * q.code_bits,
          .grouped = grouped,
          .d_minus_one = q.d_minus_one,
          .step = q.step,
          .c = static_cast<float>(q.c)};
}

// The code word of `width` bits (up to 16) at ring bit `bit`.
inline uint16_t code_at(const uint8_t* ring, uint32_t bit, int width) {
  uint32_t word;
  std::memcpy(&word, ring + ((bit & kRingBitMask) >> 3), sizeof word);
  return static_cast<uint16_t>((__builtin_bswap32(word) << (bit & 7)) >> (32 - width));
}

// The 36 samples of a coded subband for one channel from its code words
// (one a granule for a grouped class, three for the others), with the
// channel's three scale factors.
[[gnu::always_inline]] inline void dequantize_subband(const CodedSubband& coded, const uint16_t* codes,
                                                      const float* scale_factors, float* row) {
  // Local copies: the stores to `row` could otherwise alias the factors.
  const float d_minus_one = coded.d_minus_one;
  const float step = coded.step;
  const float c = coded.c;
  for (int part = 0; part < 3; ++part) {
    const float scale = scale_factors[part];
    const int first = 12 * part;
    if (coded.grouped) {
      for (int n = first; n < first + 12; n += 3) {
        const std::array<float, 3>& values = coded.grouped[codes[n]];
        for (int i = 0; i < 3; ++i) row[n + i] = values[i] * scale;
      }
      continue;
    }
    for (int n = first; n < first + 12; ++n)
      row[n] = (d_minus_one + static_cast<float>(codes[n]) * step) * c * scale;
  }
}

// A frame that cannot be read as coded gives the synthesis silence.
void silence_frame(SubbandSamples* samples, int channels) {
  for (int ch = 0; ch < channels; ++ch) {
    for (auto& subband : samples[ch]) std::fill_n(subband, 36, 0.0f);
  }
}

// Reads the frame's allocation, scale factors and samples into the
// synthesis input; false when its codes ask for more bits than the frame
// holds (the input is then not to be used).
DECODER_HOT_LOOP bool read_frame(Bitstream& in, SubbandSamples* samples, const AllocationTable& table,
                                 int bound, int channels, int32_t payload) {
  Layer2Frame frame;
  const int limit = table.subbands;
  bound = std::min(bound, limit);

  for (int sb = 0; sb < limit; ++sb) {
    const int bits = table.code_bits[sb];
    if (sb < bound) {
      for (int ch = 0; ch < channels; ++ch)
        frame.allocation[ch][sb] = static_cast<int32_t>(get_main_bits(in, bits));
    } else {
      frame.allocation[0][sb] = frame.allocation[1][sb] = static_cast<int32_t>(get_main_bits(in, bits));
    }
  }
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      frame.scfsi[ch][sb] = frame.allocation[ch][sb] != 0 ? static_cast<int32_t>(get_main_bits(in, 2)) : 0;
    }
  }
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      float* part = frame.scale_factor[ch][sb];
      if (frame.allocation[ch][sb] == 0) {
        part[0] = part[1] = part[2] = 0.0f;
        continue;
      }
      auto next = [&in] { return static_cast<float>(layer2_scale_factors[get_main_bits(in, 6)]); };
      part[0] = next();
      switch (frame.scfsi[ch][sb]) {
        case 0: part[1] = next(), part[2] = next(); break;
        case 1: part[1] = part[0], part[2] = next(); break;
        case 2: part[1] = part[2] = part[0]; break;
        default: part[1] = part[2] = next(); break;
      }
    }
  }

  // The subbands the frame carries, in bitstream order; those without
  // allocation, and those from the limit on, hold silence.
  CodedSubband coded[64];
  int coded_count = 0;
  for (int sb = 0; sb < 32; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      const int32_t class_index = sb < limit ? table.classes[sb][frame.allocation[ch][sb]] : 0;
      if (class_index == 0) {
        std::fill_n(samples[ch][sb], 36, 0.0f);
      } else if (sb < bound) {
        coded[coded_count++] = coded_subband(sb, ch, ch, class_index);
      } else if (ch == 0) {
        coded[coded_count++] = coded_subband(sb, 0, channels - 1, class_index);
      }
    }
  }

  // Every granule holds the same code words, so where each lies is known
  // beforehand: they are read independently of each other, each
  // subband's kept in a row, then the samples made a subband at a time.
  int offset[64];
  int granule_bits = 0;
  for (int k = 0; k < coded_count; ++k) {
    offset[k] = granule_bits;
    granule_bits += coded[k].triplet_bits;
  }
  const uint32_t start = static_cast<uint32_t>(in.ring_read_bit);
  if (int64_t{start} + 12 * int64_t{granule_bits} > int64_t{payload} * 8) return false;
  alignas(16) uint16_t codes[64][36];
  for (int granule = 0; granule < 12; ++granule) {
    const uint32_t granule_start = start + static_cast<uint32_t>(granule * granule_bits);
    const int at = 3 * granule;
    for (int k = 0; k < coded_count; ++k) {
      const uint32_t bit = granule_start + static_cast<uint32_t>(offset[k]);
      const int width = coded[k].code_bits;
      codes[k][at] = code_at(in.main_data_ring, bit, width);
      if (coded[k].grouped) continue;
      codes[k][at + 1] = code_at(in.main_data_ring, bit + width, width);
      codes[k][at + 2] = code_at(in.main_data_ring, bit + 2 * width, width);
    }
  }
  in.ring_read_bit = static_cast<int32_t>((start + static_cast<uint32_t>(12 * granule_bits)) & kRingBitMask);
  for (int k = 0; k < coded_count; ++k) {
    const CodedSubband& subband = coded[k];
    for (int out = subband.first_channel; out <= subband.last_channel; ++out) {
      dequantize_subband(subband, codes[k], frame.scale_factor[out][subband.subband],
                         samples[out][subband.subband]);
    }
  }
  return true;
}

}  // namespace

int decode_layer2_frame(const FrameHeader& header, bool damaged, Bitstream& in, PcmOutput& out,
                        SynthesisState& synthesis, PcmSink& sink) {
  const int32_t kbps = stream_kbps(header);
  bool complete = false;
  const int32_t payload = load_frame_payload(in, header, complete);

  const int channels = channel_count(header);
  out.output_channels = channels;
  const int bound = joint_stereo_bound(header);
  // A combination of rates no table covers is silence of the frame's length.
  const AllocationTable* table = select_allocation_table(header, channels == 2 ? kbps / 2 : kbps, out.notice);
  const bool readable = table != nullptr && complete && !damaged &&
                        read_frame(in, out.subband_samples, *table, bound, channels, payload);
  if (!readable) silence_frame(out.subband_samples, channels);

  // Both halves of 18 slots at once; each half is a block of PCM. A muted
  // frame fades out what the synthesis still holds, the next frame read
  // fades in.
  synthesize_granules(synthesis, out, 2);
  for (int half = 0; half < 2; ++half) {
    put_granule_pcm(synthesis, out, half);
    if (half == 0) fade_at_muting_edge(out, readable);
    send_pcm_block(out, sink);
  }
  out.muting = readable ? Muting::Audible : Muting::Muted;
  return 0;
}

}  // namespace decoder
