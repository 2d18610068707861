// Turns two registry properties into PPG collection sessions and writes their sensor data to the
// debug log. A change of enable_collection starts or stops four sensor clients, whose payloads
// become PpgFoundData records that go through OnDataReady, where they are counted and handed to
// the manager. The manager encodes a record into one or more messages and logs each message as a
// varint length followed by its bytes. collection_state_ gates this path, so the order of steps at
// start and stop decides which records get through: the session events enclose the start and
// metadata records.
#define PW_LOG_MODULE_NAME "PPGF"

#include "vek/sensors/ppg_found/ppg_found_manager.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"

namespace vek::sensors::ppg_found {
namespace {

// Nanoseconds in a millisecond; the sampling periods and latencies below are given in nanoseconds.
constexpr int64_t kMs = 1'000'000;

ClientDefaultConfig StartConfig(int64_t period_ns, int64_t latency_ns) {
  ClientDefaultConfig config;
  config.sampling_period_ns = period_ns;
  config.max_latency_ns = latency_ns;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  return config;
}

constexpr float kStandardGravity = 9.80665f;
constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace

const char* ModeName(uint32_t mode) {
  switch (mode) {
    case kStandardMode:
      return "STANDARD";
    case kTidalMode:
      return "TIDAL";
    default:
      return "UNKNOWN";
  }
}

int16_t QuantizeFloatToInt16(float value, float range) {
  const float c = std::clamp(value, -range, range);
  return static_cast<int16_t>(-32768.0f + (range + c) / (2.0f * range) * 65535.0f);
}
// Full scale is 2 g either way. 1 g lies three quarters up the range: -32768 + 0.75 * 65535 =
// 16383.25, stored as 16383.
int16_t QuantizeAccelAxis(float m_per_s2) {
  return QuantizeFloatToInt16(m_per_s2 / kStandardGravity, 2.0f);
}
// Full scale is 20 degrees per second either way, so a faster rotation saturates.
int16_t QuantizeGyroAxis(float rad_per_s) {
  return QuantizeFloatToInt16(rad_per_s * kDegreesPerRadian, 20.0f);
}

// ---- PpgFoundClient ----

PpgFoundClient::PpgFoundClient(DataCallback on_data, EventCallback on_start, EventCallback on_stop,
                               const ChannelGroups& groups)
    : gyro_client_([this](imu::GyroClient::Iterator* it) { OnGyroPayload(it); }),
      accel_client_([this](imu::AccelClient::Iterator* it) { OnAccelPayload(it); }),
      ppg_client_([this](afe::PpgClient::Iterator* it) { OnPpgPayload(it); }),
      ppg_controller_client_(
          [this](afe::PpgControllerClient::Iterator* it) { OnPpgControllerPayload(it); }, 0),
      on_data_(std::move(on_data)),
      on_start_(std::move(on_start)),
      on_stop_(std::move(on_stop)),
      handler_(
          ppg_client_, [this](const ControllerUpdate& u) { OnLedCurrentUpdate(u); }, groups) {
  // OnStartCollection writes the same marker after each reset of the metadata; it stands until an
  // operation id is known.
  metadata_.operation_id = kNoOperationId;
}

vud::VudErr PpgFoundClient::Init(vud::VudWorker* worker) {
  if (worker == nullptr) return vud::kErrInvalidArg;
  worker_ = worker;
  vud::VudErr err = gyro_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init gyro client.", static_cast<int>(err));
    return err;
  }
  err = accel_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init accel client.", static_cast<int>(err));
    return err;
  }
  err = ppg_controller_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init PPG controller client.", static_cast<int>(err));
    return err;
  }
  err = ppg_client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init PPG client.", static_cast<int>(err));
    return err;
  }
  // Registered after the four clients are initialised, because a property change can start them at
  // once.
  vud::VudRegistryMgr::RegisterEventListener(&listener_, kNodePath,
                                             vud::kVudRegistryMaskPropModified,
                                             &PpgFoundClient::RegistryTrampoline, this, worker);
  // The registration reports its outcome through listener_ alone, so a null pointer here is the
  // failure.
  if (!listener_) return vud::kErrUnavailable;
  PW_LOG_INFO("Initialization successful.");
  return vud::kErrNone;
}

// Ends a running collection first, while the clients can still be stopped, so its metadata record
// and stop event are still written.
void PpgFoundClient::Deinit() {
  if (collection_state_) OnStopCollection();
  collection_enabled_ = false;
  listener_ = nullptr;
  ppg_client_.Deinit();
  ppg_controller_client_.Deinit();
  accel_client_.Deinit();
  gyro_client_.Deinit();
}

// The registry takes a plain function and a context pointer; the context is the `this` passed at
// registration, so the client must outlive its listener.
void PpgFoundClient::RegistryTrampoline(void* context, vud::VudRegistryEvent* event) {
  static_cast<PpgFoundClient*>(context)->OnRegistryChange(event);
}

// The event only names the property; the new value is read from the node. If that read fails, the
// current state and mode stay as they are.
void PpgFoundClient::OnRegistryChange(vud::VudRegistryEvent* event) {
  if (event == nullptr || event->subtype() != vud::kVudRegistryPropModified) return;
  if (std::strcmp(event->path(), kNodePath) != 0 || event->node() == nullptr) return;
  const char* key = event->prop_name();
  if (std::strcmp(key, "enable_collection") == 0) {
    int value = 0;
    if (event->node()->GetPropValue("enable_collection", &value) != vud::kErrNone) {
      PW_LOG_ERROR("Unable to read property '%s'", "enable_collection");
      return;
    }
    // Any non-zero value enables, so 2 acts like 1.
    SetCollectionState(value != 0);
  } else if (std::strcmp(key, "mode") == 0) {
    uint16_t value = 0;
    if (event->node()->GetPropValue("mode", &value) != vud::kErrNone) {
      PW_LOG_ERROR("Unable to read property '%s'", "mode");
      return;
    }
    SetMode(value);
  }
}

// Takes effect at two separate moments when changed during a collection: metadata_.version was
// fixed at the start, while the manager asks for the mode again when the session ends.
void PpgFoundClient::SetMode(uint32_t mode) {
  if (mode == mode_) return;
  if (mode != kStandardMode && mode != kTidalMode) {
    PW_LOG_WARN("Collection mode %u refused, keeping %s", static_cast<unsigned>(mode),
                ModeName(mode_));
    return;
  }
  PW_LOG_INFO("Collection mode changed: %s -> %s", ModeName(mode_), ModeName(mode));
  mode_ = mode;
}

// Acts only on a change of the flag, so writing the same value twice neither opens a second
// session nor ends one twice.
void PpgFoundClient::SetCollectionState(bool enabled) {
  if (enabled == collection_enabled_) return;
  collection_enabled_ = enabled;
  PW_LOG_INFO("Setting collection enabled to %d", enabled ? 1 : 0);
  if (enabled) {
    OnStartCollection();
  } else {
    OnStopCollection();
  }
}

void PpgFoundClient::OnStartCollection() {
  // The session opens before the start record below, so its start event comes first in the log.
  if (on_start_) on_start_();
  collection_state_ = true;
  // Counts of the previous collection stay readable until this point, and are cleared before the
  // first record of the new one is counted.
  metadata_ = Metadata{};
  metadata_.operation_id = kNoOperationId;
  metadata_.start = GetAndroidTimeNs();
  metadata_.version = mode_ == kTidalMode ? 1 : 0;
  // Needs collection_state_ set above, since OnDataReady drops everything while it is false. Sent
  // before the sensors start, so it precedes their data.
  OnDataReady(PpgFoundData::Start({metadata_.start, metadata_.version}));
  (void)StartClients();
}

// Starts the sensors in turn and returns at the first error. Whatever was started by then is
// stopped by StopClients when the collection ends.
vud::VudErr PpgFoundClient::StartClients() {
  // A 10 ms period with 400 ms of latency allows about 40 samples to gather per delivery; the PPG
  // clients below use 200 ms, about 20.
  vud::VudErr err = accel_client_.Start(StartConfig(10 * kMs, 400 * kMs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start accel client.", static_cast<int>(err));
    return err;
  }
  err = gyro_client_.Start(StartConfig(10 * kMs, 400 * kMs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start gryo client.", static_cast<int>(err));
    return err;
  }
  uint32_t handle = 0;
  // Added before the PPG client starts, so that the handler hears of an operation switch from the
  // first sample on. ShouldCollect depends on it.
  err = ppg_client_.AddOperationSwitchCallback(
      [this](void* context, afe::OperationId id) { handler_.OnOpSwitch(context, id); }, nullptr,
      handle);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to add operation switch callback", static_cast<int>(err));
    return err;
  }
  // Kept only once the callback was added; an empty handle tells StopClients that there is nothing
  // to remove.
  op_switch_handle_ = handle;
  err = ppg_client_.SetLedChannels(kPpgFoundPpgClientId, kLedChannels.data(), kLedChannels.size());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set LED channels.", static_cast<int>(err));
    return err;
  }
  err = ppg_client_.Start(StartConfig(10 * kMs, 200 * kMs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start PPG client.", static_cast<int>(err));
    return err;
  }
  err = ppg_controller_client_.Start(StartConfig(10 * kMs, 200 * kMs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start PPG controller client.", static_cast<int>(err));
    return err;
  }
  PW_LOG_INFO("Collection started.");
  return vud::kErrNone;
}

// Runs every step even when one fails, so a single error doesn't leave the other sensors running.
// The status returned is that of the last step that failed.
vud::VudErr PpgFoundClient::StopClients() {
  vud::VudErr status = vud::kErrNone;
  auto step = [&status](vud::VudErr err) {
    if (err != vud::kErrNone) status = err;
  };
  step(gyro_client_.Stop());
  step(accel_client_.Stop());
  step(ppg_client_.Stop());
  // An empty list withdraws this client's LED channels, the counterpart of the request in
  // StartClients.
  step(ppg_client_.SetLedChannels(kPpgFoundPpgClientId, nullptr, 0));
  step(ppg_controller_client_.Stop());
  if (op_switch_handle_) {
    step(ppg_client_.RemoveOperationSwitchCallback(*op_switch_handle_));
    op_switch_handle_.reset();
  }
  PW_LOG_INFO("Collection stopped with status: %zu.", static_cast<size_t>(status));
  return status;
}

void PpgFoundClient::OnStopCollection() {
  // Falls back to the marker when the handler never saw an operation.
  metadata_.operation_id = handler_.operation_id().value_or(kNoOperationId);
  metadata_.end = GetAndroidTimeNs();
  (void)StopClients();
  // Must come while collection_state_ is still true, or OnDataReady would drop it, and after the
  // clients stop, so that the counts it carries are final.
  OnDataReady(PpgFoundData::Meta(metadata_));
  // Each batch count is a divisor below, so a collection that lacks one kind of batch logs no
  // averages.
  if (accel_batches_ != 0 && gyro_batches_ != 0 && ppg_batches_ != 0) {
    PW_LOG_DEBUG("batch_averages[accel=%zu gyro=%zu ppg=%zu]",
                 static_cast<size_t>(metadata_.sample_counts.accel / accel_batches_),
                 static_cast<size_t>(metadata_.sample_counts.gyro / gyro_batches_),
                 static_cast<size_t>(metadata_.sample_counts.ppg / ppg_batches_));
  }
  accel_batches_ = 0;
  gyro_batches_ = 0;
  ppg_batches_ = 0;
  collection_state_ = false;
  // Last, so that the metadata record is logged inside the session that this call closes.
  if (on_stop_) on_stop_();
}

// Gates sensor samples only. The start and metadata records go straight to OnDataReady and need no
// suitable operation.
bool PpgFoundClient::ShouldCollect() const {
  return collection_state_ && handler_.IsAppropriateOpMode();
}

// One record per at most kMaxNumSamples samples: a larger framework batch
// becomes several records.
template <typename Batch, typename Iterator, typename Quantize>
void PpgFoundClient::EmitMotion(PpgFoundData (*wrap)(const Batch&), Iterator* it,
                                Quantize quantize) {
  // Returns without reading the iterator, so the whole delivery is dropped.
  if (!ShouldCollect()) return;
  Batch batch;
  while (true) {
    const imu::ThreeAxesSample* s = it->GetNext();
    if (s != nullptr) {
      MotionSample& m = batch.samples[batch.num_samples++];
      m.timestamp = GetAndroidTimeNsFromVudTimeNs(s->timestamp);
      m.x = quantize(s->x);
      m.y = quantize(s->y);
      m.z = quantize(s->z);
    }
    // Emits when the record is full or the input has run out. With room for 40, 45 samples give
    // records of 40 and 5; exactly 40 give one record, as the count is back at 0 when the input
    // ends.
    if (batch.num_samples > 0 && (s == nullptr || batch.num_samples == Batch::kMaxNumSamples)) {
      OnDataReady(wrap(batch));
      batch.num_samples = 0;
    }
    if (s == nullptr) return;
  }
}

void PpgFoundClient::OnAccelPayload(imu::AccelClient::Iterator* it) {
  EmitMotion<AccelBatch>(&PpgFoundData::Accel, it, &QuantizeAccelAxis);
}

void PpgFoundClient::OnGyroPayload(imu::GyroClient::Iterator* it) {
  EmitMotion<GyroBatch>(&PpgFoundData::Gyro, it, &QuantizeGyroAxis);
}

void PpgFoundClient::OnPpgPayload(afe::PpgClient::Iterator* it) {
  if (!ShouldCollect()) return;
  PpgBatch batch;
  bool more = true;
  while (more) {
    more = handler_.HandleRawPpgData(batch, it);
    // Checked on every pass, as the last call may return false and still have filled the batch. An
    // empty batch makes no record.
    if (batch.num_samples > 0) OnDataReady(PpgFoundData::Ppg(batch));
  }
}

// Emits nothing itself; the handler reports LED current changes through OnLedCurrentUpdate, the
// callback given to it in the constructor.
void PpgFoundClient::OnPpgControllerPayload(afe::PpgControllerClient::Iterator* it) {
  if (!ShouldCollect()) return;
  handler_.HandleControllerData(it);
}

void PpgFoundClient::OnLedCurrentUpdate(const ControllerUpdate& update) {
  OnDataReady(PpgFoundData::Controller(update));
}

// The one way out for records. Counting here, before the callback, keeps the metadata totals in
// step with what was handed on.
void PpgFoundClient::OnDataReady(const PpgFoundData& data) {
  if (!collection_state_) return;
  switch (data.type) {
    case PpgFoundData::Type::kAccelBatch:
      metadata_.sample_counts.accel += data.payload.accel.num_samples;
      ++accel_batches_;
      break;
    case PpgFoundData::Type::kGyroBatch:
      metadata_.sample_counts.gyro += data.payload.gyro.num_samples;
      ++gyro_batches_;
      break;
    case PpgFoundData::Type::kPpgBatch:
      metadata_.sample_counts.ppg += data.payload.ppg.num_samples;
      ++ppg_batches_;
      break;
    case PpgFoundData::Type::kControllerUpdate:
      ++metadata_.sample_counts.controller;
      break;
    case PpgFoundData::Type::kStartSignal:
    case PpgFoundData::Type::kMetadata:
      break;
    case PpgFoundData::Type::kInvalid:
    default:
      return;
  }
  if (on_data_) on_data_(data);
}

// ---- PpgFoundManager ----

pw::Status PpgFoundManager::BufferWriter::FlushStorage() {
  if (size_ == 0) return pw::OkStatus();
  const pw::Status status = debug_log_.Log(tag_, storage_.data(), size_);
  // Cleared whether or not the log took the bytes, so a failed write isn't repeated by the next
  // flush.
  size_ = 0;
  return status;
}

// The three callbacks capture `this`, so the manager has to stay at one address for as long as
// client_ can call them.
PpgFoundManager::PpgFoundManager(DebugLog& debug_log, const ChannelGroups& groups)
    : debug_log_(debug_log),
      writer_(debug_log, LogTag::kPpgFoundBatch),
      client_([this](const PpgFoundData& data) { HandleSensorData(data); },
              [this] { StartSession(); }, [this] { EndSession(); }, groups) {}

vud::VudErr PpgFoundManager::Init(vud::VudWorker* worker) {
  worker_ = worker;
  const vud::VudErr err = client_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init sensor client.", static_cast<int>(err));
  }
  return err;
}

void PpgFoundManager::StartSession() {
  // A session already open keeps its id, and no second start event is written.
  if (session_id_.has_value()) {
    PW_LOG_ERROR("Session %u already open", static_cast<unsigned>(*session_id_));
    return;
  }
  session_id_ = next_session_id_;
  // Wraps from 65535 to 0, so ids repeat after 65536 sessions.
  next_session_id_ = static_cast<uint16_t>(next_session_id_ + 1);
  (void)WriteVarint(LogTag::kPpgFoundStartEvent, *session_id_);
}

void PpgFoundManager::EndSession() {
  (void)writer_.FlushStorage();
  if (!session_id_.has_value()) {
    PW_LOG_ERROR("No session open");
    return;
  }
  (void)WriteVarint(LogTag::kPpgFoundStopEvent, *session_id_);
  PW_LOG_DEBUG("protos=%zu batch_bytes=%zu varint_bytes=%zu", static_cast<size_t>(protos_),
               static_cast<size_t>(batch_bytes_), static_cast<size_t>(varint_bytes_));
  // Only after the stop event, which carries this id.
  session_id_.reset();
  // Asked for after the stop event is logged, so the flush covers the complete session. The mode
  // at the end decides, not the one the session started with.
  if (client_.mode() == kTidalMode) debug_log_.RequestFlush();
  protos_ = 0;
  batch_bytes_ = 0;
  varint_bytes_ = 0;
}

void PpgFoundManager::HandleSensorData(const PpgFoundData& data) {
  if (data.type == PpgFoundData::Type::kMetadata) DebugLogCollectionMetadata(data.payload.metadata);
  // A PPG record takes six messages; every other record one.
  for (size_t message = 0; message < kNumPpgGroups; ++message) {
    // The same record is passed on every pass; the encoder remembers how far it got and returns
    // the next message. The bytes lie in encode_buffer_, so they must be written before the next
    // call.
    const PpgFoundEncoder::Result result = encoder_.Encode(data, encode_buffer_);
    if (result.state == PpgFoundEncoder::State::kError) {
      PW_LOG_ERROR("Record of type %u dropped: it cannot be encoded",
                   static_cast<unsigned>(data.type));
      return;
    }
    const pw::Status status = WriteEncodedBuffer(result.bytes);
    if (!status.ok()) {
      // A failed write doesn't leave the loop: the encoder is still taken through to kComplete,
      // and the record's remaining messages are tried.
      PW_LOG_ERROR("Record of type %u not written: %s", static_cast<unsigned>(data.type),
                   status.str());
    }
    if (result.state == PpgFoundEncoder::State::kComplete) return;
  }
}

pw::Status PpgFoundManager::WriteVarint(LogTag tag, uint32_t value) {
  // Ten bytes hold the varint of any 64-bit value, at 7 bits per byte; a 32-bit value needs at
  // most five. 300, for example, becomes the two bytes AC 02.
  std::array<std::byte, 10> bytes{};
  const size_t size = pw::protobuf::EncodeVarint(value, bytes);
  varint_bytes_ += static_cast<uint32_t>(size);
  return debug_log_.Log(tag, bytes.data(), size);
}

pw::Status PpgFoundManager::WriteEncodedBuffer(pw::ConstByteSpan bytes) {
  // The length goes under the same tag as the message, which lets a reader join the records of
  // that tag and split them back into messages. If it can't be written, the message is left out
  // and not counted.
  pw::Status status = WriteVarint(LogTag::kPpgFoundBatch, static_cast<uint32_t>(bytes.size()));
  if (!status.ok()) return status;
  ++protos_;
  batch_bytes_ += static_cast<uint32_t>(bytes.size());
  const size_t max = debug_log_.MaxMessageSizeBytes();
  // Cuts the message to the log's record limit: with a limit of 100, 250 bytes go out as 100, 100
  // and 50. An empty message is just its length, 0.
  for (size_t at = 0; at < bytes.size(); at += max) {
    status =
        debug_log_.Log(LogTag::kPpgFoundBatch, bytes.data() + at, std::min(max, bytes.size() - at));
    if (!status.ok()) return status;
  }
  return pw::OkStatus();
}

void PpgFoundManager::DebugLogCollectionMetadata(const Metadata& m) {
  // Counts collections over the manager's lifetime; unlike the byte counters it isn't reset at the
  // end of a session.
  ++collection_sequence_;
  PW_LOG_DEBUG(
      "seq=%zu start=%llu end=%llu op=%u version=%u counts[accel=%zu gyro=%zu ppg=%zu contr.=%zu]",
      collection_sequence_, static_cast<unsigned long long>(m.start),
      static_cast<unsigned long long>(m.end), static_cast<unsigned>(m.operation_id),
      static_cast<unsigned>(m.version), static_cast<size_t>(m.sample_counts.accel),
      static_cast<size_t>(m.sample_counts.gyro), static_cast<size_t>(m.sample_counts.ppg),
      static_cast<size_t>(m.sample_counts.controller));
}

}  // namespace vek::sensors::ppg_found
