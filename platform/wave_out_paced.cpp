// The null and capture backends: a thread that takes the queued PCM at a
// multiple of real time and drops it or appends it to a file.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_name.h"
#include "platform/wave_out_sink.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// At real-time pace the device takes a 40 ms step of audio at a time: the
// pace of a sound server's period, and few enough wake-ups that the
// stand-in costs next to nothing itself.
constexpr int kStepsPerSecond = 25;
// As fast as possible it takes a whole engine buffer per step.
constexpr size_t kFastStepBytes = 16384;

class PacedSink final : public WaveSink {
 public:
  PacedSink(std::string capture_path, double speed) : capture_path_(std::move(capture_path)), speed_(speed) {}
  ~PacedSink() override { stop(); }

  bool start(WaveOut& device) override {
    if (!capture_path_.empty()) {
      capture_ = std::fopen(capture_path_.c_str(), "ab");
      if (capture_ == nullptr) return false;
      // Each step reaches the file as it plays, so that a reader sees
      // what has been heard so far and when.
      std::setvbuf(capture_, nullptr, _IONBF, 0);
    }
    const WaveFormat& format = device.format();
    step_bytes_ = kFastStepBytes;
    if (speed_ > 0.0) {
      step_bytes_ = std::max<size_t>(format.samples_per_sec / kStepsPerSecond, 1) * format.block_align;
    }
    bytes_per_second_ = static_cast<double>(format.avg_bytes_per_sec) * speed_;
    worker_ = std::thread([this, &device] { run(device); });
    return true;
  }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    woken_.notify_all();
    if (worker_.joinable()) worker_.join();
    if (capture_) {
      std::fclose(capture_);
      capture_ = nullptr;
    }
  }

 private:
  void run(WaveOut& device) {
    name_this_thread(capture_ ? "zarnel-capture" : "zarnel-null");
    std::vector<uint8_t> step(step_bytes_);
    Clock::time_point next = Clock::now();
    while (device.wait_playable()) {
      size_t got = device.pull(step.data(), step.size());
      if (got == 0) continue;
      if (capture_) std::fwrite(step.data(), 1, got, capture_);
      if (bytes_per_second_ <= 0.0) continue;
      // After an idle or paused spell the clock starts again from now.
      next = std::max(next, Clock::now() - std::chrono::milliseconds(100));
      next += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(got) / bytes_per_second_));
      std::unique_lock lock(mutex_);
      if (woken_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
  }

  std::string capture_path_;
  double speed_;
  size_t step_bytes_ = kFastStepBytes;
  double bytes_per_second_ = 0.0;
  std::FILE* capture_ = nullptr;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<WaveSink> make_paced_sink(const std::string& capture_path, double speed) {
  return std::make_unique<PacedSink>(capture_path, speed);
}

}  // namespace platform
