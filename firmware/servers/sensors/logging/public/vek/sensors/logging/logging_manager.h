#pragma once

// The logging manager watches the registry node "/logging": "enabled"
// opens and closes a raw-data logging session, "treat_as_periods" makes
// the per-logger values periods in us instead of rates in Hz, and one u32
// property per logger (named after it) switches it off (0), on at its
// default rate (1) or on at a chosen rate. Everything runs on the worker
// given to Init.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "vek/sensors/logging/blobs.h"
#include "vek/sensors/logging/sensor_logger.h"
#include "vek/sensors/rdl/log_stream.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"
#include "vud/vud_shared_ptr.h"
#include "vud/vud_work.h"

namespace vek::sensors::logging {

class LoggingManager {
 public:
  static constexpr char kNodePath[] = "/logging";
  static constexpr size_t kMaxLoggers = 40;

  LoggingManager(pw::span<SensorLogger* const> loggers, rdl::LogStream& stream)
      : loggers_(loggers), stream_(stream), version_blob_(stream) {}

  vud::VudErr Init(refcount::reffed_ptr<vud::VudWorker> worker);
  void Deinit();

  vud::VudErr RunEnabledLoggers();
  void ServiceRegistryCallbacks(vud::VudRegistryNode* node);
  void RegistryEventHandler(vud::VudRegistryEvent* event);
  void HandleGlobalEnable(uint64_t time_ns);
  void HandleGlobalDisable(uint64_t time_ns);
  vud::VudErr SetRegListener(SensorLogger& logger);

  bool session_active() const { return session_active_; }

 private:
  struct Entry {
    const char* name = nullptr;
    rdl::Logger::RegCallback callback;
  };
  static void RegistryEventTrampoline(void* context, vud::VudRegistryEvent* event);

  bool session_active_ = false;
  pw::span<SensorLogger* const> loggers_;
  rdl::LogStream& stream_;
  VersionBlob version_blob_;
  refcount::reffed_ptr<vud::VudRegistryMgr::VudRegistryEventListener> listener_;
  std::array<Entry, kMaxLoggers> callbacks_{};
  size_t callback_count_ = 0;
  refcount::reffed_ptr<vud::VudWorker> worker_;
};

}  // namespace vek::sensors::logging
