/*
 * Works out which decoded samples of a stream hold the encoded signal and which are encoder or
 * decoder padding. The trim comes from a leading VBR header's encoder delay and padding. Callers
 * then ask either for the trimmed total length or for the kept range within each granule.
 */
#include "decoder/sample_trim.h"

#include <algorithm>

namespace decoder {

VbrHeader leading_vbr_header(const FrameSync& search) {
  // A negative offset means no header was found; the header must lie before the first frame to
  // count as leading.
  const bool leading = search.vbr_offset >= 0 && search.vbr_offset < search.frame_offset;
  return leading ? search.vbr : VbrHeader{};
}

bool leading_vbr_count_agrees(const FrameSync& search, const FrameHeader& first, int64_t audio_end) {
  const VbrHeader vbr = leading_vbr_header(search);
  // The byte count runs from the VBR frame itself to the audio's end.
  return vbr.present && vbr_count_agrees(vbr, first, audio_end - search.vbr_offset);
}

SampleTrim stream_trim(const VbrHeader& leading, const FrameHeader& first, int64_t audio_frames) {
  if (!leading.present || leading.encoder_delay < 0 || first.layer != kLayerIIICode) return {};
  SampleTrim trim;
  trim.first = leading.encoder_delay + kLayer3DecoderDelay;
  if (leading.encoder_padding >= 0 && leading.frames == audio_frames) {
    // Example: 100 frames of 1152 with padding 1000 end at 115200 - 1000 + 529 = 114729.
    const int64_t decoded = audio_frames * samples_per_frame(first);
    // The padding counts the decoder's delay in: the signal ends that much
    // later in the decoded samples than in the encoded ones.
    trim.end = std::max(trim.first, decoded - leading.encoder_padding + kLayer3DecoderDelay);
  }
  return trim;
}

int64_t trimmed_length(const SampleTrim& trim, int64_t decoded) {
  const int64_t end = trim.end < 0 ? decoded : std::min(decoded, trim.end);
  // Clamped at 0 when the trim starts past the end.
  return std::max<int64_t>(0, end - trim.first);
}

KeptSamples kept_samples(const SampleTrim& trim, int64_t start, int32_t frames) {
  auto within = [frames](int64_t at) { return static_cast<int32_t>(std::clamp<int64_t>(at, 0, frames)); };
  KeptSamples kept;
  kept.from = within(trim.first - start);
  // Never below `from`, so a granule wholly outside the signal keeps an empty range.
  kept.to = trim.end < 0 ? frames : std::max(kept.from, within(trim.end - start));
  return kept;
}

}  // namespace decoder
