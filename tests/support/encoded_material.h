// Material encoded at test time with Debian's sox, lame and twolame:
// music-like sound kept in a folder of its own that goes with the object,
// and any sound sox can make, encoded where a test wants it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

class EncodedMaterial {
 public:
  EncodedMaterial();
  ~EncodedMaterial();
  EncodedMaterial(const EncodedMaterial&) = delete;
  EncodedMaterial& operator=(const EncodedMaterial&) = delete;

  // False when sox, lame, twolame or mpg123 is missing.
  bool available() const { return available_; }

  // A WAV file of plucked notes (sharp attacks, so short blocks), noise
  // bursts and a sweep against a steady tone, about four seconds, made once
  // per rate and channel count; "" when sox fails.
  std::string music(int rate, int channels);

  // music(rate, channels) encoded by `encoder` (program and options, before
  // input and output) into the folder as `name`; "" when encoding fails.
  std::string encode(const std::string& name, int rate, int channels, std::vector<std::string> encoder);

  // The same with music(rate, channels) played `times` times over.
  std::string encode_repeated(const std::string& name, int rate, int channels, int times,
                              std::vector<std::string> encoder);

  // A path in the folder.
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  std::filesystem::path folder_;
  bool available_ = false;
};

// lame and twolame command lines with their options ("-t": no VBR header
// frame, so that the first frame holds audio).
std::vector<std::string> lame(std::vector<std::string> options);
std::vector<std::string> twolame(std::vector<std::string> options);

// A 16-bit WAV file at `wav` made by sox from nothing through `effects`
// (as {"synth", "1", "sine", "440"}); `repeatable` makes its noise and
// dither the same on every run. False when sox fails.
bool synthesize(const std::string& wav, int rate, int channels, const std::vector<std::string>& effects,
                bool repeatable = false);

// `wav` encoded by `encoder` (program and options, before input and
// output) into `stream`; false when encoding fails.
bool encode_wave(const std::vector<std::string>& encoder, const std::string& wav, const std::string& stream);

// synthesize() and encode_wave() into `stream`, the WAV file beside it
// removed again.
bool encode_synthesized(const std::string& stream, int rate, int channels,
                        const std::vector<std::string>& effects, const std::vector<std::string>& encoder);

}  // namespace fixtures
