#define PW_LOG_MODULE_NAME "FusedTemp"

#include "vek/sensors/fused_temp/algorithm.h"

#include "pw_log/log.h"

namespace vek::sensors::fused_temp {
namespace {
using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

vud::VudApPowerState FrameworkApState() {
  vud::VudPowerMgrInst* mgr = vud::VudPowerMgr::Instance();
  return mgr != nullptr ? mgr->state() : vud::kVudApPowerUnknown;
}

float TopOrBottom(const skintemp::HeatFluxSample& s) {
  return s.temperature[1] == skintemp::kAbsentChipCelsius ? s.temperature[0] : s.temperature[1];
}
}  // namespace

FusedTempMetrics& GetFusedTempMetricGroup() {
  static FusedTempMetrics metrics;
  return metrics;
}

HeatFluxClientSource::HeatFluxClientSource(FusedTemperatureAlgorithm& algorithm)
    : algorithm_(algorithm), client_([this](skintemp::HeatFluxClient::Iterator* it) {
        algorithm_.OnHeatFluxInput(it != nullptr ? it->GetNext() : nullptr);
      }) {}

VudErr HeatFluxClientSource::Init(vud::VudWorker* worker) {
  const VudErr err = client_.Init(worker);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to init heat_flux client", Err(err));
  return err;
}

VudErr HeatFluxClientSource::Start(uint64_t period_ns) {
  ClientDefaultConfig config;
  config.sampling_period_ns = static_cast<int64_t>(period_ns);
  config.reporting_mode = vud::kVudReportingModeContinuous;
  return client_.Start(config);
}

VudErr HeatFluxClientSource::Stop() { return client_.Stop(); }

FusedTemperatureAlgorithm& FusedTemperatureAlgorithm::Instance() {
  static FusedTemperatureAlgorithm algorithm;
  return algorithm;
}

FusedTemperatureAlgorithm::~FusedTemperatureAlgorithm() { DeinitForTest(); }

void FusedTemperatureAlgorithm::DeinitForTest() {
  if (heart_beat_) heart_beat_->Cancel();
  if (delayed_stop_) delayed_stop_->Cancel();
  heart_beat_ = nullptr;
  delayed_stop_ = nullptr;
  worker_ = nullptr;
  if (client_source_) {
    client_source_->Deinit();
    client_source_.reset();
  }
  source_ = nullptr;
  initialized_ = false;
  clients_started_ = false;
  started_.reset();
}

VudErr FusedTemperatureAlgorithm::Init(refcount::reffed_ptr<vud::VudWorker> worker) {
  if (initialized_) return vud::kErrNone;
  if (!client_source_) client_source_.emplace(*this);
  const VudErr err = client_source_->Init(worker.get());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init clients", Err(err));
    client_source_.reset();
    return err;
  }
  return Init(std::move(worker), &*client_source_);
}

VudErr FusedTemperatureAlgorithm::Init(refcount::reffed_ptr<vud::VudWorker> worker,
                                       HeatFluxSource* source) {
  if (initialized_) return vud::kErrNone;
  worker_ = std::move(worker);
  if (source == nullptr) {
    PW_LOG_ERROR("err %d: Failed to init heat_flux client", Err(vud::kErrInvalidArg));
    PW_LOG_ERROR("err %d: Failed to init clients", Err(vud::kErrInvalidArg));
    return vud::kErrInvalidArg;
  }
  source_ = source;
  Reset();
  for (ResultCallback& cb : callbacks_) cb = nullptr;
  initialized_ = true;
  return vud::kErrNone;
}

void FusedTemperatureAlgorithm::Reset() {
  diff_on_valid_ = diff_suspend_valid_ = false;
  filters_[0].initialized = filters_[1].initialized = false;
}

void FusedTemperatureAlgorithm::OnHeartBeatTimer(void* ctx) {
  static_cast<FusedTemperatureAlgorithm*>(ctx)->OnHeartBeat();
}
void FusedTemperatureAlgorithm::OnDelayedStopTimer(void* ctx) {
  static_cast<FusedTemperatureAlgorithm*>(ctx)->OnDelayedStop();
}

VudErr FusedTemperatureAlgorithm::Start(AlgorithmType type) {
  if (started_.none()) {
    if (delayed_stop_) delayed_stop_->Cancel();
    if (!clients_started_) {
      const VudErr err =
          source_ != nullptr ? source_->Start(kInputPeriodNs) : vud::kErrInvalidState;
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to start heat_flux client", Err(err));
        PW_LOG_ERROR("err %d: Failed to start clients", Err(err));
        return err;
      }
      clients_started_ = true;
    }
    const VudErr err =
        vud::VudTimer::AddTimer(kHeartBeatNs, vud::VudTimer::kPeriodic, worker_.get(),
                                &OnHeartBeatTimer, this, &heart_beat_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start heartbeat timer", Err(err));
      return err;
    }
  }
  started_.set(type);
  return vud::kErrNone;
}

VudErr FusedTemperatureAlgorithm::Stop(AlgorithmType type) {
  if (!started_.test(type)) return vud::kErrNone;
  callbacks_[type] = nullptr;
  started_.reset(type);
  if (started_.none()) {
    const VudErr err =
        vud::VudTimer::AddTimer(kDelayedStopNs, vud::VudTimer::kOneShot, worker_.get(),
                                &OnDelayedStopTimer, this, &delayed_stop_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start delayed stop timer", Err(err));
      return err;
    }
  }
  return vud::kErrNone;
}

void FusedTemperatureAlgorithm::OnDelayedStop() {
  if (started_.any()) return;
  Reset();
  if (clients_started_ && source_ != nullptr) (void)source_->Stop();
  clients_started_ = false;
  if (heart_beat_) heart_beat_->Cancel();
}

float FusedTemperatureAlgorithm::Smooth(uint32_t index, float input) {
  if (index > 1) {
    PW_LOG_ERROR("signal_type is invalid: %u", static_cast<unsigned>(index));
    return input;
  }
  Filter& f = filters_[index];
  if (!f.initialized) {
    f.value = input;
    f.initialized = true;
  } else {
    f.value = 0.997f * f.value + 0.003000021f * input;
  }
  return f.value;
}

void FusedTemperatureAlgorithm::OnHeatFluxInput(const skintemp::HeatFluxSample* sample) {
  if (sample == nullptr) {
    PW_LOG_ERROR("got empty one-shot sample");
    GetFusedTempMetricGroup().empty_iter_count.Increment();
    return;
  }
  last_ = *sample;
  const vud::VudApPowerState state = ap_state_ != nullptr ? ap_state_() : FrameworkApState();
  const float diff = TopOrBottom(last_) - last_.temperature[0];
  if (state == vud::kVudApPowerSuspend) {
    diff_suspend_ = diff;
    diff_suspend_valid_ = true;
    if (ap_state_seen_ != vud::kVudApPowerSuspend) diff_on_valid_ = false;
  } else if (state == vud::kVudApPowerOn) {
    diff_on_ = diff;
    diff_on_valid_ = true;
  }
  ap_state_seen_ = state;
  Run(last_.timestamp);
}

void FusedTemperatureAlgorithm::Run(uint64_t timestamp) {
  if (worker_) {
    (void)vud::VudTimer::AddTimer(kHeartBeatNs, vud::VudTimer::kPeriodic, worker_.get(),
                                  &OnHeartBeatTimer, this, &heart_beat_);
  }
  Result r;
  r.timestamp = timestamp;
  CalculateFusedTemperatures(r);
  CalculateHeatFlowMetric(r);
  PublishResult(r);
}

void FusedTemperatureAlgorithm::CalculateFusedTemperatures(Result& r) {
  const float top = TopOrBottom(last_);
  const float bottom = last_.temperature[0];
  const float smoothed_top = Smooth(0, top);
  const float smoothed_bottom = Smooth(1, bottom);
  const AmbientCompensationConfig& c = compensation_config_;
  r.skin_temperature =
      c.scale * (c.skin_coeff * smoothed_bottom - c.ambient_coeff * (smoothed_top - 25.0f));
  const AmbientTemperatureConfig& a = ambient_config_;
  r.ambient_temperature = a.offset + a.top_coeff * top + a.heat_flow_coeff * (top - bottom);
  r.temperature_accuracy = 4;
}

void FusedTemperatureAlgorithm::CalculateHeatFlowMetric(Result& r) const {
  if (ap_state_seen_ != vud::kVudApPowerUnknown && diff_on_valid_ && diff_suspend_valid_) {
    r.heat_flow_metric = diff_on_ - diff_suspend_;
    r.heat_flow_accuracy = 4;
  } else {
    r.heat_flow_accuracy = 1;
  }
}

void FusedTemperatureAlgorithm::PublishResult(const Result& r) {
  bool any = false;
  for (ResultCallback& cb : callbacks_) {
    if (!cb) continue;
    cb(r);
    any = true;
  }
  if (!any) {
    PW_LOG_INFO("empty publish");
    GetFusedTempMetricGroup().empty_publish_count.Increment();
  }
}

void FusedTemperatureAlgorithm::OnHeartBeat() {
  if (started_.none()) return;
  PW_LOG_ERROR("didn't get heat flux input");
  GetFusedTempMetricGroup().missed_input_count.Increment();
  const uint64_t now = vud::VudGetCurrentTimeNs();
  Result r;
  r.timestamp = now > kInputPeriodNs ? now - kInputPeriodNs : 0;
  r.temperature_accuracy = 1;
  r.heat_flow_accuracy = 1;
  PublishResult(r);
}

void FusedTemperatureAlgorithm::PrintFusedSkinTemperatureConfig() const {
  PW_LOG_INFO("Fused skin temp params: bot=%f heat_flow=%f offset=%f",
              static_cast<double>(skin_config_.bottom_coeff),
              static_cast<double>(skin_config_.heat_flow_coeff),
              static_cast<double>(skin_config_.offset));
}
void FusedTemperatureAlgorithm::PrintAmbientTemperatureConfig() const {
  PW_LOG_INFO("Ambient temp params: top=%f heat_flow=%f offset=%f",
              static_cast<double>(ambient_config_.top_coeff),
              static_cast<double>(ambient_config_.heat_flow_coeff),
              static_cast<double>(ambient_config_.offset));
}
void FusedTemperatureAlgorithm::PrintAmbientCompensationConfig() const {
  PW_LOG_INFO("Ambient compensation params: skin_coeff=%f amb_coeff=%f scale=%f",
              static_cast<double>(compensation_config_.skin_coeff),
              static_cast<double>(compensation_config_.ambient_coeff),
              static_cast<double>(compensation_config_.scale));
}

}  // namespace vek::sensors::fused_temp
