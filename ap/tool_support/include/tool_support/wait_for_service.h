#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>

#include <chrono>
#include <string>
#include <thread>

namespace tool_support {

// The service `name`, looked for for up to 30 s (a watch that is starting
// registers it within that); null when it did not come.
inline ndk::SpAIBinder WaitForService(const std::string& name) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    ndk::SpAIBinder binder(AServiceManager_checkService(name.c_str()));
    if (binder.get() != nullptr) return binder;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ndk::SpAIBinder();
}

}  // namespace tool_support
