// Keeps a client-side copy of the sensor's PPG configuration and answers questions about its
// phases and channels from it. Config events replace the copy through OnPpgConfigEvent, which then
// reports operation switches, and SetControllerSample patches it with closed-loop values between
// events. mutex_ guards the copy and its timestamp, and user callbacks run after it is released.
// Until the first event arrives, queries fail with kErrInvalidArg. LED and GSR settings travel the
// other way, as requests to the sensor.
#define PW_LOG_MODULE_NAME "PpgClient"

#include "vek/sensors/afe/ppg_client.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "pw_log/log.h"
#include "pw_metric/metric.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/ppg/ppg_sensor.h"
#include "vek/sensors/afe/ti/ppg/ppg_util.h"
#include "vud/vud_client.h"
#include "vud/vud_mem.h"
#include "vud/vud_time.h"

namespace vek::sensors::afe {
namespace {

constexpr uint32_t kSetLedChannelsReqType = 1012;
constexpr uint32_t kSetGsrEnforceReqType = 1013;
constexpr uint32_t kLogEvery = 101;  // once, then silent for the next 100

pw::metric::Group& PpgClientMetrics() {
  // Created on first use, so the counters defined below can join the group whatever the order of
  // static initialization.
  static pw::metric::Group group("ppg_client", true);
  return group;
}

VEK_AFE_COUNTER(PpgClientMetrics, null_ppg_config, "null_ppg_config");
VEK_AFE_COUNTER(PpgClientMetrics, channel_amb_errors, "channel_amb_errors");
VEK_AFE_COUNTER(PpgClientMetrics, amb_fifo_id_errors, "amb_fifo_id_errors");
VEK_AFE_COUNTER(PpgClientMetrics, null_channels, "null_channels");
VEK_AFE_COUNTER(PpgClientMetrics, invalid_channel_id, "invalid_channel_id");

// Shared by every client of the process.
uint32_t null_config_logs = 0;
uint32_t null_channel_logs = 0;

template <typename Req>
ClientRequestPtr<Req> MakeRequest() {
  // The allocation may yield null, which both setters check for and report as kErrExhausted.
  return ClientRequestPtr<Req>(new (vud::kVudHeapMain) ClientRequest<Req>(nullptr));
}

}  // namespace

PpgClient::PpgClient(SampleCallback callback, ConfigCallback config_callback, uint32_t priority)
    : Base(ti::PpgSensor::kName, std::move(callback), priority),
      config_callback_(std::move(config_callback)) {
  mutex_.Init();
}

// The listener was registered with a raw pointer to this object, so it has to be gone before the
// object is.
PpgClient::~PpgClient() { DetachConfigEventListener(); }

vud::VudErr PpgClient::Init(vud::VudWorker* worker) {
  const vud::VudErr err = Base::Init(worker);
  if (err != vud::kErrNone) return err;
  // Has to be stored before the listener is attached, because AddListener is given this worker.
  worker_ = worker;
  return AttachConfigEventListener();
}

// The listener goes first, so configuration events stop before the base is taken down. The
// destructor's later detach then finds a null listener and does nothing.
void PpgClient::Deinit() {
  DetachConfigEventListener();
  Base::Deinit();
}

// Drops the old configuration first, so nothing stale is served while waiting for the next event.
// The lock covers only that step, since OnPpgConfigEvent takes the same mutex.
vud::VudErr PpgClient::AttachConfigEventListener() {
  {
    vud::VudLockGuard lock(mutex_);
    config_.reset();
  }
  vud::VudEventType* type = ti::ConfigEventManager<ti::PpgConfig>::GetInstance().event_type();
  if (type == nullptr) {
    PW_LOG_ERROR("Got null PPG config event type");
    return vud::kErrInvalidArg;
  }
  // Makes a repeated Init replace the listener; otherwise each event would be handled twice.
  DetachConfigEventListener();
  return type->AddListener(worker_, &PpgClient::OnConfigEvent, this, &config_listener_);
}

void PpgClient::DetachConfigEventListener() {
  if (config_listener_ == nullptr) return;
  vud::VudEventType* type = ti::ConfigEventManager<ti::PpgConfig>::GetInstance().event_type();
  if (type != nullptr) type->RemoveListener(config_listener_);
  // Cleared even when the event type is gone, so the handle is not used again.
  config_listener_ = nullptr;
}

// Static entry point for the event system. ctx is the pointer given to AddListener, and the cast
// of the event holds because the listener is attached only to the PPG config type.
void PpgClient::OnConfigEvent(void* ctx, vud::VudEvent* event) {
  auto* self = static_cast<PpgClient*>(ctx);
  self->OnPpgConfigEvent(static_cast<ti::ConfigEvent<ti::PpgConfig>*>(event)->config());
}

// Call with mutex_ held. A missing configuration and one without an operation id both give
// kNoOperation, so a stopped sensor looks like a switch to that id.
OperationId PpgClient::CurrentOperationId() const {
  return config_.has_value() && config_->op.id.has_value() ? *config_->op.id : kNoOperation;
}

// Call with mutex_ held. A missing channel list counts as 0, the same as an empty one;
// GetChannelCount validates first to tell them apart.
size_t PpgClient::ChannelCount() const {
  return config_.has_value() && config_->op.channel_contexts.has_value()
             ? config_->op.channel_contexts->size()
             : 0;
}

void PpgClient::OnPpgConfigEvent(const ti::PpgConfig& config) {
  OperationId previous_id, id;
  size_t previous_channels, channels;
  {
    vud::VudLockGuard lock(mutex_);
    // The old and new values are read under the same lock as the assignment, so no other update
    // can slip in between and hide or invent a switch.
    previous_id = CurrentOperationId();
    previous_channels = ChannelCount();
    config_ = config;
    // Controller samples older than this moment describe the previous configuration, and
    // SetControllerSample drops them.
    last_config_time_ns_ = vud::VudGetCurrentTimeNs();
    id = CurrentOperationId();
    channels = ChannelCount();
  }
  // Callbacks run without the lock: they may ask the client.
  if (config_callback_) config_callback_(config);
  // config_callback_ has seen every event by now; switch callbacks go on only for a new operation
  // or channel count. Operation 100 going from two channels to one counts as a switch, a changed
  // LED current alone does not.
  if (id == previous_id && channels == previous_channels) return;
  // Most recently added first; a callback may remove callbacks.
  std::array<std::pair<uint32_t, uint32_t>, kMaxOperationSwitchCallbacks> order{};  // order, handle
  size_t n = 0;
  for (const CallbackSlot& slot : callbacks_) {
    if (slot.handle != 0) order[n++] = {slot.order, slot.handle};
  }
  // Insertion sort, largest order number first: 1, 3, 2 becomes 3, 2, 1. Numbers are handed out in
  // rising order, so the largest is the newest callback.
  for (size_t i = 1; i < n; ++i) {
    for (size_t j = i; j > 0 && order[j - 1].first < order[j].first; --j)
      std::swap(order[j - 1], order[j]);
  }
  for (size_t i = 0; i < n; ++i) {
    // Each handle is looked up again instead of keeping a slot pointer, so a callback that an
    // earlier one removed is no longer found and is skipped.
    for (CallbackSlot& slot : callbacks_) {
      if (slot.handle == order[i].second) {
        slot.callback(slot.context, id);
        break;
      }
    }
  }
}

// Call with mutex_ held. No configuration gives kErrInvalidArg, a configuration without channels
// gives kErrUnavailable, and the second is checked only for callers that need channels. Each
// failure is counted, even when its log line is suppressed.
vud::VudErr PpgClient::ValidatePpgConfig(bool need_channels) const {
  if (!config_.has_value()) {
    if (null_config_logs++ % kLogEvery == 0) PW_LOG_ERROR("Null PPG config");
    null_ppg_config.Increment();
    return vud::kErrInvalidArg;
  }
  if (need_channels && !config_->op.channel_contexts.has_value()) {
    if (null_channel_logs++ % kLogEvery == 0) PW_LOG_ERROR("PPG config has null channels");
    null_channels.Increment();
    return vud::kErrUnavailable;
  }
  return vud::kErrNone;
}

vud::VudErr PpgClient::GetChannelCount(uint32_t& out) const {
  vud::VudLockGuard lock(mutex_);
  const vud::VudErr err = ValidatePpgConfig(true);
  if (err != vud::kErrNone) return err;
  out = static_cast<uint32_t>(ChannelCount());
  return vud::kErrNone;
}

vud::VudErr PpgClient::GetSensorMask(uint8_t& out) const {
  vud::VudLockGuard lock(mutex_);
  const vud::VudErr err = ValidatePpgConfig(false);
  if (err != vud::kErrNone) return err;
  out = config_->op.sensor_mask;
  return vud::kErrNone;
}

// Succeeds with kNoOperation when a configuration is stored but has no operation id.
vud::VudErr PpgClient::GetOperationId(OperationId& out) const {
  vud::VudLockGuard lock(mutex_);
  const vud::VudErr err = ValidatePpgConfig(false);
  if (err != vud::kErrNone) return err;
  out = CurrentOperationId();
  return vud::kErrNone;
}

// Call with mutex_ held. The pointer leads into config_ itself, so the next event or controller
// sample changes what it shows.
vud::VudErr PpgClient::FindPhase(size_t index, const ti::PhaseConfig** out) const {
  if (config_.has_value() && index >= config_->phase_count) return vud::kErrOutOfRange;
  const vud::VudErr err = ValidatePpgConfig(false);
  if (err != vud::kErrNone) return err;
  // phase_count arrives with the configuration, so the index is also held to the real size of the
  // phase array.
  if (index >= config_->phase_count || index >= ti::kMaxPhases) return vud::kErrOutOfRange;
  *out = &config_->phases[index];
  return vud::kErrNone;
}

// The lock ends on return but the pointer stays in use, so its fields can change under the caller.
// GetPhaseConfigCopy gives a stable snapshot.
vud::VudErr PpgClient::GetPhaseConfig(size_t index, const ti::PhaseConfig** out) const {
  vud::VudLockGuard lock(mutex_);
  return FindPhase(index, out);
}

// The result is gathered in a local and copied out at the end, so a failed call leaves *out
// unchanged. A channel without ambient samples fails as a whole, even though its LED data is
// known.
vud::VudErr PpgClient::GetChannelInfo(size_t index, ChannelInfo* out) const {
  vud::VudLockGuard lock(mutex_);
  vud::VudErr err = ValidatePpgConfig(true);
  if (err != vud::kErrNone) return err;
  const auto channels = *config_->op.channel_contexts;
  if (index >= channels.size()) {
    PW_LOG_ERROR("No channel %zu in Op%u", index, static_cast<unsigned>(CurrentOperationId()));
    invalid_channel_id.Increment();
    return vud::kErrOutOfRange;
  }
  const ti::ops::ChannelContext& c = channels[index];
  // Both ids come from the channel table and index fixed arrays below, so they are checked before
  // use.
  if (c.phase_id >= ti::kMaxPhases || c.tia_id >= 4) {
    PW_LOG_ERROR("No channel %zu in Op%u", index, static_cast<unsigned>(CurrentOperationId()));
    invalid_channel_id.Increment();
    return vud::kErrOutOfRange;
  }
  const ti::PhaseConfig& phase = config_->phases[c.phase_id];
  ChannelInfo info;
  info.led_id = phase.led_id;
  // An LED id outside the table is reported as type 0, not as an error.
  info.led_type = phase.led_id < config_->leds.size() ? config_->leds[phase.led_id].led_type : 0;
  info.channel_type = static_cast<uint8_t>(c.led_type);
  info.categories = c.channel_bits;
  // A negative id means no ambient phase and becomes 0, so 0 here does not by itself prove that
  // phase 0 is used.
  info.ambient_phase =
      c.ambient_phase_ids[0] < 0 ? 0 : static_cast<uint8_t>(c.ambient_phase_ids[0]);
  info.led_phase = c.phase_id;
  info.pd_mask = phase.tia[c.tia_id].pd_mask;
  // Step 1 is the LED step. Sample ids of {-1, 2, -1, -1} give FIFO id 2.
  info.led_fifo_id = phase.tia[c.tia_id].fifo_sample_ids[1];
  ti::PpgUtil::AmbientIds ids{-1, -1};
  size_t count = 0;
  err = ti::PpgUtil::GetAmbientFifoSampleIdsByChannelId(*config_, c, ids, count, 2);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get ambient FIFO ID for channel %zu in Op%u: %d", index,
                 static_cast<unsigned>(CurrentOperationId()), static_cast<int>(err));
    amb_fifo_id_errors.Increment();
    return err;
  }
  for (size_t i = 0; i < count; ++i) info.ambient_fifo_ids[i] = ids[i];
  *out = info;
  return vud::kErrNone;
}

// values is one FIFO frame, indexed by sample id. An id of -1, or one beyond n, gives
// kErrUnavailable.
vud::VudErr PpgClient::GetLedDataByChannelId(size_t index, const float* values, size_t n,
                                             int32_t& out) const {
  vud::VudLockGuard lock(mutex_);
  const vud::VudErr err = ValidatePpgConfig(true);
  if (err != vud::kErrNone) return err;
  const auto channels = *config_->op.channel_contexts;
  if (index >= channels.size()) return vud::kErrOutOfRange;
  const ti::ops::ChannelContext& c = channels[index];
  if (c.phase_id >= ti::kMaxPhases || c.tia_id >= 4) return vud::kErrOutOfRange;
  const int16_t id = config_->phases[c.phase_id].tia[c.tia_id].fifo_sample_ids[1];
  if (id < 0 || static_cast<size_t>(id) >= n) return vud::kErrUnavailable;
  // The cast drops the fraction: 900.9 becomes 900.
  out = static_cast<int32_t>(values[id]);
  return vud::kErrNone;
}

// Averages the channel's ambient samples before dropping the fraction: 10.7 and 11.6 average
// 11.15, which gives 11. A failed average is logged and counted, a bad index just returned.
vud::VudErr PpgClient::GetAmbientDataByChannelId(size_t index, const float* values, size_t n,
                                                 int32_t& out) const {
  vud::VudLockGuard lock(mutex_);
  vud::VudErr err = ValidatePpgConfig(true);
  if (err != vud::kErrNone) return err;
  const auto channels = *config_->op.channel_contexts;
  if (index >= channels.size()) return vud::kErrOutOfRange;
  float ambient = 0.0f;
  err =
      ti::PpgUtil::GetAverageAmbientDataByChannelId(*config_, channels[index], values, n, ambient);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get ambient for channel %zu in Op%u: %d", index,
                 static_cast<unsigned>(CurrentOperationId()), static_cast<int>(err));
    channel_amb_errors.Increment();
    return err;
  }
  out = static_cast<int32_t>(ambient);
  return vud::kErrNone;
}

// Writes closed-loop results into the stored phase. values holds the phase id, the LED current,
// then a resistance and offset pair for each of four amplifiers.
vud::VudErr PpgClient::SetControllerSample(const ti::PpgControllerSample& sample) {
  vud::VudLockGuard lock(mutex_);
  const float phase_value = sample.values[0];
  // Converting a negative, NaN or too large float to uint32_t is undefined, so such values become
  // the highest id, which the range checks refuse.
  const uint32_t phase_id = phase_value >= 0.0f && phase_value < 4294967296.0f
                                ? static_cast<uint32_t>(phase_value)
                                : 0xFFFFFFFFu;
  if (config_.has_value() && phase_id >= config_->phase_count) return vud::kErrOutOfRange;
  const vud::VudErr err = ValidatePpgConfig(false);
  if (err != vud::kErrNone) return err;
  if (phase_id >= config_->phase_count || phase_id >= ti::kMaxPhases) return vud::kErrOutOfRange;
  // An older sample is ignored without an error, as it would overwrite newer settings. One with an
  // equal time is still applied.
  if (sample.timestamp_ns < last_config_time_ns_) return vud::kErrNone;
  // Raises the limit, so samples take effect in time order as well as after the configuration.
  last_config_time_ns_ = sample.timestamp_ns;
  ti::PhaseConfig& phase = config_->phases[phase_id];
  phase.led_current_ma = sample.values[1];
  for (size_t t = 0; t < 4; ++t) {
    // Amplifier t uses entries 2 + 2t and 3 + 2t, so amplifier 3 reads entries 8 and 9.
    phase.tia[t].rf_ohms = static_cast<uint32_t>(sample.values[2 + 2 * t]);
    phase.tia[t].offset = static_cast<int32_t>(sample.values[3 + 2 * t]);
  }
  return vud::kErrNone;
}

vud::VudErr PpgClient::GetPhaseConfigCopy(size_t index, ti::PhaseConfig& out) const {
  vud::VudLockGuard lock(mutex_);
  const ti::PhaseConfig* phase = nullptr;
  const vud::VudErr err = FindPhase(index, &phase);
  if (err == vud::kErrNone) out = *phase;
  return err;
}

// Takes the first free slot and returns kErrNoSpace when there is none. If an operation is already
// running, the callback is called at once, so the caller need not wait for the next switch.
vud::VudErr PpgClient::AddOperationSwitchCallback(OperationSwitchCallback callback, void* context,
                                                  uint32_t& handle) {
  for (CallbackSlot& slot : callbacks_) {
    if (slot.handle != 0) continue;
    slot.handle = next_handle_++;
    // Handle 0 marks a free slot, so the counter skips it when it wraps.
    if (next_handle_ == 0) next_handle_ = 1;
    slot.order = next_order_++;
    slot.callback = std::move(callback);
    slot.context = context;
    // Set before the callback can run, so the callback may already use its handle.
    handle = slot.handle;
    OperationId id;
    {
      vud::VudLockGuard lock(mutex_);
      id = CurrentOperationId();
    }
    if (id != kNoOperation) slot.callback(slot.context, id);
    return vud::kErrNone;
  }
  PW_LOG_ERROR("No room for another operation switch callback");
  return vud::kErrNoSpace;
}

vud::VudErr PpgClient::RemoveOperationSwitchCallback(uint32_t handle) {
  for (CallbackSlot& slot : callbacks_) {
    // Handle 0 is refused up front, since it would match any free slot.
    if (handle == 0 || slot.handle != handle) continue;
    slot = CallbackSlot{};
    return vud::kErrNone;
  }
  return vud::kErrNotFound;
}

// A null or empty list is still sent, as a request with no channel list. If building the list
// fails, the request is dropped unsent and the error returned.
vud::VudErr PpgClient::SetLedChannels(PpgClientId id, const LedChannel* channels, size_t count) {
  auto req = MakeRequest<vud::VudSetPpgLedChannelsReq>();
  if (req == nullptr) {
    PW_LOG_ERROR("Failed to create set LED request");
    return vud::kErrExhausted;
  }
  req->client_id = id;
  if (channels != nullptr && count != 0) {
    // The list is sized first, then filled entry by entry; the loop ends at the first entry that
    // fails.
    vud::VudErr err = req->BuildChannelList(static_cast<uint32_t>(count));
    for (size_t i = 0; err == vud::kErrNone && i < count; ++i) {
      err = req->AddChannel(channels[i].led, channels[i].channel_mask);
    }
    if (err != vud::kErrNone) return err;
  }
  req->SetReqType(kSetLedChannelsReqType);
  return SendRequest(std::move(req));
}

vud::VudErr PpgClient::SetGsrEnforce(PpgClientId id, bool enforce) {
  auto req = MakeRequest<vud::VudSetGsrEnforceReq>();
  if (req == nullptr) {
    PW_LOG_ERROR("Failed to create GSR enforce request");
    return vud::kErrExhausted;
  }
  req->client_id = id;
  req->enforce = enforce;
  req->SetReqType(kSetGsrEnforceReqType);
  return SendRequest(std::move(req));
}

// Only subscribes to the controller's samples and keeps no configuration of its own.
PpgControllerClient::PpgControllerClient(SampleCallback callback, uint32_t priority)
    : ClientBase(ti::PpgController::kName, std::move(callback), priority) {}

}  // namespace vek::sensors::afe
