#include "engine/stream_map.h"

#include <algorithm>
#include <utility>

#include "decoder/decoder.h"
#include "engine/engine_state.h"
#include "platform/file.h"

namespace engine {

namespace {

StreamMap& map() { return engine_state.stream; }

// Takes frames after the last one recorded until frame `target` is known
// or the stream ends.
void extend_index_to(int32_t target) {
  StreamMap& m = map();
  if (m.complete || static_cast<int64_t>(m.frame_offsets.size()) > target) return;
  if (m.frame_offsets.empty()) {
    decoder::place_frame_sync(m.audio_start, false);
  } else {
    decoder::place_frame_sync(m.frame_offsets.back(), true);
    decoder::FrameHeader skipped{};
    if (decoder::next_frame(skipped) != decoder::kOk) return;
  }
  decoder::FrameHeader header{};
  while (static_cast<int64_t>(m.frame_offsets.size()) <= target) {
    if (decoder::next_frame(header) != decoder::kOk) {
      m.complete = true;
      return;
    }
    m.frame_offsets.push_back(decoder::frame_sync.frame_offset);
  }
}

// The first frame to decode unheard before `target`. The target's first
// granule needs the overlap of the granule before it and the synthesis
// history of the one before that: the two granules before the target
// (one frame of ISO/IEC 11172-3 Layer III, two of the lower sampling
// frequencies, one Layer II frame) are decoded whole, and before them,
// for Layer III, as many frames as hold the most main data a back pointer
// may reach.
int32_t first_primed_frame(int32_t target) {
  const std::vector<int64_t>& offsets = map().frame_offsets;
  if (target == 0) return 0;
  decoder::FrameHeader header{};
  if (!decoder::frame_header_at(offsets[target - 1], header)) return target - 1;
  const bool one_granule_frames = header.layer == 1 && header.id == 0;
  int32_t first = std::max(0, target - (one_granule_frames ? 2 : 1));
  int32_t wanted = decoder::max_main_data_begin(header);
  while (first > 0 && wanted > 0 && decoder::frame_header_at(offsets[first - 1], header)) {
    --first;
    wanted -= decoder::main_data_bytes(header);
  }
  return first;
}

}  // namespace

bool map_stream(platform::File& file, decoder::FrameHeader& first) {
  StreamMap& m = map();
  m.frame_offsets.clear();
  m.complete = false;
  m.frame_count.store(0);
  m.trim = {};
  const decoder::AudioSpan audio = decoder::find_audio_span(file);
  m.audio_start = audio.start;
  m.audio_end = audio.end;

  if (decoder::open_frame_sync(first, m.audio_start, m.audio_end) != decoder::kOk) return false;
  m.frame_offsets.push_back(decoder::frame_sync.frame_offset);

  // A VBR header before the first frame gives the count, if the file
  // agrees with it; otherwise every header is walked (and recorded).
  const decoder::VbrHeader vbr = decoder::leading_vbr_header();
  if (decoder::leading_vbr_count_agrees(first, m.audio_end)) {
    m.frame_count.store(vbr.frames);
  } else {
    extend_index_to(INT32_MAX - 1);
    m.frame_count.store(static_cast<int64_t>(m.frame_offsets.size()));
  }
  m.trim = decoder::stream_trim(vbr, first, m.frame_count.load());
  rewind_stream();
  return true;
}

int64_t stream_map_length(const StreamMap& map, const decoder::FrameHeader& header) {
  return decoder::trimmed_length(map.trim, map.frame_count.load() * decoder::samples_per_frame(header));
}

void swap_stream_maps(StreamMap& a, StreamMap& b) {
  std::swap(a.audio_start, b.audio_start);
  std::swap(a.audio_end, b.audio_end);
  a.frame_count.store(b.frame_count.exchange(a.frame_count.load()));
  std::swap(a.frame_offsets, b.frame_offsets);
  std::swap(a.complete, b.complete);
  std::swap(a.trim, b.trim);
}

void rewind_stream() { decoder::start_frame_sync(map().audio_start, map().audio_end); }

int take_frame(decoder::FrameHeader& header, int32_t frame_number) {
  StreamMap& m = map();
  int code = decoder::next_frame(header);
  const bool at_end_of_index = static_cast<int64_t>(m.frame_offsets.size()) == frame_number;
  if (code == decoder::kOk && at_end_of_index && !m.complete) {
    m.frame_offsets.push_back(decoder::frame_sync.frame_offset);
  } else if (code == decoder::kEndOfFile && at_end_of_index) {
    m.complete = true;
  }
  return code;
}

int32_t jump_to_frame(int32_t target) {
  StreamMap& m = map();
  target = std::max(target, 0);
  extend_index_to(target);
  const auto known = static_cast<int32_t>(m.frame_offsets.size());
  if (target >= known) {
    // Past the end: the next frame search meets the end of the audio.
    decoder::place_frame_sync(m.audio_end, false);
    return known;
  }
  // Nothing of the old place may sound into the new one.
  decoder::reset_for_playback();
  const int32_t first = first_primed_frame(target);
  decoder::place_frame_sync(m.frame_offsets[first], true);
  decoder::FrameHeader header{};
  for (int32_t frame = first; frame < target; ++frame) {
    if (decoder::next_frame(header) != decoder::kOk) break;
    decoder::decode_frame_unheard(header);
  }
  if (first == target) decoder::place_frame_sync(m.frame_offsets[target], true);
  return target;
}

}  // namespace engine
