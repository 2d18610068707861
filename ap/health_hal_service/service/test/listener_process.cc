// A health-services listener in its own process for the service's
// cross-process tests: registered under "<descriptor>/test". Ends when its
// standard input closes (or after two minutes).

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "recording_listener.h"

int main() {
  ::alarm(120);
  auto listener = ndk::SharedRefBase::make<
      vendor::norvale_hathwick::healthservices::implementation::RecordingListener>();
  std::string name = std::string(listener->descriptor) + "/test";
  if (AServiceManager_addService(listener->asBinder().get(), name.c_str()) != EX_NONE) return 1;
  std::thread([] {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  ABinderProcess_joinThreadPool();
}
