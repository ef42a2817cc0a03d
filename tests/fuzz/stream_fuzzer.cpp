// Any bytes as an MPEG audio file: the load (header search, stream
// properties, frame count) and a whole decode through the frame loop that
// playback and offline decoding share, Layer III and Layer II alike.
#include <cstdint>
#include <cstdlib>

#include "engine/zarnel.h"
#include "fuzz/memory_file.h"

namespace {

int32_t quiet_message(const char*, const char*, int32_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zarnel_set_message_hook(quiet_message);
  initmp3(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input;
  input.assign(data, size);

  if (int32_t handle = openmp3(input.path().c_str()); handle != 0) {
    char text[512];
    infomp3(text);
    positionmp3(handle, text);
    closemp3(handle);
  }
  int32_t result = zarnel_decode_file(input.path().c_str(), "/dev/null");
  if (result != 0 && result != 2) std::abort();  // the input was readable and the output writable
  return 0;
}
