#pragma once

// PPG-foundation collection: while "/algo/ppg_foundation" "enable_collection"
// is non-zero, raw accelerometer and gyroscope samples, averaged PPG
// photocurrents of six channel groups and the front end's LED-current
// changes go, as PpgFoundBatch messages, into the debug log.
//
// On the debug log: a session starts with a tag-13 record and ends with a
// tag-14 record, both holding the session id as an unsigned varint; in
// between, tag-10 records carry varint(length), message, ... split over
// records of at most 246 bytes. A session's first message is its
// StartSignal and its last its Metadata.
//
// PpgFoundClient reacts to the registry keys, runs the four sensor clients
// and builds the records; PpgFoundManager numbers the sessions and writes
// the records. Everything runs on the worker given to Init.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_status/status.h"
#include "vek/mf_services/debug_log/debug_log_service.h"
#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/ppg_found/ppg_found_data.h"
#include "vek/sensors/ppg_found/ppg_found_encoder.h"
#include "vek/sensors/ppg_found/ppg_handler.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"
#include "vud/vud_work.h"

namespace vek::sensors::ppg_found {

inline constexpr uint32_t kStandardMode = 0;
inline constexpr uint32_t kTidalMode = 1;
// "STANDARD", "TIDAL" or "UNKNOWN".
const char* ModeName(uint32_t mode);

// The LED channels a collection asks for.
inline constexpr std::array<afe::LedChannel, 3> kLedChannels = {
    {{0, 0x200}, {1, 0x200}, {2, 0x200}}};
inline constexpr afe::PpgClientId kPpgFoundPpgClientId = 10;

// `value` clamped to ±range, spread over the signed 16-bit codes.
int16_t QuantizeFloatToInt16(float value, float range);
int16_t QuantizeAccelAxis(float m_per_s2);  // ±2 g
int16_t QuantizeGyroAxis(float rad_per_s);  // ±20 °/s

class PpgFoundClient {
 public:
  static constexpr char kNodePath[] = "/algo/ppg_foundation";
  using DataCallback = pw::Function<void(const PpgFoundData&)>;
  using EventCallback = pw::Function<void()>;

  PpgFoundClient(DataCallback on_data, EventCallback on_start, EventCallback on_stop,
                 const ChannelGroups& groups);

  vud::VudErr Init(vud::VudWorker* worker);
  void Deinit();

  void OnRegistryChange(vud::VudRegistryEvent* event);
  void SetMode(uint32_t mode);
  void SetCollectionState(bool enabled);

  void OnAccelPayload(imu::AccelClient::Iterator* it);
  void OnGyroPayload(imu::GyroClient::Iterator* it);
  void OnPpgPayload(afe::PpgClient::Iterator* it);
  void OnPpgControllerPayload(afe::PpgControllerClient::Iterator* it);
  void OnLedCurrentUpdate(const ControllerUpdate& update);
  void OnDataReady(const PpgFoundData& data);
  bool ShouldCollect() const;

  bool collecting() const { return collection_state_; }
  uint32_t mode() const { return mode_; }
  const Metadata& metadata() const { return metadata_; }
  PpgHandler& handler() { return handler_; }

 private:
  static void RegistryTrampoline(void* context, vud::VudRegistryEvent* event);
  void OnStartCollection();
  void OnStopCollection();
  vud::VudErr StartClients();
  vud::VudErr StopClients();
  template <typename Batch, typename Iterator, typename Quantize>
  void EmitMotion(PpgFoundData (*wrap)(const Batch&), Iterator* it, Quantize quantize);

  imu::GyroClient gyro_client_;
  imu::AccelClient accel_client_;
  afe::PpgClient ppg_client_;
  afe::PpgControllerClient ppg_controller_client_;
  vud::VudWorker* worker_ = nullptr;
  DataCallback on_data_;
  EventCallback on_start_;
  EventCallback on_stop_;
  PpgHandler handler_;
  refcount::reffed_ptr<vud::VudRegistryMgr::VudRegistryEventListener> listener_;
  Metadata metadata_{};
  bool collection_state_ = false;
  uint32_t accel_batches_ = 0;
  uint32_t gyro_batches_ = 0;
  uint32_t ppg_batches_ = 0;
  std::optional<uint32_t> op_switch_handle_;
  uint32_t mode_ = kStandardMode;
  bool collection_enabled_ = false;
};

class PpgFoundManager {
 public:
  using DebugLog = mf_services::debug_log::DebugLogServiceInterface;
  using LogTag = DebugLog::LogTag;
  static constexpr size_t kEncodeBufferSize = 1024;

  // A byte storage of one debug-log record, written out under one tag.
  class BufferWriter {
   public:
    BufferWriter(DebugLog& debug_log, LogTag tag) : debug_log_(debug_log), tag_(tag) {}
    pw::Status FlushStorage();

   private:
    DebugLog& debug_log_;
    LogTag tag_;
    std::array<std::byte, DebugLog::kMaxMessageSizeBytes> storage_{};
    size_t size_ = 0;
  };

  PpgFoundManager(DebugLog& debug_log, const ChannelGroups& groups);

  vud::VudErr Init(vud::VudWorker* worker);
  void Deinit() { client_.Deinit(); }

  void StartSession();
  void EndSession();
  void HandleSensorData(const PpgFoundData& data);
  pw::Status WriteVarint(LogTag tag, uint32_t value);
  pw::Status WriteEncodedBuffer(pw::ConstByteSpan bytes);
  void DebugLogCollectionMetadata(const Metadata& metadata);

  PpgFoundClient& client() { return client_; }
  std::optional<uint16_t> session_id() const { return session_id_; }

 private:
  vud::VudWorker* worker_ = nullptr;
  DebugLog& debug_log_;
  BufferWriter writer_;
  PpgFoundClient client_;
  PpgFoundEncoder encoder_;
  std::array<std::byte, kEncodeBufferSize> encode_buffer_{};
  uint16_t next_session_id_ = 0;
  std::optional<uint16_t> session_id_;
  uint32_t protos_ = 0;
  uint32_t batch_bytes_ = 0;
  uint32_t varint_bytes_ = 0;
  size_t collection_sequence_ = 0;
};

}  // namespace vek::sensors::ppg_found
