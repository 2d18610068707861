#pragma once

// Configuration events: the current configuration of a front-end sensor (or
// of the running operation) published to typed clients on their own
// workers. One manager per payload type; the payload is copied at dispatch.

#include <new>

#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_mem.h"
#include "vud/vud_ref_counted.h"

namespace vek::sensors::afe::ti {

template <typename T>
class ConfigEvent : public vud::VudEvent {
 public:
  explicit ConfigEvent(const T& config) : config_(config) {}
  const T& config() const { return config_; }

 private:
  T config_;
};

template <typename T>
class ConfigEventManager {
 public:
  static ConfigEventManager& GetInstance() {
    static ConfigEventManager instance;
    return instance;
  }

  vud::VudErr Init() {
    if (event_type_) return vud::kErrNone;
    event_type_.reset(vud::VudEventType::Create(vud::kVudHeapLowPower), refcount::kAdoptRef);
    return event_type_ ? vud::kErrNone : vud::kErrNoMem;
  }
  void Deinit() { event_type_ = nullptr; }

  vud::VudErr DispatchConfigEvent(const T& config) {
    if (!event_type_) return vud::kErrInvalidArg;
    refcount::reffed_ptr<ConfigEvent<T>> event;
    event.reset(new (vud::kVudHeapMain) ConfigEvent<T>(config), refcount::kAdoptRef);
    if (!event) return vud::kErrNoMem;
    event_type_->Dispatch(event.get());
    return vud::kErrNone;
  }

  vud::VudEventType* event_type() const { return event_type_.get(); }

 private:
  ConfigEventManager() = default;
  refcount::reffed_ptr<vud::VudEventType> event_type_;
};

}  // namespace vek::sensors::afe::ti
