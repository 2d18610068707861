#pragma once

// The heart-rate broadcast nanoapp: the wearer's heart rate (sensor type
// 193) to BLE peers as Heart Rate Measurement notifications through the
// Bluetooth offload, and to the host itself, each broadcast at its own
// interval. The host starts and stops broadcasts (bt_offload.proto); the
// heart-rate sensor runs only while a broadcast does, and the state
// (broadcasting, awaiting heart rate, stopped) is reported to the host.
// Runs on the nanoapp's event loop only.

#include <cstdint>

#include "bt_offload.pb.h"
#include "chre.h"
#include "heart_rate_notifier/broadcast_handler.h"
#include "pw_bytes/span.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::bt_offload::heart_rate_notifier {

inline constexpr uint64_t kHeartRateNotifierAppId = vek::nanoapp_ids::kBtOffloadHeartRateNotifier;

// Host message types.
inline constexpr uint32_t kMessageTxStartLocal = 1;
inline constexpr uint32_t kMessageTxStartRemote = 2;
inline constexpr uint32_t kMessageTxStopLocal = 3;
inline constexpr uint32_t kMessageTxStopRemote = 4;
inline constexpr uint32_t kMessageTxConfig = 5;
inline constexpr uint32_t kMessageData = 6;
inline constexpr uint32_t kMessageTxStateGet = 7;
inline constexpr uint32_t kMessageTxState = 8;

enum class ProtoError : uint8_t {
  kNoError = 0,
  kInvalidConnHandle = 1,
  kInvalidAttHandle = 2,
  kInvalidTxInterval = 3,
  kOtherError = 6,
};
const char* ProtoErrorToString(ProtoError error);

inline constexpr uint32_t kMaxTxIntervalMs = 86'400'000;
inline constexpr uint32_t kDefaultTxIntervalMs = 1000;
inline bool CheckValidTxInterval(uint32_t ms) { return ms <= kMaxTxIntervalMs; }
inline bool CheckValidConnHandle(uint32_t handle) { return handle < 0x0F00; }
inline bool CheckValidAttHandle(uint32_t handle) { return handle >= 1 && handle <= 0xFFFF; }

struct RemoteStart {
  uint16_t conn_handle = 0;
  uint16_t att_handle = 0;
  uint32_t tx_interval_ms = 0;
};
// The checks of the host's requests, in the order they are made.
ProtoError CheckProtoTxStartLocalBroadcast(
    const bt_offload_HeartRateNotifierTXStartLocalBroadcast& m, uint32_t& tx_interval_ms);
ProtoError CheckProtoTxStartRemoteBroadcast(
    const bt_offload_HeartRateNotifierTXStartRemoteBroadcast& m, RemoteStart& start);
ProtoError CheckProtoTxStopRemoteBroadcast(
    const bt_offload_HeartRateNotifierTXStopRemoteBroadcast& m);

// The 2-byte Heart Rate Measurement value: flags 0 (an 8-bit heart rate),
// then the bpm truncated. One static buffer, rewritten by every call.
pw::ConstByteSpan BuildHeartRateMeasurementPacket(float bpm);

// Where notifications go: the Bluetooth offload on the watch.
class BleNotifier {
 public:
  virtual ~BleNotifier() = default;
  // 0 on success, else the offload's error.
  virtual uint8_t Notify(uint16_t conn_handle, uint16_t att_handle, pw::ConstByteSpan packet) = 0;
};
class ChrexBleNotifier final : public BleNotifier {
 public:
  uint8_t Notify(uint16_t conn_handle, uint16_t att_handle, pw::ConstByteSpan packet) override;
};

class HeartRateNotifierAppManager {
 public:
  explicit HeartRateNotifierAppManager(BleNotifier& ble) : ble_(ble) {}

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  const broadcast_handler::BroadcastHandler& broadcasts() const { return broadcasts_; }
  bool on_wrist() const { return on_wrist_; }
  bool sensor_configured() const { return sensor_configured_; }

 private:
  void HandleMessageFromHost(uint32_t sender, const chreMessageFromHostData& message);
  void HandleUtilityEvent(pw::ConstByteSpan body);
  void HandleMessageTxStartLocal(pw::ConstByteSpan body);
  void HandleMessageTxStartRemote(pw::ConstByteSpan body);
  void HandleMessageTxStopLocal(pw::ConstByteSpan body);
  void HandleMessageTxStopRemote(pw::ConstByteSpan body);
  void HandleMessageTxConfig(pw::ConstByteSpan body);
  void HandleHeartRateDataEvent(const chreSensorFloatData& data);
  bool CheckValidHeartRateConfidence(uint8_t accuracy);
  void UpdateRegistrationHeartRateEvents();
  void SendHostTxState();
  void SendHostTxStateStopped(bt_offload_StopErrorReason reason);
  bool EncodeSendMessageToHost(uint32_t message_type, const pb_msgdesc_t* fields,
                               const void* message);

  BleNotifier& ble_;
  broadcast_handler::BroadcastHandler broadcasts_;
  uint16_t host_endpoint_ = 0;
  uint32_t heart_rate_handle_ = 0;
  bool sensor_configured_ = false;
  bool on_wrist_ = true;
};

}  // namespace chre::bt_offload::heart_rate_notifier
