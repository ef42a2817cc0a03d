/*
 * Holds the single process-wide EngineState and reads or publishes the current frame header under
 * header_mutex, so a reader never gets a half-written header.
 */
#include "engine/engine_state.h"

namespace engine {

EngineState engine_state;

decoder::FrameHeader current_header() {
  std::lock_guard lock(engine_state.header_mutex);
  return engine_state.current_header;
}

bool current_header_known() {
  std::lock_guard lock(engine_state.header_mutex);
  return engine_state.header_known;
}

void publish_header(const decoder::FrameHeader& header) {
  std::lock_guard lock(engine_state.header_mutex);
  engine_state.current_header = header;
  engine_state.header_known = true;
}

}  // namespace engine
