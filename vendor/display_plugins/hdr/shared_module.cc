/*
 * Owns at most one dynamic library handle: loading a name first closes the library held before,
 * and destruction closes the last one. Pointers obtained through GetProc belong to the current
 * handle and must not be used after the next Load or Unload.
 */
#include "hdr/shared_module.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstring>
#include <string>

#include "tdmx/log_level.h"

namespace HdrLib {
namespace {

constexpr char kLogTag[] = "SharedModule";

bool HasSoSuffix(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot != nullptr && strcasecmp(dot + 1, "so") == 0;
}

}  // namespace

SharedModule::SharedModule(const char* name) { Load(name); }

SharedModule::~SharedModule() { Unload(); }

bool SharedModule::Load(const char* name) {
  if (name == nullptr) {
    return false;
  }
  Unload();
  // "foo" opens "libfoo.so", while "foo.so" is passed as given. The text after the last dot
  // decides, so "foo.so.1" becomes "libfoo.so.1.so".
  std::string file = HasSoSuffix(name) ? std::string(name) : "lib" + std::string(name) + ".so";
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    if (error != nullptr) {
      TDMX_LOGW_TAG(kLogTag, "%s: %s\n", name, error);
    }
  }
  return handle_ != nullptr;
}

void SharedModule::Unload() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* SharedModule::GetProc(const char* symbol) const {
  return handle_ == nullptr ? nullptr : dlsym(handle_, symbol);
}

}  // namespace HdrLib
