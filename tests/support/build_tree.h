// Where the tests find the build's programs and libraries and the tree's
// own files: the one place that knows the build's layout.
#pragma once

#include <string>

namespace fixtures {

// A program of the build (zarnel-play, zembaV1, zemba-prepare...).
std::string program_path(const std::string& name);

// A shared library of the build (libzarnel.so, libpemraxctl.so...).
std::string library_path(const std::string& name);

// A file of the source tree, by its path from the top.
std::string source_path(const std::string& relative);

// Directory of the tree's copy of the compliance vectors, or "" when it is missing.
std::string vectors_dir();

}  // namespace fixtures
