#include "control/engine_link.h"

#include <dlfcn.h>

#include <string>

#include "control/call_failure.h"

namespace pemraxctl {

namespace {
// The engine's file name; the control's run-path finds it beside the control.
constexpr const char* kEngineLibrary = "libzarnel.so";
}  // namespace

void* EngineLink::load_library() {
  if (!library_) library_ = dlopen(kEngineLibrary, RTLD_NOW | RTLD_LOCAL);
  return library_;
}

bool EngineLink::has_symbol(const char* name) {
  void* library = load_library();
  return library && dlsym(library, name);
}

void* EngineLink::symbol(const char* name) {
  void* library = load_library();
  if (!library) {
    fail(pemrax::kErrorEngineMissing, std::string("The engine library ") + kEngineLibrary + " cannot be loaded");
  }
  void* address = dlsym(library, name);
  if (!address) {
    fail(pemrax::kErrorEngineMissing,
         std::string("The engine library ") + kEngineLibrary + " has no export named " + name);
  }
  return address;
}

}  // namespace pemraxctl
