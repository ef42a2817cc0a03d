// ReplayGain tags written into test streams through TagLib, as taggers
// write them: ID3v2 TXXX frames and APE items.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using TagItems = std::vector<std::pair<std::string, std::string>>;

// Adds the items to the file's ID3v2 tag (TXXX frames, the key as the
// description) and to its APE tag; false when TagLib cannot save them.
bool write_replay_gain(const std::string& path, const TagItems& id3v2, const TagItems& ape = {});

// A copy of `source` named `name` beside it, with the items added; "" on
// failure.
std::string tagged_copy(const std::string& source, const std::string& name, const TagItems& id3v2,
                        const TagItems& ape = {});

}  // namespace fixtures
