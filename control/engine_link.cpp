#include "control/engine_link.h"

#include <dlfcn.h>

#include <string>

#include "control/call_failure.h"

namespace pemraxctl {

namespace {
// The engine's run-time name (its soname), which an installed system has
// without the development link; the control's run-path finds it beside
// the control.
constexpr const char* kEngineLibrary = "libzarnel.so.1";

// The folder of the control's own file, with a trailing slash, or "".
std::string control_folder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&control_folder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void* EngineLink::load_library() {
  if (!library_) {
    library_ = dlopen(kEngineLibrary, RTLD_NOW | RTLD_LOCAL);
    // The run-path applies only when the loader sees the control as the
    // caller, which an interposed dlopen (a sanitizer's) hides: then look
    // beside the control's own file.
    if (!library_) {
      std::string beside = control_folder() + kEngineLibrary;
      if (beside != kEngineLibrary) library_ = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!library_) {
      const char* reason = dlerror();
      load_error_ = reason ? reason : "";
    }
  }
  return library_;
}

void* EngineLink::symbol(const char* name) {
  void* library = load_library();
  if (!library) {
    fail(pemrax::kErrorEngineMissing,
         std::string("The engine library ") + kEngineLibrary + " cannot be loaded: " + load_error_);
  }
  void* address = dlsym(library, name);
  if (!address) {
    fail(pemrax::kErrorEngineMissing,
         std::string("The engine library ") + kEngineLibrary + " has no export named " + name);
  }
  return address;
}

}  // namespace pemraxctl
