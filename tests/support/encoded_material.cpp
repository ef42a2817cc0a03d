/*
 * Produces test audio by running sox and the encoders as child processes through run_program.
 * EncodedMaterial owns a temporary folder named after the process and a counter, builds a
 * repeatable music WAV once per rate and channel count, and hands it, alone or repeated, to an
 * encoder command. The free functions assemble sox and encoder command lines, and
 * encode_synthesized chains them and deletes its intermediate WAV.
 */
#include "support/encoded_material.h"

#include <unistd.h>

#include "support/program.h"

namespace fixtures {

namespace fs = std::filesystem;

EncodedMaterial::EncodedMaterial() {
  available_ = programs_available({"sox", "lame", "twolame", "mpg123"});
  // With a tool missing no folder is made, folder_ stays empty and the destructor removes nothing.
  if (!available_) return;
  // The counter keeps the folders of several objects in one process apart: the second one gets the
  // suffix "-2".
  static int count = 0;
  folder_ = fs::temp_directory_path() /
            ("zarnel-material-" + std::to_string(getpid()) + "-" + std::to_string(++count));
  fs::create_directories(folder_);
}

EncodedMaterial::~EncodedMaterial() {
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string EncodedMaterial::music(int rate, int channels) {
  const std::string key = std::to_string(rate) + "-" + std::to_string(channels);
  const fs::path out = folder_ / ("music-" + key + ".wav");
  // The file's presence is the cache: for key "44100-2" the first call builds music-44100-2.wav
  // and later calls return it at once.
  if (fs::exists(out)) return out.string();
  const std::vector<std::vector<std::string>> parts = {
      {"synth", "1.2", "pluck", "220", "pluck", "330"},
      {"synth", "0.25", "whitenoise", "vol", "0.6"},
      {"synth", "1.2", "sine", "300-6000", "square", "440", "vol", "0.5"},
      {"synth", "0.15", "pinknoise", "vol", "0.9"},
      {"synth", "1.0", "pluck", "110", "sine", "1000", "tremolo", "8"},
  };
  std::vector<std::string> concat = {"sox"};
  // Each part is made in stereo into its own file, then a single sox call joins them in this
  // order.
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string part = (folder_ / ("part-" + key + "-" + std::to_string(i) + ".wav")).string();
    // The same noise on every run, so that the tests see the same material.
    if (!synthesize(part, rate, 2, parts[i], true)) return "";
    concat.push_back(part);
  }
  // "-c" stands before the output name because sox applies format options to the file that follows
  // them, so the joined music gets the requested channel count.
  concat.insert(concat.end(), {"-c", std::to_string(channels), out.string()});
  return run_program(concat) ? out.string() : "";
}

std::string EncodedMaterial::encode(const std::string& name, int rate, int channels,
                                    std::vector<std::string> encoder) {
  return encode_repeated(name, rate, channels, 1, std::move(encoder));
}

std::string EncodedMaterial::encode_repeated(const std::string& name, int rate, int channels, int times,
                                             std::vector<std::string> encoder) {
  std::string input = music(rate, channels);
  if (input.empty()) return "";
  // For times 3 the music is listed three times and sox concatenates the copies into name.wav;
  // times of 1 or less encode the music file itself.
  if (times > 1) {
    const std::string repeated = path(name + ".wav");
    std::vector<std::string> concat = {"sox"};
    for (int i = 0; i < times; ++i) concat.push_back(input);
    concat.push_back(repeated);
    if (!run_program(concat)) return "";
    input = repeated;
  }
  // The stream is written under `name` itself, with no extension added.
  const std::string stream = path(name);
  return encode_wave(encoder, input, stream) ? stream : "";
}

std::vector<std::string> lame(std::vector<std::string> options) {
  // The fixed options come first, so lame({"-b", "128"}) gives lame --quiet -t -b 128.
  options.insert(options.begin(), {"lame", "--quiet", "-t"});
  return options;
}

std::vector<std::string> twolame(std::vector<std::string> options) {
  options.insert(options.begin(), {"twolame", "--quiet"});
  return options;
}

bool synthesize(const std::string& wav, int rate, int channels, const std::vector<std::string>& effects,
                bool repeatable) {
  std::vector<std::string> argv = {"sox"};
  // -R goes before the null input "-n" as a global sox option.
  if (repeatable) argv.push_back("-R");
  // The format options precede `wav` so that they set the output's rate, channels and 16-bit
  // depth, and the effects after it generate the sound from the null input.
  argv.insert(argv.end(),
              {"-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", wav});
  argv.insert(argv.end(), effects.begin(), effects.end());
  return run_program(argv);
}

bool encode_wave(const std::vector<std::string>& encoder, const std::string& wav, const std::string& stream) {
  std::vector<std::string> argv = encoder;
  // Input and output are appended last, so the encoder must take them as its final two positional
  // arguments.
  argv.insert(argv.end(), {wav, stream});
  return run_program(argv);
}

bool encode_synthesized(const std::string& stream, int rate, int channels,
                        const std::vector<std::string>& effects, const std::vector<std::string>& encoder) {
  const std::string wav = stream + ".wav";
  const bool made = synthesize(wav, rate, channels, effects) && encode_wave(encoder, wav, stream);
  std::error_code ignored;
  // The WAV is removed whether or not encoding succeeded, and a failure to remove it is ignored.
  fs::remove(wav, ignored);
  return made;
}

}  // namespace fixtures
