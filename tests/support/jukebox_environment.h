// The environment zembaV1 runs in under test: a private runtime and
// settings folder, no session bus, silent sound as fast as it goes,
// messages on standard error.
#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace fixtures {

inline QProcessEnvironment isolatedJukeboxEnvironment(const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", home);
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
  environment.insert("XDG_CONFIG_HOME", home + "/config");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("ZARNEL_AUDIO", "null");
  environment.insert("ZARNEL_AUDIO_SPEED", "0");
  environment.insert("ZARNEL_MESSAGES", "stderr");
  return environment;
}

}  // namespace fixtures
