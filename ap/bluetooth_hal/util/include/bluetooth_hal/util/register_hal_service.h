#pragma once

// Publishes an extension's Binder service under its interface descriptor
// followed by "/default". A refused registration is logged (naming the
// service `service_name`, else its descriptor) and the HAL goes on without the
// service.

#include <android/binder_auto_utils.h>
#include <android/binder_manager.h>

#include <memory>
#include <string>

#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::util {

template <typename Service>
void RegisterHalService(const std::shared_ptr<Service>& service,
                        const char* log_tag = kDefaultLogTag, const char* service_name = nullptr) {
  const std::string descriptor = Service::descriptor;
  const std::string name = descriptor + "/default";
  ndk::SpAIBinder binder = service ? service->asBinder() : ndk::SpAIBinder();
  if (AServiceManager_addService(binder.get(), name.c_str()) != EX_NONE) {
    Log(LogSeverity::kError, log_tag,
        "Could not register " + (service_name != nullptr ? std::string(service_name) : descriptor) +
            " as a service!");
  }
}

}  // namespace bluetooth_hal::util
