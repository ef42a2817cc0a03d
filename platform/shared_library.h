// A shared library opened at run time by its SONAME, so that a program
// maps a large library and everything it depends on only when it first
// needs it. The library stays open while the object lives; it is never
// unmapped, because threads it started (an audio callback) and caches it
// keeps (fonts) may outlive the object at process exit.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
 public:
  // Opens `soname` the way the dynamic loader finds a dependency.
  explicit SharedLibrary(const std::string& soname);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Why the library, or the last function asked for, could not be had.
  const std::string& error() const { return error_; }

  // Points `function` at the library's export `name`; false (and error()
  // names it) when the library is not loaded or has no such export.
  template <typename Function>
  bool resolve(Function& function, const char* name) {
    function = reinterpret_cast<Function>(address_of(name));
    return function != nullptr;
  }

 private:
  void* address_of(const char* name);

  const std::string soname_;
  void* handle_ = nullptr;
  std::string error_;
};

// A library with its table of functions, for a process-wide static: the
// loader is told to open the library and fill every entry, and answers
// whether all were found.
template <typename Functions>
class LoadedLibrary {
 public:
  using Loader = bool (*)(SharedLibrary& library, Functions& functions);
  LoadedLibrary(const std::string& soname, Loader load)
      : library_(soname), available_(load(library_, functions_)) {}

  // The table, or null when the library or one of its functions is missing.
  const Functions* functions() const { return available_ ? &functions_ : nullptr; }
  const std::string& error() const { return library_.error(); }

 private:
  SharedLibrary library_;
  Functions functions_{};
  const bool available_;
};

}  // namespace platform
