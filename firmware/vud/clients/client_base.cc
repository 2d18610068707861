/*
 * Connects firmware code to sensors over the loopback transport. ClientCore opens the transport
 * and a sample channel in Init, and Start sends a request whose response brings the sampling id
 * that Stop has to name; sample batches arrive through the channel callback. Beside it,
 * ClientReadyListenerImpl runs a callback once the framework is ready, and TransformConfigClient
 * passes on the transform events of one sensor. Sensors are found by name and priority through
 * Util.
 */
#include "vek/sensors/client_base.h"

#include <cstring>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_msg.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_vector.h"

namespace vek::sensors {

using vud::VudErr;

namespace {

constexpr int32_t kStartSamplingReqType = 8;
constexpr int32_t kStopSamplingReqType = 9;

// Both callers turn a null result into kErrExhausted.
template <typename Req>
ClientRequestPtr<Req> MakeRequest(typename ClientRequest<Req>::Completion completion) {
  return ClientRequestPtr<Req>(new (vud::kVudHeapMain) ClientRequest<Req>(std::move(completion)));
}

}  // namespace

namespace client_internal {
void LogSendAsyncFailure(VudErr err) {
  PW_LOG_ERROR("err %d: send async request failed", static_cast<int>(err));
}
}  // namespace client_internal

// A record is an 8-byte timestamp followed by floats. A 24-byte record has room for (24 - 8) / 4 =
// 4 values: an event with 6 is cut to 4, and one with 3 leaves the last float zero. record_size
// must be at least 8, as the subtraction is unsigned and would wrap.
void CopyEventToRecord(const vud::VudSampleEventNew& event, uint32_t values, void* record,
                       size_t record_size) {
  std::memset(record, 0, record_size);
  std::memcpy(record, &event.timestamp_ns, sizeof(uint64_t));
  const uint32_t room = static_cast<uint32_t>((record_size - sizeof(uint64_t)) / sizeof(float));
  const uint32_t n = values < room ? values : room;
  if (n != 0 && event.values != nullptr) {
    std::memcpy(static_cast<uint8_t*>(record) + sizeof(uint64_t), event.values, n * sizeof(float));
  }
}

// --- Client ---

VudErr ClientCore::Init(vud::VudWorker* worker) {
  if (worker == nullptr) {
    PW_LOG_ERROR("Null worker");
    return vud::kErrInvalidArg;
  }
  // A repeated Init reports success but keeps the first worker and ignores the new one.
  if (transport_) {
    PW_LOG_WARN("Already initialized");
    return vud::kErrNone;
  }
  worker_ = worker;
  VudErr err = vud::VudLoopbackTransportClient::Create(&transport_, vud::kVudHeapMain);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Create transport client failed, err %d", static_cast<int>(err));
    // A non-null transport_ marks the client as initialised, so every failure path clears it.
    // Otherwise a retry would report success without a working connection.
    transport_ = nullptr;
    return err;
  }
  err = transport_->Connect();
  if (err != vud::kErrNone) {
    transport_ = nullptr;
    PW_LOG_ERROR("Connect to server failed, err %d", static_cast<int>(err));
    return err;
  }
  err = vud::VudSampleEventChannelMgr::CreateLocalChannel(transport_->server(), worker, &channel_,
                                                          /*client_id=*/0);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Create sample event channel failed, err %d", static_cast<int>(err));
    transport_->Disconnect();
    transport_ = nullptr;
    channel_ = nullptr;
    return err;
  }
  if (has_sample_callback()) channel_->SetCallback(&ClientCore::SampleEventCallback, this);
  return vud::kErrNone;
}

void ClientCore::Deinit() {
  if (transport_) {
    // The listener is removed through the transport's event type, so this has to happen while
    // transport_ is still held.
    if (connection_listener_ != nullptr && transport_->connection_event_type() != nullptr) {
      transport_->connection_event_type()->RemoveListener(connection_listener_);
    }
    connection_listener_ = nullptr;
    transport_->Disconnect();
    worker_ = nullptr;
  }
  transport_ = nullptr;
  // Makes the next LookUpServer search by name again instead of using the old handle.
  server_handle_ = 0;
  if (channel_) {
    // The channel holds a raw pointer to this client, so the callback is cleared before the
    // channel is unregistered and released.
    channel_->SetCallback(nullptr, nullptr);
    vud::VudSampleEventChannelMgr::UnregisterChannel(channel_.get());
    channel_ = nullptr;
  }
}

void ClientCore::SampleEventCallback(void* ctx,
                                     const vud::VudLocalSampleEventChannel::CallbackData* data) {
  if (ctx == nullptr || data == nullptr || data->batch == nullptr) return;
  static_cast<ClientCore*>(ctx)->HandleSampleBatch(*data->batch);
}

// Caches the handle after the first successful search. Zero means "not looked up yet", so a handle
// of 0 counts as a failure, and a lookup error of whatever kind is returned as kErrNotFound.
VudErr ClientCore::LookUpServer() {
  if (server_handle_ != 0) return vud::kErrNone;
  unsigned int handle = 0;
  const VudErr err = Util::GetSensorHandleByName(sensor_name_, priority_, handle);
  if (err != vud::kErrNone || handle == 0) {
    PW_LOG_ERROR("NotFound server name %s (priority=%u)", sensor_name_,
                 static_cast<unsigned>(priority_));
    return vud::kErrNotFound;
  }
  server_handle_ = handle;
  return vud::kErrNone;
}

// Success means that the request was sent, not that sampling runs; the outcome arrives later in
// OnStartSamplingResponse.
VudErr ClientCore::Start(const ClientDefaultConfig& config) {
  auto req = MakeRequest<vud::VudStartSamplingReq>(
      [this](const vud::VudResp& resp) { OnStartSamplingResponse(resp); });
  if (req == nullptr) {
    PW_LOG_ERROR("Failed to create start request");
    return vud::kErrExhausted;
  }
  if (channel_) req->channel_handle = channel_->handle();
  req->period_ns = config.sampling_period_ns;
  req->max_latency_ns = config.max_latency_ns;
  req->low_power_memory = true;
  req->android_time = config.android_time;
  req->passive = config.passive;
  req->reporting_mode = config.reporting_mode;
  req->transform_level = config.transform_level;
  // The src setting takes effect in continuous mode only; other reporting modes send false.
  req->enable_src = config.reporting_mode == vud::kVudReportingModeContinuous ? config.src : false;
  req->client_id = 0;
  req->SetReqType(kStartSamplingReqType);
  // Set before sending, because a response handled before SendRequest returns would otherwise look
  // like one for a client already stopped, and its run would be ended.
  started_ = true;
  const VudErr err = SendRequest(std::move(req));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Start request failed, err: %d", static_cast<int>(err));
    started_ = false;
  }
  return err;
}

// No completion is attached, so the caller learns only whether the request could be sent.
VudErr ClientCore::SendStopRequest(uint32_t sampling_id) {
  auto req = MakeRequest<vud::VudStopSamplingReq>(nullptr);
  if (req == nullptr) {
    PW_LOG_ERROR("Failed to create stop request");
    return vud::kErrExhausted;
  }
  req->sampling_id = sampling_id;
  req->SetReqType(kStopSamplingReqType);
  return SendRequest(std::move(req));
}

VudErr ClientCore::Stop() {
  // Cleared before the id is checked. If the start response is still outstanding, sampling_id_ is
  // 0 and nothing is sent here; the response handler then sees started_ false and stops the run
  // itself.
  started_ = false;
  if (sampling_id_ == 0) {
    PW_LOG_WARN("Client not started");
    return vud::kErrNone;
  }
  const VudErr err = SendStopRequest(sampling_id_);
  sampling_id_ = 0;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("SendStopRequest failed, err: %d", static_cast<int>(err));
  }
  return err;
}

void ClientCore::OnStartSamplingResponse(const vud::VudResp& resp) {
  if (resp.err() != vud::kErrNone) {
    PW_LOG_ERROR("Starting client request failed, %d", static_cast<int>(resp.err()));
    return;
  }
  vud::VudResp copy;
  VudErr err = copy.Copy(resp);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to parse StartSamplingResp message, %d", static_cast<int>(err));
    return;
  }
  const vud::VudMsgStartSamplingResp* msg = nullptr;
  err = copy.GetMsgResp(&msg);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get StartSamplingResp message, %d", static_cast<int>(err));
    return;
  }
  // Happens when Start is called twice without a Stop: if the first run has id 7 and the second
  // response brings 9, run 7 is stopped and 9 is kept.
  if (sampling_id_ != 0) {
    PW_LOG_WARN("Tried to overwrite sampling state: %s (priority=%u)", sensor_name_,
                static_cast<unsigned>(priority_));
    err = SendStopRequest(sampling_id_);
    if (err != vud::kErrNone) PW_LOG_ERROR("Failed to send Stop, %d", static_cast<int>(err));
  }
  if (!started_) {
    // Stopped before the answer came: end the run it started.
    err = SendStopRequest(msg->sampling_id());
    if (err != vud::kErrNone) PW_LOG_ERROR("Failed to send Stop, %d", static_cast<int>(err));
    sampling_id_ = 0;
    return;
  }
  sampling_id_ = msg->sampling_id();
}

// --- Ready listener ---

ClientReadyListenerImpl::~ClientReadyListenerImpl() {
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  if (listener_ != nullptr && startup != nullptr && startup->GetVudReady() != nullptr) {
    startup->GetVudReady()->met_event_type()->RemoveListener(listener_);
  }
}

// If the framework is already ready, the callback runs inside this call with mutex_ held;
// otherwise it waits for the event. An empty callback just replaces the stored one.
void ClientReadyListenerImpl::SetOnClientReadyCallback(pw::Function<void()> callback) {
  vud::VudLockGuard lock(mutex_);
  callback_ = std::move(callback);
  if (!callback_) return;
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  vud::VudPrecondition* ready = startup != nullptr ? startup->GetVudReady() : nullptr;
  PW_CHECK(ready != nullptr);
  if (ready->GetIsMet()) {
    callback_();
    return;
  }
  // An existing registration serves the new callback as well, since OnReady reads callback_ when
  // the event arrives.
  if (listener_ != nullptr) return;
  PW_LOG_INFO("Listening to VUD ready event for sensor clients");
  (void)ready->met_event_type()->AddListener(&ClientReadyListenerImpl::OnReady, this, &listener_);
}

void ClientReadyListenerImpl::OnReady(void* ctx, vud::VudEvent* event) {
  PW_CHECK(event != nullptr);
  PW_CHECK(ctx != nullptr);
  auto* self = static_cast<ClientReadyListenerImpl*>(ctx);
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  // The listener works once: it is removed on the first event, and clearing listener_ keeps the
  // destructor from removing it again.
  if (self->listener_ != nullptr && startup != nullptr) {
    startup->GetVudReady()->met_event_type()->RemoveListener(self->listener_);
    self->listener_ = nullptr;
  }
  vud::VudLockGuard lock(self->mutex_);
  // The callback may have been replaced by an empty one while the listener stayed registered.
  if (self->callback_) self->callback_();
}

// --- Transform configuration ---

TransformConfigClient::~TransformConfigClient() {
  // The listener carries a raw pointer to this object, so it must not outlast it.
  if (listener_ != nullptr && event_type_) event_type_->RemoveListener(listener_);
}

VudErr TransformConfigClient::Init() {
  const VudErr err = AddTransformConfigListener();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to add transform config listner", static_cast<int>(err));
  }
  return err;
}

VudErr TransformConfigClient::AddTransformConfigListener() {
  refcount::reffed_ptr<vud::VudSensor> sensor;
  // Only a sensor registered with priority 0 matches; the same name at another priority is not
  // found.
  VudErr err = Util::GetSensorByName(sensor_name_, 0, sensor);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to find sensor %s", static_cast<int>(err), sensor_name_);
    return err;
  }
  if (sensor->transform_config_event_type() == nullptr) return vud::kErrUnknown;
  // Kept in a member because the destructor needs it to remove the listener, while the sensor
  // reference ends with this method.
  event_type_.reset(sensor->transform_config_event_type());
  err = event_type_->AddListener(&TransformConfigClient::ConfigEventHandler, this, &listener_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to add transform config event listener", static_cast<int>(err));
  }
  return err;
}

void TransformConfigClient::ConfigEventHandler(void* ctx, vud::VudEvent* event) {
  if (event == nullptr) {
    PW_LOG_INFO("ConfigEventHandler received null event");
    return;
  }
  if (ctx == nullptr) {
    PW_LOG_INFO("ConfigEventHandler received null ctx");
    return;
  }
  auto* self = static_cast<TransformConfigClient*>(ctx);
  if (self->callback_) {
    // The cast relies on this handler being registered only with the transform configuration event
    // type.
    self->callback_(*static_cast<const vud::VudSensorTransformConfigEvent*>(event));
  }
}

// --- Lookups ---

namespace Util {

// Takes the first sensor whose name and priority both match. On failure out is left untouched, and
// a failed listing returns its own error, distinct from kErrNotFound.
VudErr GetSensorByName(const char* name, unsigned int priority,
                       refcount::reffed_ptr<vud::VudSensor>& out) {
  vud::VudVector<refcount::reffed_ptr<vud::VudSensor>> sensors;
  const VudErr err = vud::VudSensorMgr::GetSensorList(&sensors);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("List sensor failed, err %hhu", static_cast<unsigned char>(err));
    return err;
  }
  for (const auto& sensor : sensors) {
    if (std::strcmp(sensor->name(), name) == 0 &&
        static_cast<unsigned int>(sensor->priority) == priority) {
      out = sensor;
      return vud::kErrNone;
    }
  }
  return vud::kErrNotFound;
}

VudErr GetSensorHandleByName(const char* name, unsigned int priority, unsigned int& handle) {
  // Cleared first, so the caller sees 0 rather than an old handle when the search fails.
  handle = 0;
  refcount::reffed_ptr<vud::VudSensor> sensor;
  const VudErr err = GetSensorByName(name, priority, sensor);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Get sensor failed, err %hhu", static_cast<unsigned char>(err));
    return err;
  }
  handle = sensor->handle();
  return vud::kErrNone;
}

}  // namespace Util
}  // namespace vek::sensors
