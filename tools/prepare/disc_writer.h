// Writes a planned disc into a folder. Every file is written under a
// temporary name that no reader takes for a track and renamed once
// complete, and the catalogue comes last: a run that is cut short leaves
// no half file under a track's name and no folder that passes for a disc.
#pragma once

#include <QString>

#include "tools/prepare/disc_plan.h"

namespace prepare {

// `destination` exists and is empty, or does not exist yet. False, with
// what went wrong in `error`, when a file could not be read or written.
bool writeDisc(const Plan& plan, const QString& destination, QString& error);

// The catalogue's album names in album order.
QStringList albumNames(const Plan& plan);

}  // namespace prepare
