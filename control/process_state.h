// What the control library holds for the whole process, shared by every
// control instance: the engine link, the about box, whether message boxes
// have been routed into Qt dialogs. Used on the host's thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "control/engine_link.h"

namespace pemraxctl {

struct ControlProcessState {
  Engine engine;
  QPointer<QWidget> about_box;  // at most one about box at a time
  bool messages_routed = false;
};

ControlProcessState& control_process_state();

}  // namespace pemraxctl
