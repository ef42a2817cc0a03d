/*
 * Hands out the one process-wide control state, built on first use.
 */
#include "control/process_state.h"

namespace pemraxctl {

ControlProcessState& control_process_state() {
  static ControlProcessState state;
  return state;
}

}  // namespace pemraxctl
