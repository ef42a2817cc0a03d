// Looks a prepared disc over as the jukebox will read it: the catalogue,
// each album's tracks numbered without gaps, every track playable.
#pragma once

#include <QString>

namespace prepare {

// Prints a table of what the disc holds, with a line for each fault;
// returns the number of faults.
int checkDisc(const QString& folder);

}  // namespace prepare
