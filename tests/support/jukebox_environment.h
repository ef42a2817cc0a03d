// The environment zembaV1 runs in under test, as changes for
// fixtures::Launch: a private runtime and settings folder, no session bus,
// silent sound as fast as it goes, messages on standard error.
#pragma once

#include <string>
#include <vector>

namespace fixtures {

inline std::vector<std::string> isolatedJukeboxEnvironment(const std::string& home) {
  return {"XDG_RUNTIME_DIR=" + home,
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
          "XDG_CONFIG_HOME=" + home + "/config",
          "QT_QPA_PLATFORM=offscreen",
          "ZARNEL_AUDIO=null",
          "ZARNEL_AUDIO_SPEED=0",
          "ZARNEL_MESSAGES=stderr"};
}

}  // namespace fixtures
