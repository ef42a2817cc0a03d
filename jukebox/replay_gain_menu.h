// The tray menu's loudness levelling entries and the settings file's key
// that keeps the choice across runs.
#pragma once

#include <QString>

#include <functional>

class QMenu;

namespace jukebox {

// The mode kept in `settingsFile` (section "Player", key "ReplayGain":
// off, track, album or auto); automatic when none or another value is kept.
int savedReplayGain(const QString& settingsFile);
void saveReplayGain(const QString& settingsFile, int mode);

// Adds the "ReplayGain" submenu to `menu`: one checked entry per mode,
// `current` read each time the menu opens, `choose` called with the mode
// picked.
void addReplayGainMenu(QMenu* menu, const std::function<int()>& current,
                       const std::function<void(int)>& choose);

}  // namespace jukebox
