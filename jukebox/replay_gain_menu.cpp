/*
 * Maps the ReplayGain modes to the words kept in the settings file and to the captions of a
 * checkable submenu. Both savedReplayGain and saveReplayGain look modes up in kModes, so a mode
 * not listed there is never written, and an unknown or empty saved word reads as automatic. Each
 * time the parent menu is about to show, the checks are reset from current(), and a triggered
 * entry passes its mode to choose.
 */
#include "jukebox/replay_gain_menu.h"

#include <QActionGroup>
#include <QMenu>

#include <array>

#include "jukebox/jukebox.h"
#include "jukebox/settings_file.h"

namespace jukebox {

namespace {

struct ModeName {
  int mode;
  const char* kept;     // in the settings file
  const char* caption;  // in the menu
};
constexpr std::array<ModeName, 4> kModes = {{
    {kReplayGainAutomatic, "auto", "Automatic"},
    {kReplayGainAlbum, "album", "Album gain"},
    {kReplayGainTrack, "track", "Track gain"},
    {kReplayGainOff, "off", "Off"},
}};
const QString kPlayerSection = QStringLiteral("Player");
const QString kReplayGainKey = QStringLiteral("ReplayGain");

}  // namespace

int savedReplayGain(const QString& settingsFile) {
  const QString kept =
      SettingsFiles::read(settingsFile, kPlayerSection, kReplayGainKey, QString(), 16).trimmed();
  for (const ModeName& name : kModes) {
    // Case is ignored, so "Album" and "ALBUM" both give the album mode.
    if (kept.compare(QLatin1String(name.kept), Qt::CaseInsensitive) == 0) return name.mode;
  }
  return kReplayGainAutomatic;
}

void saveReplayGain(const QString& settingsFile, int mode) {
  for (const ModeName& name : kModes) {
    if (name.mode == mode)
      SettingsFiles::write(settingsFile, kPlayerSection, kReplayGainKey, QLatin1String(name.kept));
  }
}

void addReplayGainMenu(QMenu* menu, const std::function<int()>& current,
                       const std::function<void(int)>& choose) {
  QMenu* levels = menu->addMenu(QStringLiteral("ReplayGain"));
  auto* group = new QActionGroup(levels);
  for (const ModeName& name : kModes) {
    QAction* entry = group->addAction(QString::fromLatin1(name.caption));
    entry->setCheckable(true);
    levels->addAction(entry);
    QObject::connect(entry, &QAction::triggered, levels, [choose, mode = name.mode] { choose(mode); });
  }
  QObject::connect(menu, &QMenu::aboutToShow, levels, [group, current] {
    const int mode = current();
    for (size_t i = 0; i < kModes.size(); ++i)
      group->actions().at(static_cast<qsizetype>(i))->setChecked(kModes[i].mode == mode);
  });
}

}  // namespace jukebox
