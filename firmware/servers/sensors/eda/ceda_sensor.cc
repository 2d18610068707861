// Publishes I/Q skin samples converted from the GSR client's input, and can save measuring time by
// duty cycling. The GSR configuration sets the converter's scale, and samples that arrive before
// it are skipped. With duty cycling on, a periodic duty timer alternates between real sampling and
// a pause, during which a data timer republishes the last good sample. A non-null timer pointer is
// the state itself: data_timer_ set means that a pause is under way or that its end awaits the
// first real samples. The client and both timers are given the same worker.
#define PW_LOG_MODULE_NAME "CEda"

#include "vek/sensors/eda/ceda_sensor.h"

#include <algorithm>
#include <limits>

#include "pw_log/log.h"

namespace vek::sensors::eda {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr uint32_t kGsrClientPriority = 0;
// Samples skipped before the EDA configuration are logged once per this many.
constexpr uint32_t kSkipLogEvery = 50;

}  // namespace

CEdaSensor::CEdaSensor(const SubjectCoefs& i_coefs, const SubjectCoefs& q_coefs)
    : OnChangeSensorBase(kName, "Norvale", kType, std::numeric_limits<float>::max(),
                         /*skip_reconfiguration=*/false),
      converter_(i_coefs, q_coefs),
      gsr_client_([this](GsrIterator* it) { OnGsrInput(it); },
                  [this](const afe::ti::gsr::Config& c) { OnGsrConfig(c); }, kGsrClientPriority) {}

// Settings load before the GSR client is set up, and a node that lacks one of them makes the whole
// call fail. A null node skips loading and keeps the defaults.
vud::VudErr CEdaSensor::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  err = RegisterConfigurationListener();
  if (err != vud::kErrNone) return err;
  if (node != nullptr) {
    err = LoadConfig(node);
    if (err != vud::kErrNone) return err;
  }
  err = gsr_client_.Init(worker());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init GSR client", static_cast<int>(err));
  }
  return err;
}

// The timers go first because their callbacks hold a raw pointer to this sensor and use the GSR
// client.
void CEdaSensor::Deinit() {
  CancelTimer(duty_timer_);
  CancelTimer(data_timer_);
  gsr_client_.Deinit();
  SensorBase::Deinit();
}

// All three properties are read into locals before any is applied, so a failed read leaves the
// previous settings whole. The period is in whole seconds and fits a byte: 60 becomes
// 60,000,000,000 ns, and 255 s is the longest.
vud::VudErr CEdaSensor::LoadConfig(vud::VudRegistryNode* node) {
  uint8_t subject_mapping = 0;
  uint8_t enable = 0;
  uint8_t period_s = 0;
  const struct {
    const char* key;
    uint8_t* out;
  } keys[] = {{"subject_mapping", &subject_mapping},
              {"enable_duty_cycling", &enable},
              {"duty_cycling_period", &period_s}};
  for (const auto& k : keys) {
    const vud::VudErr err = node->GetPropValue(k.key, k.out);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to load '%s'", static_cast<int>(err), k.key);
      return err;
    }
  }
  converter_.set_subject_mapping(subject_mapping != 0);
  enable_duty_cycling_ = enable != 0;
  period_ns_ = static_cast<uint64_t>(period_s) * kNsPerSecond;
  ConfigureDutyCycling();
  return vud::kErrNone;
}

void CEdaSensor::OnConfigurationChange(const char* path) {
  (void)path;
  PW_LOG_INFO("CEDA config changed");
  vud::VudRegistryNode* node = nullptr;
  refcount::reffed_ptr<vud::VudRegistryNode> found;
  // The path argument is ignored and the sensor's own node is looked up again. found holds the
  // reference that keeps node valid during the load; when there is no such node, the current
  // settings stay.
  if (vud::VudRegistryMgr::FindNodeByPath(kRegistryPath, &found) == vud::kErrNone) {
    node = found.get();
  }
  if (node == nullptr) return;
  const vud::VudErr err = LoadConfig(node);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to load config: %d", static_cast<int>(err));
}

vud::VudErr CEdaSensor::StartSampling() {
  if (gsr_client_.started()) return vud::kErrNone;
  return HandleStartSampling();
}

vud::VudErr CEdaSensor::StopSampling() {
  // During a pause the GSR client is stopped while the timers still run, so checking the client
  // alone would leave them publishing after a stop.
  if (!gsr_client_.started() && duty_timer_ == nullptr && data_timer_ == nullptr) {
    return vud::kErrNone;
  }
  return HandleStopSampling();
}

vud::VudErr CEdaSensor::HandleStartSampling() {
  ClientDefaultConfig config;
  config.sampling_period_ns = static_cast<int64_t>(kGsrPeriodNs);
  config.max_latency_ns = std::max<int64_t>(latency_ns(), min_batching_latency_ns);
  // The framework refuses a start without a reporting mode.
  config.reporting_mode = vud::kVudReportingModeContinuous;
  const vud::VudErr err = gsr_client_.Start(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start GSR", static_cast<int>(err));
    return err;
  }
  // A restart at the end of a pause also comes through here with the duty timer still running; the
  // null check keeps it from being added twice.
  if (duty_timer_ == nullptr && DutyCyclingWanted(enable_duty_cycling_, period_ns_)) {
    PW_LOG_INFO("trying to enable DS timer due to start sampling call");
    EnableDutyCycling();
  }
  return vud::kErrNone;
}

vud::VudErr CEdaSensor::HandleStopSampling() {
  if (gsr_client_.started()) {
    // If the client cannot be stopped, the timers are left as they are and the error goes to the
    // caller.
    const vud::VudErr err = gsr_client_.Stop();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to stop GSR", static_cast<int>(err));
      return err;
    }
  }
  if (duty_timer_ != nullptr) {
    PW_LOG_INFO("Canceling cEDA DS timer due to stop sampling call");
    CancelTimer(duty_timer_);
  }
  if (data_timer_ != nullptr) {
    PW_LOG_INFO("Canceling cEDA DS data timer due to stop sampling call");
    CancelTimer(data_timer_);
  }
  return vud::kErrNone;
}

void CEdaSensor::OnGsrConfig(const afe::ti::gsr::Config& config) {
  // The bias resistance the excitation runs through scales the load
  // impedance (in ohms: the amplifier's gain would leave every skin at the
  // calibration's offset, about 1.5 uS).
  converter_.SetImpedanceScale(static_cast<float>(config.rbias_ohm));
}

void CEdaSensor::OnGsrInput(GsrIterator* it) {
  // The first real input ends the pause. Repeats stop before the batch is published, so old values
  // do not follow the new ones.
  if (data_timer_ != nullptr) {
    CancelTimer(data_timer_);
    PW_LOG_INFO("Canceling ceda data timer, beginning to get real samples");
  }
  StartBatch();
  while (const afe::ti::gsr::Sample* sample = it->GetNext()) ProcessGsrSample(*sample);
  EndBatch();
  SetHwFifoFlushTime(vud::VudGetCurrentTimeNs());
}

void CEdaSensor::ProcessGsrSample(const afe::ti::gsr::Sample& sample) {
  CEdaSample out{};
  if (!converter_.Convert(sample.timestamp_ns, sample.values, out)) {
    // No EDA configuration yet: the load-impedance factor is unknown.
    skipped_before_config_.Increment();
    // The counter is already incremented, so skips 1, 51, 101 and so on are logged.
    if (skipped_before_config_.value() % kSkipLogEvery == 1) {
      PW_LOG_WARN("EDA sample before the EDA configuration, skipped (%u)",
                  static_cast<unsigned>(skipped_before_config_.value()));
    }
    return;
  }
  const float values[2] = {out.i, out.q};
  const vud::VudErr err = ProcessSampleEventWithAccuracy(values, 2, out.timestamp,
                                                         static_cast<vud::VudSampleAccuracy>(0));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process sample: %d", static_cast<int>(err));
    return;
  }
  // Only a sample that was published is kept for the pause. It is stored after conversion, so
  // repeating it needs no further mapping.
  last_good_ = out;
  has_last_good_ = true;
}

void CEdaSensor::ConfigureDutyCycling() {
  const bool wanted = DutyCyclingWanted(enable_duty_cycling_, period_ns_);
  if (duty_timer_ != nullptr && !enable_duty_cycling_) {
    DisableDutyCycling();
  } else if (duty_timer_ == nullptr && wanted) {
    EnableDutyCycling();
  }
}

void CEdaSensor::EnableDutyCycling() {
  const vud::VudErr err = vud::VudTimer::AddTimer(period_ns_, vud::VudTimer::kPeriodic, worker(),
                                                  &CEdaSensor::OnDutyTimer, this, &duty_timer_);
  if (err != vud::kErrNone) {
    // The pointer must be null after a failure, because other methods read a non-null one as a
    // running timer.
    duty_timer_ = nullptr;
    PW_LOG_ERROR("Failed to set cEDA duty cycling timer: %d", static_cast<int>(err));
    return;
  }
  PW_LOG_INFO("Successfuly set cEDA duty cycling timer due to config change");
}

void CEdaSensor::DisableDutyCycling() {
  CancelTimer(duty_timer_);
  PW_LOG_INFO("Disabled cEDA duty cycling timer due to config change");
  // If a pause was under way, nothing else would end it once the duty timer is gone, so sampling
  // is started again here.
  if (data_timer_ != nullptr) {
    CancelTimer(data_timer_);
    PW_LOG_INFO("Successfuly restarted cEDA sampling due to config change");
    (void)HandleStartSampling();
  }
}

void CEdaSensor::OnDutyTimer(void* ctx) { static_cast<CEdaSensor*>(ctx)->DoTopLevelDutyCycling(); }
void CEdaSensor::OnDataTimer(void* ctx) { static_cast<CEdaSensor*>(ctx)->DoDataDutyCycling(); }

// Each tick switches phase. With a 60 s period, the first tick stops the GSR client and starts the
// repeats, the second restarts the client, and the repeats go on until OnGsrInput sees real
// samples.
void CEdaSensor::DoTopLevelDutyCycling() {
  if (data_timer_ != nullptr) {
    // The pause ends when the first EDA samples arrive.
    (void)HandleStartSampling();
    PW_LOG_INFO("Restarting cEDA sampling, beginning to end duty cycling");
    return;
  }
  const vud::VudErr stop_err = gsr_client_.Stop();
  // A failed stop leaves real sampling in place with no data timer, so the next tick tries the
  // pause again.
  if (stop_err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to stop GSR sensor from duty cycling callback: %d",
                 static_cast<int>(stop_err));
    return;
  }
  const vud::VudErr err = vud::VudTimer::AddTimer(kGsrPeriodNs, vud::VudTimer::kPeriodic, worker(),
                                                  &CEdaSensor::OnDataTimer, this, &data_timer_);
  // Without the data timer subscribers would get nothing during the pause, so the pause is given
  // up and sampling resumes.
  if (err != vud::kErrNone) {
    data_timer_ = nullptr;
    PW_LOG_ERROR("Failed to set cEDA data duty cycling timer: %d", static_cast<int>(err));
    (void)HandleStartSampling();
    return;
  }
  PW_LOG_INFO("Starting cEDA duty cycling");
}

void CEdaSensor::DoDataDutyCycling() {
  // Before the first published sample there is nothing to repeat, so the tick passes silently.
  // Later repeats carry the current time, not that of the original sample.
  if (!has_last_good_) return;
  const float values[2] = {last_good_.i, last_good_.q};
  const vud::VudErr err = ProcessSampleEventWithAccuracy(values, 2, vud::VudGetCurrentTimeNs(),
                                                         static_cast<vud::VudSampleAccuracy>(0));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to inject last good cEDA sample: %d", static_cast<int>(err));
  }
}

// Takes the member by reference and clears it, so that the null checks elsewhere see the timer as
// stopped. A null timer is accepted.
void CEdaSensor::CancelTimer(refcount::reffed_ptr<vud::VudTimer>& timer) {
  if (timer == nullptr) return;
  timer->Cancel();
  timer = nullptr;
}

}  // namespace vek::sensors::eda
