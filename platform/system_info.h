// Where the desktop's system-information program is installed. Two
// look-ups, tried in turn by the about box: the program found through the
// user's search path, then the one in the system's shared program folder.
// Each answers the program's full path, or nothing when none is installed.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> system_info_program_on_path();
std::optional<std::string> system_info_program_in_shared_folder();

}  // namespace platform
