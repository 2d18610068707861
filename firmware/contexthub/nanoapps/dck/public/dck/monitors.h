#pragma once

// Bluetooth monitors of the car key: the approach monitor turns the trend
// of polled RSSI readings of up to five connections into a confidence; the
// presence monitor scans for known devices and reports each present when
// heard and absent when silent for the lost timeout.

#include <cstdint>

#include "chre.h"
#include "chre/ble.h"
#include "chre/util/array_queue.h"
#include "chre/util/fixed_size_vector.h"

namespace dck {

inline constexpr uint16_t kEventBleAsyncResult = 0x0350;
inline constexpr uint16_t kEventBleAdvertisement = 0x0351;
inline constexpr uint16_t kEventBleFlushComplete = 0x0352;
inline constexpr uint16_t kEventBleRssiRead = 0x0353;
inline constexpr uint16_t kEventBleBatchComplete = 0x0354;

inline constexpr uint32_t kBleCapabilityScan = 1u << 0;
inline constexpr uint32_t kBleCapabilityBatching = 1u << 1;
inline constexpr uint32_t kBleCapabilityReadRssi = 1u << 3;

enum ApproachConfidence : uint8_t { kNone = 0, kLow = 1, kMedium = 2, kHigh = 3 };

// Two rings of RSSI readings, oldest first; a full ring drops its oldest.
template <size_t N>
struct RssiRing {
  int8_t values[N] = {};
  size_t count = 0;
  void Push(int8_t value) {
    if (count == N) {
      for (size_t i = 1; i < N; ++i) values[i - 1] = values[i];
      --count;
    }
    values[count++] = value;
  }
  size_t size() const { return count; }
  int8_t operator[](size_t i) const { return values[i]; }
};

class RssiFlow {
 public:
  RssiFlow() { Reset(); }
  void Reset();
  // Keeps readings from -127 to 20 dBm.
  void Push(int rssi);
  int SlowDelta() const;
  int FastDelta() const;

 private:
  RssiRing<12> slow_;
  RssiRing<6> fast_;
};

struct ApproachMonitorClient {
  uint32_t poll_rate_ms = 100;
  int32_t low_exit = -12, low_entry = 2;
  int32_t medium_exit = 2, medium_entry = 6;
  int32_t high_exit = 6, high_entry = 8;
  ApproachConfidence report_confidence = kHigh;
  uint16_t conn_handle = 0xFFFF;
  bool enabled = false;
  ApproachConfidence confidence = kNone;
  RssiFlow flow;
};

ApproachConfidence ToConfidence(const ApproachMonitorClient& client, int slow, int fast);

class ApproachMonitorCallbackInterface {
 public:
  virtual ~ApproachMonitorCallbackInterface() = default;
  virtual void OnApproachConfidenceEvent(bool success, uint16_t conn_handle,
                                         ApproachConfidence confidence) = 0;
};

class ApproachMonitor {
 public:
  static constexpr size_t kMaxClients = 5;
  explicit ApproachMonitor(uint32_t ble_capabilities);
  ~ApproachMonitor();
  void SetCallback(ApproachMonitorCallbackInterface* callback) { callback_ = callback; }
  // Takes a free slot for a connection with its parameters (disabled).
  bool AddClient(const ApproachMonitorClient& client);
  bool Enable(uint16_t handle);
  bool Disable(uint16_t handle);
  void EnableAll();
  void DisableAll();
  size_t GetActiveRssiClientsCount() const;
  bool HandleEvent(uint16_t event_type, const void* data);
  size_t FindClientIndex(uint16_t handle) const;
  const ApproachMonitorClient& client(size_t index) const { return clients_[index]; }
  // One reading for a client, as an RSSI read result delivers it.
  void OnRssi(size_t index, int rssi);

 private:
  void UpdateMonitorState();
  void ReadRssiClients();
  void HandleRssiReadEvent(const chreBleReadRssiEvent& event);
  void ReportConfidence(const ApproachMonitorClient& client);

  ApproachMonitorClient clients_[kMaxClients];
  uint32_t poll_period_ms_ = 100;
  uint32_t poll_timer_ = CHRE_TIMER_INVALID;
  bool polling_ = false;
  bool rssi_read_supported_;
  ApproachMonitorCallbackInterface* callback_ = nullptr;
};

enum class PresenceState : uint8_t { kUnknown = 0, kPresent = 1, kAbsent = 2 };

struct PresenceClient {
  uint64_t last_seen_ns = 0;
  int8_t rssi_threshold = 127;
  uint8_t address_type = 0;
  uint8_t address[6] = {};
  PresenceState state = PresenceState::kUnknown;
};

class PresenceMonitorCallbackInterface {
 public:
  virtual ~PresenceMonitorCallbackInterface() = default;
  virtual void OnPresenceStateEvent(PresenceClient& client, bool present) = 0;
};

class PresenceMonitor {
 public:
  static constexpr size_t kMaxClients = 8;
  static constexpr size_t kMaxCachedReports = 16;
  static constexpr size_t kMaxReportData = 31;

  explicit PresenceMonitor(uint32_t ble_capabilities);
  ~PresenceMonitor();
  void SetCallback(PresenceMonitorCallbackInterface* callback) { callback_ = callback; }
  // A device to look for, with its broadcaster address filter.
  bool AddClient(const PresenceClient& client);
  bool Start();
  void Stop();
  bool HandleEvent(uint16_t event_type, const void* data);
  size_t GetPresentClientsCount() const { return CountByState(PresenceState::kPresent); }
  size_t GetAbsentClientsCount() const { return CountByState(PresenceState::kAbsent); }
  bool scanning() const { return scanning_; }
  // The 5 s tick that marks silent devices absent; armed by Start.
  void StartKeepaliveTimer();
  const PresenceClient& client(size_t index) const { return clients_[index]; }

 private:
  struct CachedReport {
    uint64_t timestamp;
    uint8_t address_type;
    uint8_t address[6];
    int8_t rssi;
    uint16_t data_length;
    uint8_t data[kMaxReportData];
  };

  size_t CountByState(PresenceState state) const;
  void Push(const chreBleAdvertisingReport& report);
  void HandleAdvReports();
  void UpdateClientsOnTimer();
  void StopKeepaliveTimer();
  static bool MatchAddressType(const PresenceClient& client, uint8_t report_type,
                               const uint8_t* address);

  uint64_t lost_timeout_ms_ = 5000;
  bool scanning_ = false;
  bool scan_supported_;
  bool batching_;
  uint32_t report_delay_ms_;
  uint64_t keepalive_ms_ = 5000;
  uint32_t keepalive_timer_ = CHRE_TIMER_INVALID;
  uint8_t scan_mode_ = 2;
  chre::FixedSizeVector<chreBleBroadcasterAddressFilter, kMaxClients> filters_;
  chre::FixedSizeVector<CachedReport, kMaxCachedReports> cache_;
  chre::FixedSizeVector<PresenceClient, kMaxClients> clients_;
  PresenceMonitorCallbackInterface* callback_ = nullptr;
};

}  // namespace dck
