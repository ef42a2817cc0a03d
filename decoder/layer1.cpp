#include "decoder/layer1.h"

#include <algorithm>
#include <array>

#include "decoder/bitstream.h"
#include "decoder/layer2_tables.h"
#include "decoder/pcm_fade.h"
#include "decoder/pcm_output.h"
#include "decoder/synthesis.h"

namespace decoder {

namespace {

// An allocation code of 15 is forbidden; code a gives samples of a + 1 bits.
constexpr int32_t kForbiddenAllocation = 15;

// A sample of nb bits, its first bit inverted and read as a two's
// complement fraction, offset by 2^(1 - nb) and scaled by 2^nb / (2^nb - 1):
// s = (2 code - 2^nb + 2) / (2^nb - 1), levels spread evenly over (-1, 1).
// The divisor is kept as a factor per width.
constexpr auto kSampleFactor = [] {
  std::array<float, 17> factor{};
  for (int bits = 2; bits <= 16; ++bits) factor[bits] = static_cast<float>(1.0 / ((1 << bits) - 1));
  return factor;
}();

struct Layer1Frame {
  int32_t allocation[2][32];
  float scale_factor[2][32];
};

void silence_frame(SubbandSamples* samples, int channels) {
  for (int ch = 0; ch < channels; ++ch) {
    for (auto& subband : samples[ch]) std::fill_n(subband, kLayer1Slots, 0.0f);
  }
}

// The bits the allocation asks for, after the allocation itself.
int64_t coded_bits(const Layer1Frame& frame, int bound, int channels) {
  int64_t bits = 0;
  for (int sb = 0; sb < 32; ++sb) {
    const int sharing = sb < bound ? channels : 1;
    for (int ch = 0; ch < channels; ++ch) {
      const int32_t a = frame.allocation[ch][sb];
      if (a == 0) continue;
      bits += 6;  // the channel's scale factor
      if (ch < sharing) bits += int64_t{12} * (a + 1);
    }
  }
  return bits;
}

// Reads the frame's allocation, scale factors and samples from the ring
// into the synthesis input `samples`; false when the frame cannot be read
// as coded.
bool read_frame(Bitstream& in, SubbandSamples* samples, int bound, int channels, int32_t payload) {
  Layer1Frame frame;
  for (int sb = 0; sb < 32; ++sb) {
    if (sb < bound) {
      for (int ch = 0; ch < channels; ++ch)
        frame.allocation[ch][sb] = static_cast<int32_t>(get_main_bits(in, 4));
    } else {
      frame.allocation[0][sb] = frame.allocation[1][sb] = static_cast<int32_t>(get_main_bits(in, 4));
    }
  }
  for (int ch = 0; ch < channels; ++ch) {
    for (int sb = 0; sb < 32; ++sb) {
      if (frame.allocation[ch][sb] == kForbiddenAllocation) return false;
    }
  }
  const int allocation_bits = 4 * (bound * channels + (32 - bound));
  if (allocation_bits + coded_bits(frame, bound, channels) > int64_t{payload} * 8) return false;

  for (int sb = 0; sb < 32; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      frame.scale_factor[ch][sb] = frame.allocation[ch][sb] != 0
                                       ? static_cast<float>(layer2_scale_factors[get_main_bits(in, 6)])
                                       : 0.0f;
    }
  }

  for (int slot = 0; slot < kLayer1Slots; ++slot) {
    for (int sb = 0; sb < 32; ++sb) {
      const int coded_channels = sb < bound ? channels : 1;
      for (int ch = 0; ch < coded_channels; ++ch) {
        const int32_t a = frame.allocation[ch][sb];
        if (a == 0) {
          samples[ch][sb][slot] = 0.0f;
          if (coded_channels == 1) samples[1][sb][slot] = 0.0f;
          continue;
        }
        const int bits = a + 1;
        const auto code = static_cast<int32_t>(get_main_bits(in, bits));
        const float s = static_cast<float>(2 * code - (1 << bits) + 2) * kSampleFactor[bits];
        samples[ch][sb][slot] = s * frame.scale_factor[ch][sb];
        // In the shared subbands of joint stereo each channel scales the
        // one sample by its own factor.
        if (coded_channels == 1 && channels == 2) samples[1][sb][slot] = s * frame.scale_factor[1][sb];
      }
    }
  }
  return true;
}

}  // namespace

int decode_layer1_frame(const FrameHeader& header, bool damaged, Bitstream& in, PcmOutput& out,
                        SynthesisState& synthesis, PcmSink& sink) {
  bool complete = false;
  const int32_t payload = load_frame_payload(in, header, complete);

  const int channels = channel_count(header);
  out.output_channels = channels;
  const int bound = joint_stereo_bound(header);
  const bool readable = complete && !damaged && read_frame(in, out.subband_samples, bound, channels, payload);
  if (!readable) silence_frame(out.subband_samples, channels);

  // A muted frame fades out what the synthesis still holds, the next
  // frame read fades in.
  synthesize_layer1_slots(synthesis, out);
  put_layer1_pcm(synthesis, out);
  fade_at_muting_edge(out, readable);
  send_pcm_block(out, sink);
  out.muting = readable ? Muting::Audible : Muting::Muted;
  return 0;
}

}  // namespace decoder
