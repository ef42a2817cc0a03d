/*
 * Searches a colon-separated folder list for the first executable among three known programs,
 * taking the list from PATH or one fixed folder.
 */
#include "platform/system_info.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

// The desktops' own system-information programs, best first.
constexpr std::array<std::string_view, 3> kPrograms = {"hardinfo", "kinfocenter", "gnome-system-monitor"};
constexpr std::string_view kSharedFolder = "/usr/bin";

bool is_executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::optional<std::string> find_in(std::string_view folders) {
  // Programs are the outer loop, so a better program anywhere in the list beats a lesser one in an
  // earlier folder.
  for (std::string_view program : kPrograms) {
    std::string_view rest = folders;
    while (true) {
      size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      // Empty entries are skipped: "/bin::/usr/bin" tries "/bin" then "/usr/bin".
      if (!folder.empty()) {
        std::string candidate = std::string(folder) + "/" + std::string(program);
        if (is_executable(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> system_info_program_on_path() {
  const char* path = std::getenv("PATH");
  // With no PATH set nothing is found; no default search list is used.
  return path ? find_in(path) : std::nullopt;
}

std::optional<std::string> system_info_program_in_shared_folder() { return find_in(kSharedFolder); }

}  // namespace platform
