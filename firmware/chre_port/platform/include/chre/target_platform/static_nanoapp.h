#pragma once

// Base of the class-based built-in nanoapps: their info record is built by
// the constructor; the nanoapp implements start and event handling.

#include <cstdint>

#include "chre/core/nanoapp.h"
#include "chre/platform/nanoapp_info.h"
#include "chre/util/unique_ptr.h"

namespace vek::chre {

class StaticNanoapp {
 public:
  StaticNanoapp(const char* name, uint64_t appId) : StaticNanoapp(name, appId, 0, 0) {}
  StaticNanoapp(const char* name, uint64_t appId, uint32_t version, uint32_t permissions);
  virtual ~StaticNanoapp() = default;
  StaticNanoapp(const StaticNanoapp&) = delete;
  StaticNanoapp& operator=(const StaticNanoapp&) = delete;

  virtual bool DoStart() = 0;
  virtual void DoHandleEvent(uint32_t senderInstanceId, uint16_t eventType,
                             const void* eventData) = 0;

  const ::chre::chreNslNanoappInfo& info() const { return info_; }

 private:
  ::chre::chreNslNanoappInfo info_;
};

// A new nanoapp record bound to `app`; empty when it cannot be allocated.
::chre::UniquePtr<::chre::Nanoapp> Load(StaticNanoapp& app);

}  // namespace vek::chre
