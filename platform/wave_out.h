// The wave-output device. Result codes follow the multimedia convention
// the engine was designed against: 0 success, 12 handle busy, 33 buffers
// still playing, 34 header not prepared.
//
// A device plays the buffers queued with write() in order, counts the
// sample frames it has played, and reports each buffer through the
// completion callback, in submission order, once it has been heard (a
// backend that buffers on its own holds the notice until then). pause() stops the clock,
// restart() starts it again, reset() returns every queued buffer (with a
// completion notice each) and zeroes the played-sample count. Which
// backend plays is chosen by ZARNEL_AUDIO (pulse, sdl, null,
// capture:PATH; unset: pulse, else sdl, else, where neither is installed,
// null) and the pace of null and capture by ZARNEL_AUDIO_SPEED. A device
// whose backend goes away while open (a sound server killed) plays no
// more and says so through lost().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;

constexpr int32_t kMmNoError = 0;
constexpr int32_t kMmError = 1;
constexpr int32_t kMmBadDeviceId = 2;
constexpr int32_t kMmInvalidHandle = 5;
constexpr int32_t kMmHandleBusy = 12;
constexpr int32_t kWaveBadFormat = 32;
constexpr int32_t kWaveStillPlaying = 33;
constexpr int32_t kWaveUnprepared = 34;

// Per-channel volume on the mapper identifier: left level in the low 16
// bits, right level in the high 16 bits. A level scales its channel by
// level / 0xFFFF; from 0xFF00 (the engine's loudest setting) up the channel
// plays unchanged. It applies to every device opened through the mapper,
// whether or not one is open now.
int32_t wave_out_set_volume(uint32_t device_id, uint32_t volume_word);
uint32_t wave_out_mapper_volume();

constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
  uint16_t format_tag = kWaveFormatPcm;
  uint16_t channels = 2;
  uint32_t samples_per_sec = 44100;
  uint32_t avg_bytes_per_sec = 44100 * 4;
  uint16_t block_align = 4;
  uint16_t bits_per_sample = 16;
};

// 16-bit PCM at the given rate and channel count.
WaveFormat pcm16_format(uint32_t rate, uint16_t channels);

// Header flags.
constexpr uint32_t kHeaderDone = 0x01;
constexpr uint32_t kHeaderPrepared = 0x02;
constexpr uint32_t kHeaderInQueue = 0x10;

// One buffer handed to the device; the caller owns the memory and must not
// touch a header while it is queued.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t flags = 0;
  uint64_t user = 0;
  uint64_t reserved = 0;
};
static_assert(sizeof(WaveHeader) == 32);

// Whether the device ZARNEL_AUDIO chooses opens and plays now, asked
// without holding the caller up: a probe runs on a thread of its own (a
// sound server gets about a second to answer it), and the caller waits at
// most `patience` for it, else hears "no". A yes of the past few seconds
// (a probe's, or what the last playing device found) is given at once,
// while a probe refreshes it.
bool wave_out_available(std::chrono::milliseconds patience);
// For the backends: a device opened for playing has found that it plays
// (its server answered) or that it cannot; the next question is answered
// with that while it is fresh.
void wave_out_note_answer(bool plays);

// The name of what plays, for the desktop's mixer: the host's title and
// artist (UTF-8, either may be empty), taken by the device that opens
// next and by the one open now. `generation` counts the changes.
struct MediaName {
  std::string title;
  std::string artist;
  uint64_t generation = 0;
};
void wave_out_set_media_name(const std::string& title, const std::string& artist);
MediaName wave_out_media_name();
uint64_t wave_out_media_name_generation();

enum class WaveMessage { Open, Close, Done };

// Called on the device's own thread for Done (and on the caller's thread
// for Open, Close, and the Done notices of a reset). It must not call the
// device back.
using WaveCallback = void (*)(WaveMessage message, WaveHeader* header);

class WaveSink;

class WaveOut {
 public:
  // Opens the device ZARNEL_AUDIO names, through the mapper, for 16-bit
  // PCM in the given format; nullptr and a result code when it cannot.
  static std::unique_ptr<WaveOut> open(const WaveFormat& format, WaveCallback callback, int32_t& result);
  ~WaveOut();
  WaveOut(const WaveOut&) = delete;
  WaveOut& operator=(const WaveOut&) = delete;

  int32_t prepare(WaveHeader& header);
  int32_t unprepare(WaveHeader& header);
  int32_t write(WaveHeader& header);
  int32_t pause();
  int32_t restart();
  int32_t reset();
  // Sample frames heard since the device opened or was last reset: those
  // it has played, less what the backend still holds on their way out.
  int64_t position_samples() const;
  // kWaveStillPlaying while buffers are queued; afterwards the device is
  // silent and only the destructor may follow.
  int32_t close();
  const WaveFormat& format() const { return format_; }
  // True once the backend can play no more: the buffers still queued are
  // never heard, and only reset and close are of use.
  bool lost() const;
  // Waits at most `bound` until the backend plays (a sound server's
  // connection is made after open() has returned): true once it does.
  bool wait_ready(std::chrono::milliseconds bound);

  // For the backends: copies up to `bytes` of queued PCM into `out`, with
  // the mapper volume applied, and returns the count; nothing while paused.
  // Buffers heard by now are reported before it returns.
  size_t pull(uint8_t* out, size_t bytes);
  // For the backends: waits until PCM can be pulled or the device closes;
  // false when it closes.
  bool wait_playable();
  // The same, for at most `patience`: true when PCM can be pulled.
  bool wait_playable(std::chrono::milliseconds patience);

 private:
  WaveOut(const WaveFormat& format, WaveCallback callback);
  void notify_done(std::deque<WaveHeader*>& done, std::unique_lock<std::mutex>& queue_lock);
  void take_back(int64_t frames);

  WaveFormat format_;
  WaveCallback callback_;
  std::unique_ptr<WaveSink> sink_;

  mutable std::mutex queue_mutex_;
  std::condition_variable playable_;
  std::deque<WaveHeader*> queue_;
  uint32_t front_offset_ = 0;  // bytes of queue_.front() already played
  // Buffers the backend has taken whole but not yet played out, each
  // with the played-frame count at its end.
  struct Sounding {
    WaveHeader* header;
    int64_t end_frame;
  };
  std::deque<Sounding> sounding_;
  int64_t played_frames_ = 0;
  bool paused_ = false;
  bool closed_ = false;
  // Held while completion notices go out so that they keep submission
  // order even when a reset and the device thread report at once.
  std::mutex notice_mutex_;
};

}  // namespace platform
