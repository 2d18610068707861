/*
 * Gives nanoapps a view of the optical front end's running operation. PpgClientHelper is one
 * shared object that owns the front-end client and converts its channel and phase data into chrex
 * structures. Each ChrePpgClient configures the two sensors for its nanoapp and keeps its own copy
 * of the operation context, which its getters answer from without asking the front end. That copy
 * is filled at Start and replaced on each operation-switch event, which the helper's callback
 * builds and broadcasts. The calls go in the order Init, Start, Stop, Deinit.
 */
#include "chre/extensions/ppg_client.h"

#include <cstdlib>
#include <cstring>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/platform/log.h"
#include "chre/platform/platform_sensor_manager.h"
#include "pw_assert/check.h"
#include "vud/vud_mem.h"

namespace chre::extensions::sensors::ppg {
namespace {

using vek::sensors::afe::LedChannel;
using vek::sensors::afe::OperationId;
using vek::sensors::afe::PpgClient;

constexpr uint32_t kChannelMaskBits = 0x1FFF;

// Start and Stop dereference the result, so they have to run in the context of a nanoapp.
Nanoapp* CallingNanoapp(const char* function) {
  return EventLoopManagerSingleton::get()->validateChreApiCall(function);
}

// The context hub's sensor worker ("ChreVudWorker"), if the sensors are up.
vud::VudWorker* SensorWorker() {
  // Checked first because the singleton must not be fetched before it is initialised.
  if (!SensorRequestManagerSingleton::isInitialized()) return nullptr;
  return SensorRequestManagerSingleton::get()->getPlatformSensorManager().getWorker();
}

// Pairs with the calloc in OperationSwitchCallback; the event system calls it once the event has
// been delivered.
void FreeEvent(uint16_t /*type*/, void* data) { std::free(data); }

}  // namespace

// --- PpgClientHelper ---------------------------------------------------------

PpgClientHelper::PpgClientHelper() : client_(nullptr) {}

PpgClientHelper& PpgClientHelper::Get() {
  static PpgClientHelper helper;
  return helper;
}

// The front-end client itself is not shut down; just the callback and the initialised mark are
// dropped, so the next InitIfNeeded runs the client's Init again.
void PpgClientHelper::ResetForTest() {
  if (callback_handle_ != 0) client_.RemoveOperationSwitchCallback(callback_handle_);
  callback_handle_ = 0;
  initialized_ = false;
}

bool PpgClientHelper::InitIfNeeded() {
  // The flag is set after success alone, so a call that failed, for example because the sensors
  // were not up yet, can be repeated.
  if (initialized_) return true;
  vud::VudWorker* worker = SensorWorker();
  if (worker == nullptr) {
    LOGE("PpgClientHelper: got null worker");
    return false;
  }
  const vud::VudErr err = client_.Init(worker);
  if (err != vud::kErrNone) {
    LOGE("Failed to init ppg client %d.", static_cast<int>(err));
    return false;
  }
  initialized_ = true;
  return true;
}

bool PpgClientHelper::InitOperationSwitchCallback() {
  // Handle 0 stands for "not registered". All clients share one registration, so a switch is
  // broadcast once however many clients are started.
  if (callback_handle_ != 0) return true;
  uint32_t handle = 0;
  const vud::VudErr err =
      client_.AddOperationSwitchCallback(&PpgClientHelper::OperationSwitchCallback, this, handle);
  if (err != vud::kErrNone) {
    LOGE("Failed to add op switch cb (%d)", static_cast<int>(err));
    return false;
  }
  callback_handle_ = handle;
  return true;
}

bool PpgClientHelper::GetOperationId(uint16_t* id) {
  OperationId op = 0;
  const vud::VudErr err = client_.GetOperationId(op);
  if (err != vud::kErrNone) {
    LOGE("Failed to get op id: %d", static_cast<int>(err));
    return false;
  }
  *id = op;
  return true;
}

bool PpgClientHelper::GetChannelCount(uint32_t* count) {
  const vud::VudErr err = client_.GetChannelCount(*count);
  if (err != vud::kErrNone) {
    LOGE("Failed to get channel count: %d", static_cast<int>(err));
    return false;
  }
  return true;
}

bool PpgClientHelper::GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) {
  PpgClient::ChannelInfo in;
  const vud::VudErr err = client_.GetChannelInfo(channel, &in);
  if (err != vud::kErrNone) {
    LOGE("Failed to get channel %zu info: %d", static_cast<size_t>(channel), static_cast<int>(err));
    return false;
  }
  *info = chrexPpgChannelInfo{};
  info->ambientFifoId[0] = -1;
  info->ambientFifoId[1] = -1;
  info->ledType = in.led_type;
  info->ledId = in.led_id;
  info->channelType = in.channel_type;
  info->categories = in.categories;
  info->ambientPhase = in.ambient_phase;
  info->ledPhase = in.led_phase;
  info->pdMask = in.pd_mask;
  // An ID of -1 means there is no such FIFO; other IDs index the sample values that are passed to
  // the LED and ambient getters.
  info->ambientFifoId[0] = in.ambient_fifo_ids[0];
  info->ambientFifoId[1] = in.ambient_fifo_ids[1];
  info->ledFifoId = in.led_fifo_id;
  return true;
}

bool PpgClientHelper::GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample) {
  // A copy: the front-end client's configuration changes on its own worker.
  vek::sensors::afe::ti::PhaseConfig copy;
  const vek::sensors::afe::ti::PhaseConfig* config = &copy;
  const vud::VudErr err = client_.GetPhaseConfigCopy(phase, copy);
  if (err != vud::kErrNone) {
    LOGE("Failed to get phase %zu config: %d", static_cast<size_t>(phase), static_cast<int>(err));
    return false;
  }
  *sample = chrexPpgPhaseSample{};
  sample->ledCurrent = config->led_current_ma;
  // Limited to what the sample's array holds. numTias gets the limited count, so readers can loop
  // up to it.
  const uint8_t tias =
      config->tia_count < CHREX_PPG_MAX_TIAS ? config->tia_count : CHREX_PPG_MAX_TIAS;
  for (uint8_t i = 0; i < tias; ++i) {
    sample->tia[i].feedbackResistance = static_cast<float>(config->tia[i].rf_ohms);
    sample->tia[i].offsetCurrent = static_cast<float>(config->tia[i].offset);
  }
  sample->numTias = tias;
  return true;
}

bool PpgClientHelper::PopulateChannelInfo(chrexPpgOpContext& context) {
  uint32_t count = 0;
  if (!GetChannelCount(&count)) return false;
  // Too many channels is an error and not cut short, so a context does not describe part of an
  // operation as if it were the whole.
  if (count > CHREX_PPG_MAX_CHANNELS) {
    LOGE("Op has %u channels, at most %u fit", static_cast<unsigned>(count),
         static_cast<unsigned>(CHREX_PPG_MAX_CHANNELS));
    return false;
  }
  context.channelCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    // A failure here leaves the context partly filled. The callers throw it away: Start resets it
    // and the switch callback frees it.
    if (!GetChannelInfo(i, &context.channels[i])) return false;
  }
  return true;
}

bool PpgClientHelper::PopulateInitialPpgPhaseSamples(chrexPpgOpContext& context) {
  const auto& config = client_.config();
  // Without a front-end configuration this succeeds with 0 phases, and IsValidPhaseId then refuses
  // any phase.
  const uint32_t count = config.has_value() ? config->phase_count : 0;
  if (count > CHREX_PPG_MAX_PHASES) {
    LOGE("Op has %u phases, at most %u fit", static_cast<unsigned>(count),
         static_cast<unsigned>(CHREX_PPG_MAX_PHASES));
    return false;
  }
  context.phaseCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (!GetInitialPpgPhaseSample(i, &context.phases[i])) return false;
  }
  return true;
}

bool PpgClientHelper::GetOpContext(chrexPpgOpContext& context) {
  // Stops at the first step that fails, so the context is usable just when the result is true.
  return GetOperationId(&context.operationId) && PopulateChannelInfo(context) &&
         PopulateInitialPpgPhaseSamples(context);
}

bool PpgClientHelper::SetLedChannels(PpgClientId id, const LedChannel* channels, size_t count) {
  return client_.SetLedChannels(id, channels, count) == vud::kErrNone;
}

// Called by the front-end client when the operation changes. It takes a full snapshot of the new
// operation on the heap, because the event is handled later. If a step fails the snapshot is freed
// and nothing is posted, so clients keep the context they had.
void PpgClientHelper::OperationSwitchCallback(void* context, OperationId id) {
  auto* helper = static_cast<PpgClientHelper*>(context);
  auto* data = static_cast<chrexPpgSensorAfeOperationSwitchEventData*>(
      std::calloc(1, sizeof(chrexPpgSensorAfeOperationSwitchEventData)));
  if (data == nullptr) {
    LOG_OOM();
    return;
  }
  if (!helper->PopulateChannelInfo(*data)) {
    LOGE("Failed to populate channels");
    std::free(data);
    return;
  }
  if (!helper->PopulateInitialPpgPhaseSamples(*data)) {
    LOGE("Failed to populate phase samples");
    std::free(data);
    return;
  }
  // The ID comes from the callback's argument, not from GetOperationId as in GetOpContext.
  data->operationId = id;
  // Ownership of data passes to the event, so it must not be used or freed after this.
  EventLoopManagerSingleton::get()->postEventOrDie(CHREX_EVENT_PPG_OPERATION_SWITCH, data,
                                                   &FreeEvent);
}

// --- ChrePpgClient -----------------------------------------------------------

bool ChrePpgClient::Init() {
  if (initialized_) return true;
  if (!PpgClientHelper::Get().Init()) {
    LOGE("Failed to init PPG client");
    return false;
  }
  if (!chreSensorFindDefault(CHREX_SENSOR_TYPE_PPG, &ppg_handle_)) {
    LOGE("CHRE_VENDOR_SENSOR_TYPE_PPG not found");
    return false;
  }
  if (!chreSensorFindDefault(CHREX_SENSOR_TYPE_PPG_CONTROLLER, &controller_handle_)) {
    LOGE("CHRE_VENDOR_SENSOR_TYPE_PPG_CONTROLLER not found");
    return false;
  }
  // Set once the front end and both sensors have been found, so a failed Init can be called again.
  initialized_ = true;
  return true;
}

bool ChrePpgClient::Start() {
  // Starting before Init is a programming error and halts the firmware, since the sensor handles
  // would not be valid.
  PW_CHECK(initialized_);
  // A started client gets past this just to apply new rates.
  if (started_ && !reconfigure_pending) return true;
  if (!chreSensorConfigure(controller_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, interval_ns,
                           latency_ns)) {
    LOGE("Failed to start ppg controller sensor");
    return false;
  }
  if (!chreSensorConfigure(ppg_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, interval_ns,
                           latency_ns)) {
    LOGE("Failed to start ppg sensor");
    return false;
  }
  reconfigure_pending = false;
  // A change of rates ends here: the context and the broadcast registration from the first start
  // stay in place.
  if (started_) return true;

  context_.emplace();
  *context_ = chrexPpgOpContext{};
  if (!PpgClientHelper::Get().GetOpContext(*context_)) {
    LOGE("Failed to init op context");
    // Not fatal: the client starts without a context, its getters return false, and the next
    // operation-switch event supplies one.
    context_.reset();
  }
  if (!PpgClientHelper::Get().InitOperationSwitchCallback()) {
    LOGE("Failed to init op switch callback");
    return false;
  }
  // Operation switches are broadcast, so the nanoapp has to register for them; it then passes the
  // event's data to ProcessOpSwitchEvent.
  CallingNanoapp(__func__)->registerForBroadcastEvent(CHREX_EVENT_PPG_OPERATION_SWITCH);
  started_ = true;
  return true;
}

bool ChrePpgClient::Stop() {
  if (!started_) return true;
  reconfigure_pending = false;
  context_.reset();
  // A failed step does not end the shutdown; the remaining steps are still tried and the failure
  // is reported at the end.
  bool ok = true;
  if (!chreSensorConfigure(ppg_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    LOGE("Failed to stop ppg sensor");
    ok = false;
  }
  if (!chreSensorConfigure(controller_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    LOGE("Failed to stop ppg controller sensor");
    ok = false;
  }
  CallingNanoapp(__func__)->unregisterForBroadcastEvent(CHREX_EVENT_PPG_OPERATION_SWITCH);
  // Drops this client's LED selection. SetLedChannels checks initialized_, which is why Deinit
  // clears that flag after Stop.
  if (!SetLedChannels(nullptr, 0)) {
    LOGE("Failed to reset LED channels");
    ok = false;
  }
  // After a failure the client still counts as started, so Stop can be called again instead of
  // returning early.
  if (ok) started_ = false;
  return ok;
}

bool ChrePpgClient::Deinit() {
  if (!Stop()) return false;
  initialized_ = false;
  return true;
}

bool ChrePpgClient::SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count) {
  PW_CHECK(initialized_);
  // Either a zero count or a null array clears the selection.
  if (count == 0 || channels == nullptr) {
    return PpgClientHelper::Get().SetLedChannels(id_, nullptr, 0);
  }
  // The front end takes its own LedChannel type, so the entries are converted into a temporary
  // array that is freed below on success and failure alike.
  auto* copy = static_cast<LedChannel*>(
      vud::VudAlloc(vud::kVudHeapMain, static_cast<uint32_t>(count * sizeof(LedChannel))));
  if (copy == nullptr) {
    LOGE("Failed to allocate memory for %d LED channels", static_cast<int>(count));
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    copy[i].led = channels[i].led;
    // Keeps the low 13 bits: a mask of 0xE001 becomes 0x0001.
    copy[i].channel_mask = channels[i].channelMask & kChannelMaskBits;
  }
  const bool ok = PpgClientHelper::Get().SetLedChannels(id_, copy, count);
  vud::VudFree(copy);
  return ok;
}

bool ChrePpgClient::GetChannelCount(uint32_t* count) const {
  if (!context_.has_value()) return false;
  *count = context_->channelCount;
  return true;
}

bool ChrePpgClient::GetCurrentOperationId(uint16_t* id) const {
  if (!context_.has_value()) return false;
  *id = context_->operationId;
  return true;
}

// The bounds check behind the channel getters. It covers the missing context as well, so they can
// use context_ once it passes.
bool ChrePpgClient::IsValidChannelId(uint32_t channel) const {
  if (!context_.has_value()) {
    LOGE("No op context");
    return false;
  }
  if (channel >= context_->channelCount) {
    LOGE("Op %hu has no channel %zu", context_->operationId, static_cast<size_t>(channel));
    return false;
  }
  return true;
}

bool ChrePpgClient::IsValidPhaseId(uint32_t phase) const {
  if (!context_.has_value()) {
    LOGE("No op context");
    return false;
  }
  if (phase >= context_->phaseCount) {
    LOGE("Op %hu has no phase %zu", context_->operationId, static_cast<size_t>(phase));
    return false;
  }
  return true;
}

bool ChrePpgClient::GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const {
  if (!IsValidChannelId(channel)) return false;
  *info = context_->channels[channel];
  return true;
}

bool ChrePpgClient::GetLedDataByChannelId(uint32_t channel, const float* values,
                                          int32_t* out) const {
  if (!IsValidChannelId(channel)) return false;
  const int16_t id = context_->channels[channel].ledFifoId;
  if (id == -1) {
    LOGE("Op %hu, channel %zu has no LED FIFO", context_->operationId,
         static_cast<size_t>(channel));
    return false;
  }
  *out = static_cast<int32_t>(values[id]);
  return true;
}

bool ChrePpgClient::GetAmbientDataByChannelId(uint32_t channel, const float* values,
                                              int32_t* out) const {
  if (!IsValidChannelId(channel)) return false;
  const chrexPpgChannelInfo& info = context_->channels[channel];
  // Channel type 1 averages two ambient FIFOs; the others read just the first.
  const uint8_t ids = info.channelType == 1 ? 2 : 1;
  int32_t sum = 0;
  for (uint8_t i = 0; i < ids; ++i) {
    const int16_t id = info.ambientFifoId[i];
    if (id == -1) {
      LOGE("Op %hu, channel %zu has no %hhu-th ambient FIFO", context_->operationId,
           static_cast<size_t>(channel), i);
      return false;
    }
    // The fraction is cut off after each addition: 10.6 and 10.6 give 10, then 20, and 20 / 2 =
    // 10.
    sum = static_cast<int32_t>(static_cast<float>(sum) + values[id]);
  }
  *out = sum / ids;
  return true;
}

// This is the phase's configuration as of the last context, not a live reading;
// PackControllerSampleIntoPhaseSample handles those.
bool ChrePpgClient::GetInitialPpgPhaseSample(uint32_t phase, chrexPpgPhaseSample* sample) const {
  if (!IsValidPhaseId(phase)) return false;
  *sample = context_->phases[phase];
  return true;
}

bool ChrePpgClient::PackControllerSampleIntoPhaseSample(
    const chrexSensorPpgControllerSampleData& reading, chrexPpgPhaseSample* sample) const {
  const float phase_value = reading.values[0];
  // A negative or non-finite phase is no phase.
  if (!(phase_value >= 0.0f && phase_value < 4294967296.0f)) {
    LOGE("Bad phase id in controller sample");
    return false;
  }
  // The check above keeps out values that do not fit 32 bits, for which this conversion is
  // undefined. A fraction is cut off, so 3.7 means phase 3.
  const auto phase = static_cast<uint32_t>(phase_value);
  if (!IsValidPhaseId(phase)) return false;
  sample->ledCurrent = reading.values[1];
  // The reading does not say how many pairs it holds, so the count comes from the context for that
  // phase.
  sample->numTias = context_->phases[phase].numTias;
  for (uint8_t i = 0; i < sample->numTias && i < CHREX_PPG_MAX_TIAS; ++i) {
    // After the phase and the LED current, the values come in pairs: TIA 0 uses values[2] and [3],
    // TIA 1 uses [4] and [5]. Entries from numTias on keep what the caller had in them.
    sample->tia[i].feedbackResistance = reading.values[2 + 2 * i];
    sample->tia[i].offsetCurrent = reading.values[3 + 2 * i];
  }
  return true;
}

void ChrePpgClient::ProcessOpSwitchEvent(const void* eventData) {
  if (eventData == nullptr) return;
  // Creates the context if Start could not get one, and otherwise replaces the old one whole.
  context_.emplace();
  // Copied because the event's memory is freed after delivery. The data must begin with a complete
  // chrexPpgOpContext, as its size is not checked.
  std::memcpy(&*context_, eventData, sizeof(chrexPpgOpContext));
}

}  // namespace chre::extensions::sensors::ppg
