#include "engine/stream_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "decoder/decoder.h"
#include "engine/engine_state.h"
#include "platform/file.h"

namespace engine {

namespace {

// How much of the stream openmp3 walks frame by frame: a short file is
// counted exactly; of a long one this shows whether its bit rate holds
// (a few places spread over the stream confirm it), and it is small, so
// that a player has read little more than the first seconds of a file
// when it starts to sound.
constexpr int64_t kOpenWalkBytes = int64_t{24} << 10;

StreamMap& map() { return engine_state.stream; }

// Moves into the index what the background count has met, waiting for
// the count to reach frame `target` while it runs: the count reads the
// file at the pace a walk of the seek's own would, and the two together
// read each byte once.
void take_counted_frames(StreamMap& m, int32_t target) {
  CountedFrames& counted = *m.counted;
  std::unique_lock lock(counted.mutex);
  counted.found.wait(lock, [&] {
    return counted.ended || counted.first_frame + static_cast<int64_t>(counted.offsets.size()) > target;
  });
  const auto known = static_cast<int64_t>(m.frame_offsets.size());
  const int64_t found_end = counted.first_frame + static_cast<int64_t>(counted.offsets.size());
  if (known >= counted.first_frame && known < found_end)
    m.frame_offsets.insert(m.frame_offsets.end(), counted.offsets.begin() + (known - counted.first_frame),
                           counted.offsets.end());
  counted.first_frame = found_end;
  counted.offsets.clear();
  if (counted.reached_end && static_cast<int64_t>(m.frame_offsets.size()) == found_end) m.complete = true;
}

// Takes frames after the last one recorded until frame `target` is known
// or the stream ends.
void extend_index_to(int32_t target) {
  StreamMap& m = map();
  if (m.complete || static_cast<int64_t>(m.frame_offsets.size()) > target) return;
  if (m.counted) take_counted_frames(m, target);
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
  const bool one_granule_frames = header.layer == decoder::kLayerIIICode && header.id == 0;
  int32_t first = std::max(0, target - (one_granule_frames ? 2 : 1));
  int32_t wanted = decoder::max_main_data_begin(header);
  while (first > 0 && wanted > 0 && engine_state.decoder.frame_header_at(offsets[first - 1], header)) {
    --first;
    wanted -= decoder::main_data_bytes(header);
  }
  return first;
}

// How long openmp3 may go on counting the frames of a long stream whose
// size does not tell their number (joined files, tags or junk between the
// frames, a bit rate that varies) before it leaves the rest to a count in
// the background: songs of a few megabytes, and files of tens of megabytes
// in the page cache, are counted whole at once, so the length they report
// is the one playback gives.
constexpr auto kOpenCountTime = std::chrono::milliseconds(100);

// The frames of the whole audio at the rate of those walked so far: from
// the first frame to the end of the last, `walked` frames.
int64_t frames_by_size(int64_t walked, int64_t first_offset, int64_t walked_end, int64_t audio_end) {
  const int64_t walked_bytes = walked_end - first_offset;
  if (walked_bytes <= 0) return walked;
  const double per_frame = static_cast<double>(walked_bytes) / static_cast<double>(walked);
  return walked + static_cast<int64_t>(static_cast<double>(audio_end - walked_end) / per_frame + 0.5);
}

// Where a frame of the first frame's version, layer, rate and bit rate
// starts nearest `around`, confirmed by the two frames that follow it; -1
// when there is none within a frame's length either way. `first` holds
// the first frame's header bytes; `shortest` is its unpadded length.
int64_t confirmed_frame_near(platform::File& file, const uint8_t first[4], int32_t shortest, int64_t around) {
  const int64_t from = std::max<int64_t>(0, around - shortest);
  std::vector<uint8_t> bytes(static_cast<size_t>(4 * shortest + 8));
  if (file.seek(from, platform::SeekOrigin::Begin) < 0) return -1;
  const int64_t got = std::max<int32_t>(0, file.read(bytes.data(), static_cast<int32_t>(bytes.size())));
  // The padding bit and the private bit may differ from frame to frame.
  auto header_at = [&](int64_t i) {
    return i + 4 <= got && bytes[i] == 0xFF && bytes[i + 1] == first[1] &&
           (bytes[i + 2] & 0xFC) == (first[2] & 0xFC);
  };
  auto next = [&](int64_t i) { return i + shortest + ((bytes[i + 2] >> 1) & 1); };
  int64_t nearest = -1;
  for (int64_t i = 0; i <= 2 * int64_t{shortest}; ++i) {
    if (!header_at(i) || !header_at(next(i)) || !header_at(next(next(i)))) continue;
    if (nearest < 0 || std::abs(from + i - around) < std::abs(from + nearest - around)) nearest = i;
  }
  return nearest < 0 ? -1 : from + nearest;
}

// The mean frame length of a stream walked at the first frame's bit rate,
// `walked` frames from `first_offset` to `walked_end`: the rate's exact
// mean (bit rate × samples per frame / 8 / sampling rate), or the
// shortest length for encoders that never pad; 0 when the walk fits
// neither.
double constant_rate_mean(const decoder::FrameHeader& first, int64_t first_offset, int64_t walked,
                          int64_t walked_end) {
  decoder::FrameHeader unpadded = first;
  unpadded.padding_bit = 0;
  const int32_t shortest = decoder::frame_file_bytes(unpadded);
  const double exact = static_cast<double>(decoder::bitrate_kbps(first)) * 125.0 *
                       decoder::samples_per_frame(first) / decoder::sample_rate(first);
  const int64_t walked_bytes = walked_end - first_offset;
  if (walked_bytes == walked * shortest) return shortest;
  if (std::abs(static_cast<double>(walked_bytes) - exact * static_cast<double>(walked)) <= 2.0) return exact;
  return 0;
}

// Whether a stream walked at one bit rate holds, to its estimated last
// frame, nothing but frames of that rate, so that its size gives its count.
// Frames are looked for at a few places spread over the stream: between
// two places, a whole number of frames at the rate's mean length (padding
// bytes keep the mean) must fit, give or take the byte that songs joined
// at frame boundaries each shift it by. A tag or junk between two songs,
// or a song at another rate joined on, breaks this. Reads a few kilobytes
// at each place.
bool size_gives_count(platform::File& file, const decoder::FrameHeader& first, int64_t first_offset,
                      double mean, int64_t frames) {
  constexpr int kPlaces = 8;
  // Songs are longer than this many frames: the joins between two places
  // are fewer than their frames over it.
  constexpr double kFramesPerJoin = 1000;
  decoder::FrameHeader unpadded = first;
  unpadded.padding_bit = 0;
  const int32_t shortest = decoder::frame_file_bytes(unpadded);
  uint8_t header[4] = {};
  if (file.seek(first_offset, platform::SeekOrigin::Begin) < 0 || file.read(header, 4) != 4) return false;
  int64_t place = first_offset;
  int64_t place_frame = 0;
  for (int i = 1; i <= kPlaces; ++i) {
    // The last place leaves room for the two frames that confirm it.
    const int64_t target = std::max<int64_t>(0, (frames - 3) * i / kPlaces);
    if (target <= place_frame) continue;
    const auto around = place + static_cast<int64_t>(static_cast<double>(target - place_frame) * mean + 0.5);
    const int64_t found = confirmed_frame_near(file, header, shortest, around);
    if (found < 0) return false;
    const double span = static_cast<double>(found - place) / mean;
    const auto whole = static_cast<int64_t>(span + 0.5);
    const double off_by = std::abs(static_cast<double>(found - place) - static_cast<double>(whole) * mean);
    if (off_by > 2.0 + static_cast<double>(whole) / kFramesPerJoin) return false;
    place = found;
    place_frame += whole;
  }
  return true;
}

// The frames the decoder gives no samples for at the start of a Layer III
// stream: those whose main data begins before the stream, up to the first
// whose main data the frames before it hold. Looked for with a copy of
// the search that has just taken the first frame.
int64_t count_unheard_frames(platform::File& file, const decoder::FrameHeader& first,
                             decoder::FrameSync search) {
  // More than the longest back pointer's worth of the shortest frames.
  constexpr int64_t kMostUnheard = 64;
  if (first.layer != decoder::kLayerIIICode) return 0;
  decoder::FrameHeader header = first;
  int64_t held = 0;  // main data bytes of the frames before
  for (int64_t frame = 0; frame < kMostUnheard; ++frame) {
    // main_data_begin: the side information's first nine bits (eight at
    // the lower sampling frequencies), after the header and its CRC word.
    uint8_t bits[2] = {};
    const int64_t side_info = search.frame_offset + 4 + (header.protection_bit == 0 ? 2 : 0);
    if (file.seek(side_info, platform::SeekOrigin::Begin) < 0 || file.read(bits, 2) != 2) return frame;
    const int32_t begin = header.id == 1 ? (bits[0] << 1) | (bits[1] >> 7) : bits[0];
    if (begin <= held) return frame;
    held += decoder::main_data_bytes(header);
    if (decoder::next_frame_of(search, header) != decoder::kOk) return frame + 1;
  }
  return kMostUnheard;
}

// Counts the frames after those walked at open, on its own handle and
// search, handing their offsets to `found` as it goes, and stores the
// count in `target` unless stopped first.
void count_remaining_frames(std::stop_token stop, StreamMap* target, std::shared_ptr<CountedFrames> found,
                            std::unique_ptr<platform::File> file, decoder::FrameSync search,
                            int64_t counted) {
  // Handed over in batches, so that the lock is taken now and then.
  constexpr size_t kBatch = 512;
  search.file = file.get();
  std::vector<int64_t> batch;
  batch.reserve(kBatch);
  auto hand_over = [&](bool ended) {
    {
      std::lock_guard lock(found->mutex);
      found->offsets.insert(found->offsets.end(), batch.begin(), batch.end());
      found->ended = ended;
      found->reached_end = ended && !stop.stop_requested();
    }
    found->found.notify_all();
    batch.clear();
  };
  decoder::FrameHeader header{};
  while (!stop.stop_requested() && decoder::next_frame_of(search, header) == decoder::kOk) {
    ++counted;
    batch.push_back(search.frame_offset);
    if (batch.size() == kBatch) hand_over(false);
  }
  if (!stop.stop_requested()) target->frame_count.store(counted);
  hand_over(true);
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
  m.counted.reset();
  m.complete = false;
  m.count_estimated = false;
  m.frame_count.store(0);
  m.trim = {};
  m.unheard_frames = 0;
  const decoder::AudioSpan audio = decoder::find_audio_span(file);
  m.audio_start = audio.start;
  m.audio_end = audio.end;

  if (reader.open_frame_sync(first, m.audio_start, m.audio_end) != decoder::kOk) return false;
  m.frame_offsets.push_back(reader.taken_frame_offset());
  m.unheard_frames = count_unheard_frames(file, first, reader.frame_search());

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
  auto walk_while = [&](auto&& go_on) {
    while (go_on()) {
      if (reader.next_frame(header) != decoder::kOk) {
        m.complete = true;
        return;
      }
      m.frame_offsets.push_back(reader.taken_frame_offset());
      constant_rate = constant_rate && header.bitrate_index == first.bitrate_index;
    }
  };
  walk_while([&] { return reader.next_frame_offset() - first_offset < kOpenWalkBytes; });
  int64_t walked = static_cast<int64_t>(m.frame_offsets.size());
  if (!m.complete && m.audio_end != decoder::kUnknownEnd) {
    // At one rate the rate's mean frame length, exact where the walk's
    // own mean, from a short walk, is not.
    const double mean =
        constant_rate ? constant_rate_mean(first, first_offset, walked, reader.next_frame_offset()) : 0;
    const int64_t by_size =
        mean > 0 ? walked + std::llround(static_cast<double>(m.audio_end - reader.next_frame_offset()) / mean)
                 : frames_by_size(walked, first_offset, reader.next_frame_offset(), m.audio_end);
    // A VBR header that does not agree with the file tells of files joined
    // or cut; at one rate on its grid the size gives the count.
    const bool size_tells =
        mean > 0 && !vbr.present && size_gives_count(file, first, first_offset, mean, by_size);
    if (size_tells) {
      m.frame_count.store(by_size);
      m.count_estimated = true;
    } else {
      const auto deadline = std::chrono::steady_clock::now() + kOpenCountTime;
      walk_while([&] { return std::chrono::steady_clock::now() < deadline; });
      walked = static_cast<int64_t>(m.frame_offsets.size());
      if (!m.complete) {
        // Counted on in the background; meanwhile the size's estimate.
        m.frame_count.store(frames_by_size(walked, first_offset, reader.next_frame_offset(), m.audio_end));
        m.count_estimated = true;
        if (std::unique_ptr<platform::File> own = file.duplicate()) {
          m.counted = std::make_shared<CountedFrames>();
          m.counted->first_frame = walked;
          m.frame_counter = std::jthread(count_remaining_frames, &m, m.counted, std::move(own),
                                         reader.frame_search(), walked);
        }
      }
    }
  }
  if (m.complete) {
    m.frame_count.store(walked);
  } else if (m.audio_end == decoder::kUnknownEnd) {
    // A source without an end: the count grows as playback goes.
    m.frame_count.store(walked);
    m.count_estimated = true;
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
  const int64_t per_frame = decoder::samples_per_frame(header);
  const int64_t decoded = map.frame_count.load() * per_frame;
  // The trim counts from the first frame's first sample, given or not.
  decoder::SampleTrim heard = map.trim;
  heard.first = std::max(heard.first, std::min(decoded, map.unheard_frames * per_frame));
  return decoder::trimmed_length(heard, decoded);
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
  std::swap(a.counted, b.counted);
  std::swap(a.complete, b.complete);
  std::swap(a.trim, b.trim);
  std::swap(a.unheard_frames, b.unheard_frames);
  std::swap(a.loudness, b.loudness);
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
