#pragma once

// The sensor event log: a ring of fixed-size records of sampling decisions
// (start or reconfiguration, stop), read by the AP through the debug server.
// The oldest records make room for new ones; the reader learns how many were
// dropped that way and how many could not be stored at all.

#include <atomic>
#include <cstdint>

#include "vud/vud_circular_buffer.h"
#include "vud/vud_err.h"
#include "vud/vud_mutex.h"
#include "vud/vud_registry.h"
#include "vud/vud_server.h"

namespace vud {

inline constexpr VudUuid kVudDebugServerUuid = {
    {0xbbe7112eu, 0xc75f4d65u, 0xbce1c270u, 0x6079ccd3u}};

enum VudDebugEventType : uint8_t {
  kVudDebugEventNone = 0,
  kVudDebugEventConfigSampling = 1,
  kVudDebugEventStopSampling = 2,
};

// Record size by type byte.
inline constexpr uint32_t kVudDebugEventSizes[] = {0, 24, 16};

// A client started or reconfigured sampling. Little-endian, 24 bytes.
struct VudDebugConfigSamplingEvent {
  VudDebugConfigSamplingEvent() = default;
  // Times and durations in nanoseconds, as the sampling control holds them.
  VudDebugConfigSamplingEvent(uint32_t sensor, uint32_t client, uint64_t now_ns, uint64_t period_ns,
                              uint64_t latency_ns)
      : sensor_type(sensor),
        client_id(client),
        time_ms(static_cast<uint32_t>(now_ns / 1000000u)),
        period_us(static_cast<uint32_t>(period_ns / 1000u)),
        latency_us(static_cast<uint32_t>(latency_ns / 1000u)) {}

  uint8_t type = kVudDebugEventConfigSampling;
  uint8_t format = 2;
  uint16_t reserved = 0;
  uint32_t sensor_type = 0;
  uint32_t client_id = 0;
  uint32_t time_ms = 0;
  uint32_t period_us = 0;
  uint32_t latency_us = 0;
};
static_assert(sizeof(VudDebugConfigSamplingEvent) == 24);

// A client stopped sampling. Little-endian, 16 bytes.
struct VudDebugStopSamplingEvent {
  VudDebugStopSamplingEvent() = default;
  VudDebugStopSamplingEvent(uint32_t sensor, uint32_t client, uint64_t now_ns)
      : sensor_type(sensor), client_id(client), time_ms(static_cast<uint32_t>(now_ns / 1000000u)) {}

  uint8_t type = kVudDebugEventStopSampling;
  uint8_t format = 1;
  uint16_t reserved = 0;
  uint32_t sensor_type = 0;
  uint32_t client_id = 0;
  uint32_t time_ms = 0;
};
static_assert(sizeof(VudDebugStopSamplingEvent) == 16);

class VudDebugTable : public VudBase {
 public:
  static constexpr uint32_t kDefaultLogSize = 1024;

  VudDebugTable() = default;
  VudDebugTable(const VudDebugTable&) = delete;
  VudDebugTable& operator=(const VudDebugTable&) = delete;
  virtual ~VudDebugTable();

  // The ring's capacity comes from "/debug" "sensor_event_log_size".
  VudErr Init();
  void Deinit();

  template <typename T>
  void AddEvent(const T& event) {
    VudLockGuard guard(mutex_);
    VudErr err = MakeSpaceIfNeeded(sizeof(T));
    if (err == kErrNone) err = ring_->Write(sizeof(T), reinterpret_cast<const uint8_t*>(&event));
    if (err == kErrNone) {
      stored_events_.fetch_add(1, std::memory_order_relaxed);
    } else {
      lost_events_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // Drops the oldest records until `size` bytes are free. Caller locks.
  VudErr MakeSpaceIfNeeded(uint32_t size);
  // Copies the stored records; `PeekBuffer` keeps them, the other consumes
  // them and zeroes the counters.
  VudErr PeekBuffer(uint8_t* out, uint32_t capacity, uint32_t* length);
  VudErr ReadAndResetBuffer(uint8_t* out, uint32_t capacity, uint32_t* length);

  uint32_t capacity() const { return ring_ != nullptr ? ring_->capacity() : 0; }
  uint32_t dropped_events() const { return dropped_events_.load(std::memory_order_relaxed); }
  uint32_t lost_events() const { return lost_events_.load(std::memory_order_relaxed); }
  uint32_t stored_events() const { return stored_events_.load(std::memory_order_relaxed); }

 private:
  VudMutex* mutex_ = nullptr;
  refcount::reffed_ptr<VudRegistryNode> node_;
  VudCircularBuffer* ring_ = nullptr;
  std::atomic<uint32_t> dropped_events_{0};
  std::atomic<uint32_t> lost_events_{0};
  std::atomic<uint32_t> stored_events_{0};
};

class VudDebugServer : public VudServer {
 public:
  VudDebugServer();
  VudErr ProcessReq(VudServerReq* req) override;

 private:
  VudErr ProcessDebugBufferReq(VudServerReq* req);
};

class VudDebugMgr {
 public:
  static VudErr Init();
  static void Deinit();
  static VudErr InitServer();
  static void DeinitServer();

  // The event log, or null before Init.
  static VudDebugTable* GetTable();
};

}  // namespace vud
