// Small MPEG audio fixtures built in memory, and temporary files for them.
#pragma once

#include "decoder/frame_header.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct FrameSpec {
  int id = 1;                          // 1 MPEG-1, 0 lower sampling frequencies
  int layer = decoder::kLayerIIICode;  // the raw code
  int protection_bit = 1;              // 1: no CRC word
  int bitrate_index = 9;               // 128 kbit/s for MPEG-1 Layer III
  int sampling_frequency = 0;          // 44.1 kHz for id 1
  int padding_bit = 0;
  int mode = 1;  // joint stereo
  int mode_extension = 0;
};

// The four header bytes of a frame.
std::vector<uint8_t> header_bytes(const FrameSpec& shape);

// Length of the frame in the file, padding included.
int frame_length(const FrameSpec& shape);

// A frame with the given header and an all-zero body: for Layer III that
// is side information of zeros (main_data_begin 0) and silence.
std::vector<uint8_t> silent_frame(const FrameSpec& shape);
std::vector<uint8_t> silent_stream(const FrameSpec& shape, int frames);

// An ID3v2 tag of the given body size whose body holds a false frame sync.
std::vector<uint8_t> id3v2_tag_with_false_sync(int body_size);

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes);

// A file in the temporary directory, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& suffix = ".mp3");
  explicit TempFile(const std::string& text, const std::string& suffix = ".txt");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  void write(const void* data, size_t size, const std::string& suffix);
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> file_bytes(const std::string& path);

}  // namespace fixtures
