#include "decoder/layer3.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "decoder/bitstream.h"
#include "decoder/float_lanes.h"
#include "decoder/huffman.h"
#include "decoder/hybrid_filter.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_fade.h"
#include "decoder/pcm_output.h"
#include "decoder/requantize.h"
#include "decoder/scale_factors.h"
#include "decoder/side_info.h"
#include "decoder/synthesis.h"

namespace decoder {

namespace {

// Alias reduction and IMDCT with overlap of one channel: the granule's
// slots of the synthesis input.
void hybrid_filter(Layer3State& l3, PcmOutput& out, int granule, int channel) {
  const SideInfo& si = l3.side_info;
  const bool switching = si.window_switching_flag[granule][channel] == 1;
  const int block_type = switching ? si.block_type[granule][channel] : 0;
  const bool mixed_flag = switching && si.mixed_block_flag[granule][channel] == 1;

  const int limit = std::clamp(l3.subband_limit[channel], 0, 32);
  // Short blocks carry no alias reduction, except between the two long
  // subbands that start a mixed block. Above the limit the lines are zero
  // (it already counts the subband the butterflies carry lines into), so
  // their butterflies would only move zeros.
  if (block_type != 2) {
    reduce_aliases(l3.xr[channel], limit);
  } else if (mixed_flag) {
    reduce_aliases(l3.xr[channel], 2);
  }

  // With the mixed flag the two lowest subbands take the normal window,
  // whatever the block type; the others always take the block's own.
  const int low_type = mixed_flag ? 0 : block_type;
  const int high_type = block_type;
  // Long subbands are transformed eight at a time; the lines above the
  // limit are zero, so the last group runs whole.
  const int needed = std::max(2, limit);
  const int transformed = high_type == 2 ? needed : long_transform_end(needed);
  const HybridChannel filter{l3.xr[channel], l3.overlap[channel], l3.overlap_extent[channel],
                             out.subband_samples[channel]};
  if (low_type == high_type) {
    imdct_subbands(filter, low_type, 0, transformed, granule);
  } else {
    imdct_subbands(filter, low_type, 0, 2, granule);
    imdct_subbands(filter, high_type, 2, transformed, granule);
  }
  flush_overlap_subbands(filter, transformed, 32, granule);
}

// Whether the side information describes main data that this frame can
// hold: big values within the 576 lines, no switched block of the normal
// type, and the granules' bits within what the back pointer and the
// frame's own main data give.
bool side_info_readable(const FrameHeader& header, const SideInfo& si, int main_data_length) {
  constexpr int kBigValuesMax = 288;
  const int granules = header.id == 1 ? 2 : 1;
  int64_t bits = 0;
  for (int g = 0; g < granules; ++g) {
    for (int c = 0; c < channel_count(header); ++c) {
      if (si.big_values[g][c] > kBigValuesMax) return false;
      if (si.window_switching_flag[g][c] == 1 && si.block_type[g][c] == 0) return false;
      bits += si.part2_3_length[g][c];
    }
  }
  return bits <= int64_t{si.main_data_begin + main_data_length} * 8;
}

// A granule that cannot be read as coded reads no lines.
void skip_granule_lines(Layer3State& l3, int channels) {
  for (int c = 0; c < channels; ++c) {
    std::fill(std::begin(l3.quantized[c]), std::end(l3.quantized[c]), 0);
    l3.nonzero_count[c] = 0;
  }
}

// A full-scale square wave in both channels gives a granule spectral
// energy (the sum of its lines' squares) of about 7; no 16-bit signal gives
// forty times that. A damaged granule (a flipped gain or length bit) can ask
// for millions: it is muted instead of bursting at full scale.
constexpr float kLoudestPlausibleEnergy = 256.0f;

DECODER_HOT_LOOP bool spectrum_plausible(const Layer3State& l3, int channels) {
  // Four sums a step of 32 lines, so that the loop's own counting is a
  // small share; the lines past the subband limit that a step reaches
  // are zero (the 576 lines are whole steps).
  static_assert(576 % (4 * kLanes) == 0);
  Floats8 energy[4] = {};
  for (int c = 0; c < channels; ++c) {
    // Lines from the subband limit on are zero.
    const int lines = std::clamp(l3.subband_limit[c], 0, 32) * 18;
    for (int i = 0; i < lines; i += 4 * kLanes) {
      for (int k = 0; k < 4; ++k) {
        const Floats8 line = load8(&l3.xr[c][i + k * kLanes]);
        energy[k] += line * line;
      }
    }
  }
  const Floats8 sum = (energy[0] + energy[1]) + (energy[2] + energy[3]);
  float total = 0.0f;
  for (int k = 0; k < kLanes; ++k) total += sum[k];
  return total <= kLoudestPlausibleEnergy;
}

// Muting a granule. Its own output would be the last granule's overlap,
// whose time-domain aliasing only this granule's lines cancel, and the
// next granule's first half would lack the overlap that cancels its own:
// either can ring louder than the music. So a muted granule gives the
// synthesis silence and forgets the overlap, the granule after it rebuilds
// the overlap without being heard, and the one after that fades in; the
// synthesis filter's own decay into the muted granule fades out.
void silence_synthesis_input(SubbandSamples& samples, int granule) {
  for (auto& subband : samples) {
    std::fill_n(subband + granule * kSlotsPerGranule, kSlotsPerGranule, 0.0f);
  }
}

void mute_granule(Layer3State& l3, PcmOutput& out, int granule, int channel) {
  silence_synthesis_input(out.subband_samples[channel], granule);
  std::memset(l3.overlap[channel], 0, sizeof l3.overlap[channel]);
  l3.overlap_extent[channel] = 0;
}

// Runs the hybrid filter of a granule (or mutes it) into the synthesis
// input; says how the granule's PCM is to fade.
enum class Fade { None, Out, In };

Fade filter_granule(Layer3State& l3, PcmOutput& out, int granule, int channels, bool readable) {
  Fade fade = Fade::None;
  for (int channel = 0; channel < channels; ++channel) {
    if (!readable) {
      mute_granule(l3, out, granule, channel);
      continue;
    }
    hybrid_filter(l3, out, granule, channel);
    if (out.muting == Muting::Muted) silence_synthesis_input(out.subband_samples[channel], granule);
  }
  if (!readable) {
    if (out.muting == Muting::Audible) fade = Fade::Out;
    out.muting = Muting::Muted;
  } else if (out.muting == Muting::Muted) {
    out.muting = Muting::Rebuilding;
  } else if (out.muting == Muting::Rebuilding) {
    fade = Fade::In;
    out.muting = Muting::Audible;
  }
  return fade;
}

// Appends the frame's main data and counts it into the reservoir; false
// when the file ended inside it.
bool append_frame_main_data(Bitstream& in, Layer3State& l3, const FrameHeader& header) {
  const int length = layer3_main_data_bytes(header);
  const bool complete = append_main_data(in, length) == kOk;
  l3.reservoir_bytes = std::min(l3.reservoir_bytes + length, kRingSize);
  return complete;
}

}  // namespace

int layer3_main_data_bytes(const FrameHeader& header) {
  return std::max(0, frame_bytes(header) + header.padding_bit - header_and_side_info_length(header));
}

int decode_layer3_frame(const FrameHeader& header, bool damaged, Bitstream& in, Layer3State& l3,
                        PcmOutput& out, SynthesisState& synthesis, PcmSink& sink) {
  const int channels = channel_count(header);
  out.output_channels = channels;
  l3.header = header;

  SideInfo& si = l3.side_info;
  read_side_info(in, header, si);
  // The main data starts main_data_begin bytes before this frame's own;
  // bytes the reservoir never received since the last resync are not
  // this stream's.
  const bool reachable = si.main_data_begin <= l3.reservoir_bytes;
  in.ring_read_bit = static_cast<int32_t>((in.ring_write_pos - si.main_data_begin) & (kRingSize - 1)) * 8;
  const bool complete = append_frame_main_data(in, l3, header);
  if (l3.resync_pending) {
    if (!reachable) return 0;
    l3.resync_pending = 0;
  }
  const bool readable =
      !damaged && complete && reachable && side_info_readable(header, si, layer3_main_data_bytes(header));

  const int32_t family = rate_family(header);
  l3.cur_long_end = long_band_end[family][header.sampling_frequency];
  l3.cur_short_end = short_band_end[family][header.sampling_frequency];
  l3.cur_short_reorder = short_reorder_row(family, header.sampling_frequency);

  const int granules = header.id == 1 ? 2 : 1;
  const bool joint_stereo = header.mode == 1 && header.mode_extension != 0;
  Fade fades[2] = {};
  for (int granule = 0; granule < granules; ++granule) {
    bool granule_readable = readable;
    if (readable) {
      for (int channel = 0; channel < channels; ++channel) {
        const int part2 = decode_scale_factors(l3, in, granule, channel);
        if (!decode_huffman(l3, in, granule, channel, part2)) granule_readable = false;
      }
    }
    if (!granule_readable) skip_granule_lines(l3, channels);
    if (joint_stereo) {
      requantize_joint_stereo(l3, granule);
    } else {
      for (int channel = 0; channel < channels; ++channel) requantize_channel(l3, granule, channel);
    }
    if (granule_readable && !spectrum_plausible(l3, channels)) granule_readable = false;
    fades[granule] = filter_granule(l3, out, granule, channels, granule_readable);
  }
  // The synthesis takes the frame's granules together.
  synthesize_granules(synthesis, out, granules);
  for (int granule = 0; granule < granules; ++granule) {
    put_granule_pcm(synthesis, out, granule);
    if (fades[granule] == Fade::Out) fade_granule_out(out);
    if (fades[granule] == Fade::In) fade_granule_in(out);
    send_pcm_block(out, sink);
  }
  return 0;
}

}  // namespace decoder
