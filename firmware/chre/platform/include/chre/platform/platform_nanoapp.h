#pragma once

// The platform half of a nanoapp: its entry points and identity.

#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "chre/target_platform/platform_nanoapp_base.h"
#include "chre/util/non_copyable.h"

namespace chre {

class PlatformNanoapp : public PlatformNanoappBase, public NonCopyable {
 public:
  ~PlatformNanoapp();

  // Opens the nanoapp and calls its start entry point.
  bool start();
  void handleEvent(uint32_t senderInstanceId, uint16_t eventType, const void* eventData);
  // The end entry point (built-in nanoapps are never ended), then close.
  void end();

  uint64_t getAppId() const;
  uint32_t getAppVersion() const;
  uint32_t getTargetApiVersion() const;
  const char* getAppName() const;
  uint32_t getAppPermissions() const;
  bool supportsAppPermissions() const;
  bool isSystemNanoapp() const;

  void invokeEventFreeCallback(chreEventCompleteFunction* function, uint16_t eventType,
                               void* eventData) const {
    function(eventType, eventData);
  }
  using MessageFreeFunction = void(void* message, size_t messageSize);
  void invokeMessageFreeCallback(MessageFreeFunction* function, void* message,
                                 size_t messageSize) const {
    function(message, messageSize);
  }

 protected:
  PlatformNanoapp() = default;
};

class Nanoapp;

// The platform end of chreAbort: stops the firmware naming the nanoapp.
[[noreturn]] void handleNanoappAbort(Nanoapp& nanoapp);

}  // namespace chre
