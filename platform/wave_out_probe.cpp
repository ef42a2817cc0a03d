// The questions a host asks about the sound device without playing: is
// one to be had now, and what is the music called. Neither holds the
// host's thread for a sound server that is slow to answer, or never does.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/wave_out.h"

namespace platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A sound server that has not let a stream play within this time counts
// as away for this probe.
constexpr auto kProbeBound = 1s;
// An answer older than this is not given again; probing goes on while a
// question is younger than this, one probe after another at this pace.
constexpr auto kAnswerLifetime = 5s;
constexpr auto kProbeInterval = 250ms;

// One probe at a time, on its own thread; the answers are kept. A probe
// under way at the process's exit is left to the end (it holds nothing
// but a device of its own).
class Prober {
 public:
  bool available(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    const Clock::time_point now = Clock::now();
    last_question_ = now;
    const bool fresh_yes = answered_ever_ && answer_ && now - answered_at_ < kAnswerLifetime;
    if (!running_) {
      if (worker_.joinable()) worker_.join();
      running_ = true;
      worker_ = std::thread([this] { run(); });
    }
    // A fresh yes is given at once, and the probe started now keeps it
    // fresh; a no is asked again, as a server may have come meanwhile.
    if (fresh_yes) return true;
    const uint64_t seen = done_;
    return answered_.wait_for(lock, patience, [this, seen] { return done_ > seen; }) && answer_;
  }

  // What a playback's device found: it played, or it could not.
  void note(bool plays) {
    std::lock_guard lock(mutex_);
    keep(plays);
  }

 private:
  // Probes until the device plays, or until nobody has asked for a while:
  // a host that waits for its sound server then hears of it at its next
  // question, not one probe later.
  void run() {
    for (;;) {
      int32_t result = kMmNoError;
      std::unique_ptr<WaveOut> device = WaveOut::open(pcm16_format(44100, 2), nullptr, result);
      const bool plays = device && device->wait_ready(kProbeBound);
      device.reset();
      {
        std::lock_guard lock(mutex_);
        keep(plays);
        ++done_;
        answered_.notify_all();
        if (plays || Clock::now() - last_question_ > kAnswerLifetime) {
          running_ = false;
          return;
        }
      }
      std::this_thread::sleep_for(kProbeInterval);
    }
  }

  void keep(bool plays) {
    answer_ = plays;
    answered_ever_ = true;
    answered_at_ = Clock::now();
  }

  std::mutex mutex_;
  std::condition_variable answered_;
  std::thread worker_;
  bool running_ = false;
  uint64_t done_ = 0;  // probes that have answered
  Clock::time_point last_question_;
  bool answer_ = false;
  bool answered_ever_ = false;
  Clock::time_point answered_at_;
};

struct MediaNameRecord {
  std::mutex mutex;
  MediaName name;
  std::atomic<uint64_t> generation{0};
};

// The sound server takes UTF-8 only: a byte that is not part of a
// well-formed sequence (a file name in another encoding) becomes '?'.
std::string valid_utf8(const std::string& text) {
  std::string valid;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80           ? 1
                          : (lead >> 5) == 0x6  ? 2
                          : (lead >> 4) == 0xE  ? 3
                          : (lead >> 3) == 0x1E ? 4
                                                : 0;
    bool whole = length > 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k)
      whole = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
    if (whole) {
      valid.append(text, i, length);
      i += length;
    } else {
      valid += '?';
      ++i;
    }
  }
  return valid;
}

MediaNameRecord& media_name_record() {
  static MediaNameRecord record;
  return record;
}

// Never destroyed: the engine's threads and a probe under way may still
// report at the process's exit.
Prober& prober() {
  static Prober* const prober = new Prober;
  return *prober;
}

}  // namespace

bool wave_out_available(std::chrono::milliseconds patience) { return prober().available(patience); }

void wave_out_note_answer(bool plays) { prober().note(plays); }

void wave_out_set_media_name(const std::string& title, const std::string& artist) {
  const std::string valid_title = valid_utf8(title), valid_artist = valid_utf8(artist);
  MediaNameRecord& record = media_name_record();
  std::lock_guard lock(record.mutex);
  if (record.name.title == valid_title && record.name.artist == valid_artist) return;
  record.name.title = valid_title;
  record.name.artist = valid_artist;
  record.name.generation = record.generation.load() + 1;
  record.generation.store(record.name.generation);
}

MediaName wave_out_media_name() {
  MediaNameRecord& record = media_name_record();
  std::lock_guard lock(record.mutex);
  return record.name;
}

uint64_t wave_out_media_name_generation() { return media_name_record().generation.load(); }

}  // namespace platform
