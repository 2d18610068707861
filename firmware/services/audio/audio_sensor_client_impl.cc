// Runs one tilt-to-wake or raise-to-talk sensor client on the VUD framework and passes its results
// to a callback. Init and start are refused with Unavailable until the framework is ready, while
// failures of the framework's own calls become FailedPrecondition. Results arrive in OnSample,
// which shares mutex_ with SetSampleCallback.
#define PW_LOG_MODULE_NAME "AUDIO"

#include "vek/mf_services/audio/audio_sensor_client_impl.h"

#include <mutex>

#include "pw_log/log.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::mf_services::audio {
namespace {

// A missing startup manager or a missing precondition counts as not ready, so early callers get an
// answer instead of a null dereference.
bool FrameworkReady() {
  vud::VudStartupMgr* startup = vud::VudStartupMgr::Instance();
  vud::VudPrecondition* ready = startup != nullptr ? startup->GetVudReady() : nullptr;
  return ready != nullptr && ready->GetIsMet();
}

}  // namespace

AudioSensorClientImpl::AudioSensorClientImpl(SensorType type)
    : ClientBase(
          type == SensorType::kTiltToWake ? "TiltToWake" : "RaiseToTalk",
          [this](ClientResultIterator* iterator) { OnSample(iterator); }, 0),
      name_(type == SensorType::kTiltToWake ? "AudioTtwClient" : "AudioRttClient") {}

pw::Status AudioSensorClientImpl::InitClient() {
  if (!FrameworkReady()) return pw::Status::Unavailable();
  // This local reference keeps the worker alive while Init runs with the raw pointer.
  refcount::reffed_ptr<vud::VudWorker> worker;
  vud::VudErr err = vud::VudWorkMgr::GetDefaultWorker(&worker);
  if (err != vud::kErrNone || worker == nullptr) {
    PW_LOG_ERROR("GetDefaultWorker failed for %s: VudErr=%d", name_, static_cast<int>(err));
    return pw::Status::FailedPrecondition();
  }
  err = Init(worker.get());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to init %s client: VudErr=%d", name_, static_cast<int>(err));
    return pw::Status::FailedPrecondition();
  }
  return pw::OkStatus();
}

pw::Status AudioSensorClientImpl::StartClient() {
  if (!FrameworkReady()) return pw::Status::Unavailable();
  sensors::ClientDefaultConfig config;
  config.sampling_period_ns = 0;
  config.max_latency_ns = 0;
  config.passive = false;
  config.unused = true;
  config.android_time = false;
  config.src = true;
  config.reporting_mode = 2;
  config.transform_level = 3;
  const vud::VudErr err = Start(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to start %s client: VudErr=%d", name_, static_cast<int>(err));
    return pw::Status::FailedPrecondition();
  }
  return pw::OkStatus();
}

pw::Status AudioSensorClientImpl::StopClient() {
  const vud::VudErr err = Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to stop %s client: VudErr=%d", name_, static_cast<int>(err));
    return pw::Status::FailedPrecondition();
  }
  return pw::OkStatus();
}

pw::Status AudioSensorClientImpl::DeinitClient() {
  Deinit();
  return pw::OkStatus();
}

void AudioSensorClientImpl::SetSampleCallback(AudioSensorClient::SampleCallback&& callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

uint64_t AudioSensorClientImpl::GetCurrentTimeNs() { return vud::VudGetCurrentTimeNs(); }

// Drains the whole batch but reports its last result alone: a batch of 1 then 0 delivers just the
// 0, so a gesture that is already over starts nothing. An empty batch makes no call. The callback
// runs with mutex_ held, so it should be short and must not set a new callback.
void AudioSensorClientImpl::OnSample(ClientResultIterator* iterator) {
  std::lock_guard lock(mutex_);
  if (!callback_ || iterator == nullptr) return;
  const ClientResult* last = nullptr;
  for (const ClientResult* sample = iterator->GetNext(); sample != nullptr;
       sample = iterator->GetNext()) {
    last = sample;
  }
  if (last != nullptr) callback_(last->result, last->timestamp);
}

}  // namespace vek::mf_services::audio
