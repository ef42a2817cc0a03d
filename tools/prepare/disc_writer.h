// Writes a planned disc into a folder. Every file is written under a
// temporary name that no reader takes for a track and renamed once
// complete, and the catalogue comes last: a run that is cut short leaves
// no half file under a track's name and no folder that passes for a disc.
#pragma once

#include <QString>

#include "disc/disc_plan.h"
#include "tools/prepare/replay_gain.h"

namespace prepare {

struct WriteOutcome {
  bool complete = false;
  int filesWritten = 0;  // whole files left in the folder, the catalogue last
  QString error;         // what went wrong, when not complete
};

// `destination` exists and is empty, or does not exist yet. The folder is
// locked while it is written, so that two runs given the same one do not
// mix their discs: the second finds it taken, or no longer empty, and
// writes nothing. With `replayGain` on, the tracks are measured as they
// are copied and the copies carry ReplayGain tags (the sources never).
WriteOutcome writeDisc(const disc::Plan& plan, const QString& destination, ReplayGainMode replayGain);

// The catalogue's album names in album order.
QStringList albumNames(const disc::Plan& plan);

}  // namespace prepare
