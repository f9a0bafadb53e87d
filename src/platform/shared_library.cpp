/*
 * Opens the library once, in the constructor, and looks functions up in it; a failure is kept as
 * text rather than thrown.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace braxel {

SharedLibrary::SharedLibrary(const char* name)
    : name_(name), handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    // dlerror may return null, from which no std::string can be built.
    const char* why = ::dlerror();
    failure_ = why ? why : name;
  }
}

void* SharedLibrary::address(const char* symbol) {
  if (handle_ == nullptr) return nullptr;
  void* found = ::dlsym(handle_, symbol);
  if (found == nullptr && failure_.empty()) failure_ = std::string("no ") + symbol + " in " + name_;
  return found;
}

}  // namespace braxel
