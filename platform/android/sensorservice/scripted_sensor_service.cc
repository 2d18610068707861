// A sensor service with scripted sensors in a process of its own, for the
// tests of its clients. Arguments: one sensor each, "HANDLE:STRING_TYPE:
// WAKEUP" (WAKEUP 1 or 0). Standard input takes one command a line:
//   post HANDLE TIMESTAMP VALUE0 VALUE1   hands a sample to the queues
//   enabled HANDLE                        prints "enabled HANDLE 0|1"
// and each command's answer is printed as a line ("posted N" with the
// number of queues that took it). The service ends when its input closes.

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "vek/sensorservice/sensor_service.h"

namespace ss = ::aidl::android::frameworks::sensorservice;

int main(int argc, char** argv) {
  std::vector<ss::SensorInfo> sensors;
  for (int i = 1; i < argc; ++i) {
    std::istringstream arg(argv[i]);
    std::string handle, type, wake;
    if (!std::getline(arg, handle, ':') || !std::getline(arg, type, ':') ||
        !std::getline(arg, wake)) {
      std::fprintf(stderr, "not HANDLE:STRING_TYPE:WAKEUP: %s\n", argv[i]);
      return 2;
    }
    ss::SensorInfo info;
    info.handle = std::stoi(handle);
    info.name = "sensor " + handle;
    info.type = 80;
    info.stringType = type;
    info.minDelayUs = 0;
    info.wakeUp = wake == "1";
    sensors.push_back(info);
  }
  auto service = ndk::SharedRefBase::make<vek::sensorservice::SensorService>(sensors);
  ABinderProcess_startThreadPool();
  if (AServiceManager_addService(service->asBinder().get(),
                                 vek::sensorservice::kSensorServiceInstance) != EX_NONE) {
    return 1;
  }
  std::printf("serving\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream command(line);
    std::string verb;
    command >> verb;
    if (verb == "post") {
      ss::SensorEvent event;
      float value0 = 0, value1 = 0;
      command >> event.sensorHandle >> event.timestamp >> value0 >> value1;
      event.type = 80;
      event.data = {value0, value1};
      std::printf("posted %d\n", service->Post(event));
    } else if (verb == "enabled") {
      int32_t handle = 0;
      command >> handle;
      std::printf("enabled %d %d\n", handle, service->IsEnabled(handle) ? 1 : 0);
    } else {
      std::printf("unknown command\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
