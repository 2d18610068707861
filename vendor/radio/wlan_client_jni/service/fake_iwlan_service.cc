// fake_iwlan_service: the IWLAN data service stand-in of one slot in its own
// process, published as IIWlan's descriptor + "/slot<N>"; it ends when its
// standard input closes.
//   fake_iwlan_service [--slot 1|2]   (default 1)

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake_iwlan.h"

int main(int argc, char** argv) {
  std::string slot = argc == 1 ? "1" : "";
  if (argc == 3 && std::strcmp(argv[1], "--slot") == 0) slot = argv[2];
  if (slot != "1" && slot != "2") {
    std::fprintf(stderr, "usage: fake_iwlan_service [--slot 1|2]\n");
    return 2;
  }
  ABinderProcess_startThreadPool();
  auto service = ndk::SharedRefBase::make<iwlan_fake::FakeIWlan>();
  std::string name = std::string(iwlan_fake::iwlan::IIWlan::descriptor) + "/slot" + slot;
  if (AServiceManager_addService(service->asBinder().get(), name.c_str()) != EX_NONE) {
    std::fprintf(stderr, "fake_iwlan_service: cannot publish %s\n", name.c_str());
    return 1;
  }
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  std::fflush(nullptr);
  ::_exit(0);
}
