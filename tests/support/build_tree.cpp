/*
 * Joins the build-time directory macros with a name to make absolute paths, and reports the
 * vectors folder only when its README.md is present.
 */
#include "support/build_tree.h"

#include <filesystem>

namespace fixtures {

std::string program_path(const std::string& name) { return std::string(ZARNEL_BIN_DIR) + "/" + name; }

std::string library_path(const std::string& name) { return std::string(ZARNEL_LIB_DIR) + "/" + name; }

std::string source_path(const std::string& relative) {
  return std::string(ZARNEL_SOURCE_DIR) + "/" + relative;
}

std::string vectors_dir() {
  const std::filesystem::path dir = source_path("tests/vectors");
  // A folder without README.md counts as missing and gives "".
  return std::filesystem::exists(dir / "README.md") ? dir.string() : std::string();
}

}  // namespace fixtures
