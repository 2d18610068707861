#pragma once

// The debug log: firmware components hand it tagged byte records (sensor
// data logs, PPG-foundation data, audio samples, crash snapshots) and it
// passes them to its buffered sender, which writes them on the "debuglog_dl"
// data link.
//
// A record on the link, little-endian and unaligned:
//   offset 0, 2 bytes: tag
//   offset 2, 4 bytes: size N of the data, at most 246
//   offset 6, N bytes: data
// A record is at most 252 bytes and never split across packets.

#include <cstddef>
#include <cstdint>

#include "pw_metric/metric.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/mf_services/ap/buffered_ap_sender.h"
#include "vek/msgframework/service.h"
#include "vek/rpc_services/debug_log_flush.h"

namespace vek::mf_services::debug_log {

class DebugLogServiceInterface : public rpc_services::debug_log::DebugLogFlush {
 public:
  enum class LogTag : uint16_t {
    kSensorDataLog = 1,
    kCrashSnapshot = 7,
    kCrashSnapshotStatus = 8,
    kAudioSamples = 9,
    kPpgFoundationData = 10,
    kPpgFoundBatch = kPpgFoundationData,  // PpgFoundBatch messages
    kSensorDataLogSessionStart = 11,
    kSensorDataLogSessionEnd = 12,
    kPpgFoundStartEvent = 13,  // a PPG-foundation session id
    kPpgFoundStopEvent = 14,
    kOneHandedGestureData = 15,
  };

  static constexpr size_t kHeaderSizeBytes = 6;
  static constexpr size_t kMaxMessageSizeBytes =
      ap::BufferedApSenderInterface::kMaxPacketSizeBytes - kHeaderSizeBytes;

  virtual ~DebugLogServiceInterface() = default;

  // The most data one record carries (246 bytes).
  virtual size_t MaxMessageSizeBytes() const = 0;
  // Writes one record; more data than MaxMessageSizeBytes() is refused with
  // FAILED_PRECONDITION. Any thread, not from interrupt handlers.
  virtual pw::Status Log(LogTag tag, const void* data, size_t size) = 0;
  // RequestFlush (of DebugLogFlush) asks the buffered sender to send what it
  // holds.
};

class DebugLogService final : public DebugLogServiceInterface, public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kDebugLogService;

  // Bytes logged under `tag` are added to `metric`.
  struct TagStatistic {
    uint16_t tag;
    pw::metric::TypedMetric<uint32_t>* metric;
  };

  DebugLogService(ServiceId id, const char* name, ap::BufferedApSenderInterface& sender,
                  pw::span<const TagStatistic> tag_statistics)
      : Service(id, name), sender_(sender), tag_statistics_(tag_statistics) {}

  size_t MaxMessageSizeBytes() const override { return kMaxMessageSizeBytes; }
  pw::Status Log(LogTag tag, const void* data, size_t size) override;
  void RequestFlush() override { sender_.RequestFlush(); }

  // Everything happens on the callers' threads and in the buffered sender.
  void Dispatch(const msgframework::Message*) override {}
  void Setup() override {}
  void Teardown() override {}

 private:
  ap::BufferedApSenderInterface& sender_;
  pw::span<const TagStatistic> tag_statistics_;
};

// Writes `size` bytes of any length to the firmware's debug log as
// consecutive records of at most 246 bytes under `tag`. Returns the first
// status other than OK (the rest is not written) or OK. After every 200
// records it sleeps 200 ms on the caller's thread so that a large write does
// not exhaust the message pool: never call it from interrupt handlers.
pw::Status WriteToDbgLog(DebugLogServiceInterface::LogTag tag, const void* data, size_t size);

// Asks the firmware's debug log to send what it holds.
void FlushDbgLog();

}  // namespace vek::mf_services::debug_log
