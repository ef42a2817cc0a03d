#include "decoder/layer3_state.h"

namespace decoder {

Layer3State layer3;

}  // namespace decoder
