#include "decoder/layer2.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "decoder/bitstream.h"
#include "decoder/layer2_tables.h"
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

Layer2Frame frame;

// The allocation table for the frame, or nullptr for a combination of
// sampling rate and bit rate per channel that no table covers.
const AllocationTable* select_allocation_table(const FrameHeader& header, int32_t channel_kbps) {
  if (header.id == 0) return &allocation_lsf;
  const bool low = channel_kbps == 32 || channel_kbps == 48;
  const bool mid = channel_kbps == 56 || channel_kbps == 64 || channel_kbps == 80;
  const bool high = channel_kbps == 96 || channel_kbps == 112 || channel_kbps == 128 ||
                    channel_kbps == 160 || channel_kbps == 192;
  switch (header.sampling_frequency) {
    case 0:  // 44.1 kHz
      if (low) return &allocation_b2c;
      if (mid) return &allocation_b2a;
      if (high) return &allocation_b2b;
      std::fputs(" bit alloc info no gud ", stderr);
      return nullptr;
    case 1:  // 48 kHz
      if (low) return &allocation_b2c;
      if (mid || high) return &allocation_b2a;
      std::fputs(" bit alloc info no gud ", stderr);
      return nullptr;
    case 2:  // 32 kHz
      if (low) return &allocation_b2d;
      if (mid) return &allocation_b2a;
      if (high) return &allocation_b2b;
      std::fputs("bit alloc info not ok\n", stderr);
      return nullptr;
    default:
      std::fputs("sampling freq. not ok/n", stderr);
      return nullptr;
  }
}

// D of the grouped classes (3, 5 and 9 steps).
constexpr float kGroupedD = 0.5f;

// The three values of a grouped code word, before scaling.
std::array<float, 3> ungroup(const QuantizationClass& q, uint32_t code) {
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

// Every code word of the grouped classes (3, 5 and 9 steps) split once, as
// splitting takes divisions; indexed by class, then code word.
struct GroupedCodes {
  std::vector<std::array<float, 3>> values[std::size(quantization_classes)];
};

const GroupedCodes& grouped_codes() {
  static const GroupedCodes codes = [] {
    GroupedCodes g;
    for (size_t k = 0; k < std::size(quantization_classes); ++k) {
      const QuantizationClass& q = quantization_classes[k];
      if (q.group_base == 0) continue;
      for (uint32_t code = 0; code < (1u << q.code_bits); ++code) g.values[k].push_back(ungroup(q, code));
    }
    return g;
  }();
  return codes;
}

// Three values of one subband and granule, before scaling.
inline std::array<float, 3> read_triplet(int32_t class_index) {
  const QuantizationClass& q = quantization_classes[class_index];
  if (q.group_base != 0) return grouped_codes().values[class_index][get_main_bits(q.code_bits)];
  const float c = static_cast<float>(q.c);
  std::array<float, 3> values;
  for (float& value : values) value = (q.d_minus_one + static_cast<float>(get_main_bits(q.code_bits)) * q.step) * c;
  return values;
}

void write_silence() {
  std::memset(pcm_output.pcm_buffer, 0, sizeof pcm_output.pcm_buffer);
  write_pcm_block();
  write_pcm_block();
}

}  // namespace

int decode_layer2_frame(const FrameHeader& header, int /*frame_number*/) {
  const int header_size = header.protection_bit == 0 ? 6 : 4;
  const int32_t kbps = bitrate_kbps(header);
  const int32_t length = 144000 * kbps / sample_rate(header);
  reset_main_data_ring();
  append_main_data(std::max(0, length + header.padding_bit - header_size));

  const int channels = channel_count(header);
  pcm_output.output_channels = channels;
  int bound = header.mode == 1 ? header.mode_extension * 4 + 4 : 32;
  const AllocationTable* table = select_allocation_table(header, channels == 2 ? kbps / 2 : kbps);
  if (table == nullptr) {
    write_silence();
    return 0;
  }
  const int limit = table->subbands;
  bound = std::min(bound, limit);

  for (int sb = 0; sb < limit; ++sb) {
    const int bits = table->code_bits[sb];
    if (sb < bound) {
      for (int ch = 0; ch < channels; ++ch) frame.allocation[ch][sb] = static_cast<int32_t>(get_main_bits(bits));
    } else {
      frame.allocation[0][sb] = frame.allocation[1][sb] = static_cast<int32_t>(get_main_bits(bits));
    }
  }
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      frame.scfsi[ch][sb] = frame.allocation[ch][sb] != 0 ? static_cast<int32_t>(get_main_bits(2)) : 0;
    }
  }
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      float* part = frame.scale_factor[ch][sb];
      if (frame.allocation[ch][sb] == 0) {
        part[0] = part[1] = part[2] = 0.0f;
        continue;
      }
      auto next = [] { return static_cast<float>(layer2_scale_factors[get_main_bits(6)]); };
      part[0] = next();
      switch (frame.scfsi[ch][sb]) {
        case 0: part[1] = next(), part[2] = next(); break;
        case 1: part[1] = part[0], part[2] = next(); break;
        case 2: part[1] = part[2] = part[0]; break;
        default: part[1] = part[2] = next(); break;
      }
    }
  }

  auto& samples = pcm_output.subband_samples;
  std::memset(samples, 0, sizeof samples);
  for (int granule = 0; granule < 12; ++granule) {
    const int part = granule / 4;
    const int at = granule * 3;
    for (int sb = 0; sb < limit; ++sb) {
      const int shared_channels = sb < bound ? channels : 1;
      for (int ch = 0; ch < shared_channels; ++ch) {
        const int code = frame.allocation[ch][sb];
        if (code == 0) continue;
        const std::array<float, 3> values = read_triplet(table->classes[sb][code]);
        const int first = sb < bound ? ch : 0;
        const int last = sb < bound ? ch : channels - 1;
        for (int out = first; out <= last; ++out) {
          const float scale = frame.scale_factor[out][sb][part];
          for (int i = 0; i < 3; ++i) samples[out][sb][at + i] = values[i] * scale;
        }
      }
    }
  }

  // Both halves of 18 slots at once; each half is a block of PCM.
  synthesize_granules(2);
  for (int half = 0; half < 2; ++half) {
    put_granule_pcm(half);
    write_pcm_block();
  }
  return 0;
}

}  // namespace decoder
