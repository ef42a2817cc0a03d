// Any bytes as a karaoke syllable file: read it, show its first lines, then
// let the playing position pass every syllable's time so that each is
// highlighted and every line scrolls in, then redraw and tear down.
#include <cstdint>
#include <limits>

#include "engine/engine_state.h"
#include "engine/karaoke.h"
#include "engine/zarnel.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  static const ZarnelDC dc = zarnel_dc_create(96, 48);
  file.assign(data, size);
  if (init_kok(dc, 96, 48, file.path().c_str(), 0x000000, 0xFFFFFF, 0x00FFFF, 12) == 0) return 0;
  engine::engine_state.transport.set_position_offset(std::numeric_limits<int32_t>::max());
  // Each tick highlights at most one syllable; a record takes at least six bytes.
  for (size_t tick = 0; tick <= size / 6; ++tick) engine::karaoke_tick();
  reaffiche_kok();
  engine::karaoke_teardown();
  engine::engine_state.transport.reset_position();
  return 0;
}
