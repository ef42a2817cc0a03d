// Shows the control's and the engine's message boxes as Qt dialogs in the
// host's application, once per process. Standard error still wins when
// ZARNEL_MESSAGES asks for it, and a Qt without a screen (offscreen) keeps
// the platform's own choice.
#pragma once

#include "control/engine_link.h"

namespace pemraxctl {

void route_messages_to_qt(Engine& engine);

}  // namespace pemraxctl
