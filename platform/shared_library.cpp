/*
 * Wraps dlopen and dlsym, recording in error_ why the library or a function could not be had.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const std::string& soname) : soname_(soname) {
  // RTLD_NODELETE keeps the mapping after dlclose in the destructor; RTLD_NOW resolves every
  // symbol here.
  handle_ = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error_ = reason ? reason : soname + ": cannot be loaded";
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::address_of(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* address = dlsym(handle_, name);
  if (address == nullptr) error_ = soname_ + " has no function " + name;
  return address;
}

}  // namespace platform
