// Any bytes as the engine's text buffers, read the way the control reads
// the status word, the position string and the information string, and as
// a host string given where a number is expected. A read may fail the
// call; it must not do anything else.
#include <cstdint>
#include <string_view>

#include "control/call_failure.h"
#include "control/engine_text.h"
#include "control/host_values.h"

namespace {

template <typename Read>
void guarded(Read read) {
  try {
    read();
  } catch (const pemraxctl::CallFailure&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemraxctl;
  const std::string_view buffer(reinterpret_cast<const char*>(data), size);

  guarded([&] { status_word(buffer); });
  guarded([&] { status_code(buffer); });
  guarded([&] { position_minutes(buffer); });
  guarded([&] { position_seconds(buffer); });
  guarded([&] { position_samples(buffer); });
  guarded([&] { information_is_stereo(buffer); });
  for (int field = 2; field <= 5; ++field) guarded([&] { information_number(buffer, field); });
  guarded([&] { information_length(buffer); });
  guarded([&] { read_number(buffer); });
  guarded([&] { variant_to_int16(pemrax::Variant::string(std::string(buffer))); });
  return 0;
}
