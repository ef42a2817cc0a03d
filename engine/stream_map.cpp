#include "engine/stream_map.h"

#include <algorithm>
#include <utility>

#include "decoder/decoder.h"
#include "engine/engine_state.h"
#include "platform/file.h"

namespace engine {

namespace {

// How much of the stream openmp3 walks frame by frame: a short file is
// counted exactly; of a long one this shows whether its bit rate holds,
// and costs well under a second even from a slow CD-ROM drive.
constexpr int64_t kOpenWalkBytes = int64_t{512} << 10;

StreamMap& map() { return engine_state.stream; }

// Takes frames after the last one recorded until frame `target` is known
// or the stream ends.
void extend_index_to(int32_t target) {
  StreamMap& m = map();
  if (m.complete || static_cast<int64_t>(m.frame_offsets.size()) > target) return;
  if (m.frame_offsets.empty()) {
    engine_state.decoder.place_frame_sync(m.audio_start, false);
  } else {
    engine_state.decoder.place_frame_sync(m.frame_offsets.back(), true);
    decoder::FrameHeader skipped{};
    if (engine_state.decoder.next_frame(skipped) != decoder::kOk) return;
  }
  decoder::FrameHeader header{};
  while (static_cast<int64_t>(m.frame_offsets.size()) <= target) {
    if (engine_state.decoder.next_frame(header) != decoder::kOk) {
      m.complete = true;
      return;
    }
    m.frame_offsets.push_back(engine_state.decoder.taken_frame_offset());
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
  if (!engine_state.decoder.frame_header_at(offsets[target - 1], header)) return target - 1;
  const bool one_granule_frames = header.layer == 1 && header.id == 0;
  int32_t first = std::max(0, target - (one_granule_frames ? 2 : 1));
  int32_t wanted = decoder::max_main_data_begin(header);
  while (first > 0 && wanted > 0 && engine_state.decoder.frame_header_at(offsets[first - 1], header)) {
    --first;
    wanted -= decoder::main_data_bytes(header);
  }
  return first;
}

// The frames of the whole audio at the rate of those walked so far: from
// the first frame to the end of the last, `walked` frames.
int64_t frames_by_size(int64_t walked, int64_t first_offset, int64_t walked_end, int64_t audio_end) {
  const int64_t walked_bytes = walked_end - first_offset;
  if (walked_bytes <= 0) return walked;
  const double per_frame = static_cast<double>(walked_bytes) / static_cast<double>(walked);
  return walked + static_cast<int64_t>(static_cast<double>(audio_end - walked_end) / per_frame + 0.5);
}

// Counts the frames after those walked at open, on its own handle and
// search, and stores the count in `target` unless stopped first.
void count_remaining_frames(std::stop_token stop, StreamMap* target, std::unique_ptr<platform::File> file,
                            decoder::FrameSync search, int64_t counted) {
  search.file = file.get();
  decoder::FrameHeader header{};
  while (!stop.stop_requested() && decoder::next_frame_of(search, header) == decoder::kOk) ++counted;
  if (!stop.stop_requested()) target->frame_count.store(counted);
}

void stop_counting(StreamMap& m) {
  if (!m.frame_counter.joinable()) return;
  m.frame_counter.request_stop();
  m.frame_counter.join();
}

}  // namespace

bool map_stream_with(StreamMap& m, decoder::Decoder& reader, platform::File& file,
                     decoder::FrameHeader& first) {
  stop_counting(m);
  m.frame_offsets.clear();
  m.complete = false;
  m.count_estimated = false;
  m.frame_count.store(0);
  m.trim = {};
  const decoder::AudioSpan audio = decoder::find_audio_span(file);
  m.audio_start = audio.start;
  m.audio_end = audio.end;

  if (reader.open_frame_sync(first, m.audio_start, m.audio_end) != decoder::kOk) return false;
  m.frame_offsets.push_back(reader.taken_frame_offset());

  // A VBR header before the first frame gives the count, if the file
  // agrees with it; otherwise the frames are walked (and recorded) as far
  // as the open may read.
  const decoder::VbrHeader vbr = reader.leading_vbr_header();
  if (reader.leading_vbr_count_agrees(first, m.audio_end)) {
    m.frame_count.store(vbr.frames);
    m.trim = decoder::stream_trim(vbr, first, vbr.frames);
    reader.start_frame_sync(m.audio_start, m.audio_end);
    return true;
  }
  const int64_t first_offset = m.frame_offsets.front();
  bool constant_rate = true;
  decoder::FrameHeader header{};
  while (reader.next_frame_offset() - first_offset < kOpenWalkBytes) {
    if (reader.next_frame(header) != decoder::kOk) {
      m.complete = true;
      break;
    }
    m.frame_offsets.push_back(reader.taken_frame_offset());
    constant_rate = constant_rate && header.bitrate_index == first.bitrate_index;
  }
  const auto walked = static_cast<int64_t>(m.frame_offsets.size());
  if (m.complete) {
    m.frame_count.store(walked);
  } else if (m.audio_end == decoder::kUnknownEnd) {
    // A source without an end: the count grows as playback goes.
    m.frame_count.store(walked);
    m.count_estimated = true;
  } else {
    m.frame_count.store(frames_by_size(walked, first_offset, reader.next_frame_offset(), m.audio_end));
    m.count_estimated = true;
    std::unique_ptr<platform::File> own = constant_rate ? nullptr : file.duplicate();
    if (own)
      m.frame_counter =
          std::jthread(count_remaining_frames, &m, std::move(own), reader.frame_search(), walked);
  }
  m.trim = decoder::stream_trim(vbr, first, m.frame_count.load());
  reader.start_frame_sync(m.audio_start, m.audio_end);
  return true;
}

bool map_stream(platform::File& file, decoder::FrameHeader& first) {
  return map_stream_with(map(), engine_state.decoder, file, first);
}

void stop_frame_count() { stop_counting(map()); }

int64_t stream_map_length(const StreamMap& map, const decoder::FrameHeader& header) {
  return decoder::trimmed_length(map.trim, map.frame_count.load() * decoder::samples_per_frame(header));
}

void swap_stream_maps(StreamMap& a, StreamMap& b) {
  // A count still running belongs to the object it was started for, not
  // to the stream whose map moves out of it.
  stop_counting(a);
  stop_counting(b);
  std::swap(a.audio_start, b.audio_start);
  std::swap(a.audio_end, b.audio_end);
  a.frame_count.store(b.frame_count.exchange(a.frame_count.load()));
  std::swap(a.count_estimated, b.count_estimated);
  std::swap(a.frame_offsets, b.frame_offsets);
  std::swap(a.complete, b.complete);
  std::swap(a.trim, b.trim);
}

void rewind_stream() { engine_state.decoder.start_frame_sync(map().audio_start, map().audio_end); }

int take_frame(decoder::FrameHeader& header, int32_t frame_number) {
  StreamMap& m = map();
  int code = engine_state.decoder.next_frame(header);
  const bool at_end_of_index = static_cast<int64_t>(m.frame_offsets.size()) == frame_number;
  if (code == decoder::kOk && at_end_of_index && !m.complete) {
    m.frame_offsets.push_back(engine_state.decoder.taken_frame_offset());
  } else if (code == decoder::kEndOfFile && at_end_of_index) {
    m.complete = true;
    if (m.count_estimated) m.frame_count.store(static_cast<int64_t>(m.frame_offsets.size()));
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
    engine_state.decoder.place_frame_sync(m.audio_end, false);
    return known;
  }
  // Nothing of the old place may sound into the new one.
  engine_state.decoder.reset_for_playback();
  const int32_t first = first_primed_frame(target);
  engine_state.decoder.place_frame_sync(m.frame_offsets[first], true);
  decoder::FrameHeader header{};
  for (int32_t frame = first; frame < target; ++frame) {
    if (engine_state.decoder.next_frame(header) != decoder::kOk) break;
    engine_state.decoder.decode_frame_unheard(header);
  }
  if (first == target) engine_state.decoder.place_frame_sync(m.frame_offsets[target], true);
  return target;
}

}  // namespace engine
