#define PW_LOG_MODULE_NAME "RTT"

#include "vek/sensors/rtt/raise_to_talk.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_registry.h"
#include "vud/vud_time.h"

namespace vek::sensors::rtt {
namespace {

constexpr char kVendor[] = "Norvale";
constexpr int32_t kEarlyMotionVersion = 4;
constexpr uint32_t kLogEvery = 20;
constexpr float kSensitivityThreshold[] = {0.92f, 0.86f, 0.82f};  // sensitivity 1..3

constexpr char kWristOrientationKey[] = "wrist_orientation";
constexpr char kSkipEarlyMotionKey[] = "rtt_skip_early_motion";
constexpr char kMotionModeKey[] = "rtt_motion_mode";
constexpr char kSensitivityKey[] = "rtt_motion_sensitivity";
constexpr char kDebugThresholdKey[] = "rtt_motion_debug_threshold";

ClientDefaultConfig ImuConfig() {
  ClientDefaultConfig c;
  c.sampling_period_ns = RaiseToTalkAlgorithm::kImuPeriodNs;
  c.max_latency_ns = 0;
  c.passive = false;
  c.unused = true;
  c.android_time = false;
  c.src = true;
  c.reporting_mode = 1;
  c.transform_level = 3;
  return c;
}

struct StateWork {
  RttStateSensor* sensor;
  RttState state;
};

}  // namespace

// --- Algorithm -----------------------------------------------------------------

RaiseToTalkAlgorithm& RaiseToTalkAlgorithm::Instance() {
  static RaiseToTalkAlgorithm algorithm;
  return algorithm;
}

RaiseToTalkAlgorithm::RaiseToTalkAlgorithm()
    : accel_client_([this](imu::AccelClient::Iterator* it) {
        while (const imu::ThreeAxesSample* s = it->GetNext()) SetAccelInput(*s);
      }),
      gyro_client_([this](imu::GyroClient::Iterator* it) {
        while (const imu::ThreeAxesSample* s = it->GetNext()) SetGyroInput(*s);
      }) {}

vud::VudErr RaiseToTalkAlgorithm::Init(vud::VudWorker* worker) {
  if (initialized_) return vud::kErrNone;
  if (worker == nullptr) {
    PW_LOG_ERROR("null worker");
    return vud::kErrInvalidArg;
  }
  motion_model_version_.Set(static_cast<uint32_t>(model_.GetModelVersion()));
  early_motion_version_.Set(static_cast<uint32_t>(kEarlyMotionVersion));
  callbacks_[0] = nullptr;
  callbacks_[1] = nullptr;
  vud::VudErr err = accel_client_.Init(worker);
  if (err != vud::kErrNone) return err;
  err = gyro_client_.Init(worker);
  if (err != vud::kErrNone) return err;
  initialized_ = true;
  return vud::kErrNone;
}

void RaiseToTalkAlgorithm::StopClients() {
  for (ClientCore* c :
       {static_cast<ClientCore*>(&accel_client_), static_cast<ClientCore*>(&gyro_client_)}) {
    if (c->started()) (void)c->Stop();
  }
  running_ = false;
  started_.reset();
}

void RaiseToTalkAlgorithm::Deinit() {
  if (!initialized_) return;
  StopClients();
  accel_client_.Deinit();
  gyro_client_.Deinit();
  initialized_ = false;
}

void RaiseToTalkAlgorithm::SetRaiseToTalkCallback(AlgorithmType type, ResultCallback&& callback) {
  callbacks_[type] = std::move(callback);
  if (type == kRaiseToTalk) {
    model_.set_rtt_callback([this](int64_t t, morvel::sensors::RaiseToTalkResult r) {
      if (callbacks_[kRaiseToTalk]) callbacks_[kRaiseToTalk](static_cast<uint64_t>(t), r);
    });
  } else {
    model_.set_rtr_callback([this](int64_t t, morvel::sensors::RaiseToTalkResult r) {
      if (callbacks_[kRaiseToRespond]) callbacks_[kRaiseToRespond](static_cast<uint64_t>(t), r);
    });
  }
}

vud::VudErr RaiseToTalkAlgorithm::Start(AlgorithmType type) {
  started_[type] = true;
  if (running_) return vud::kErrNone;
  vud::VudErr err = accel_client_.Start(ImuConfig());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start accel", static_cast<int>(err));
    return err;
  }
  err = gyro_client_.Start(ImuConfig());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start gyro", static_cast<int>(err));
    (void)accel_client_.Stop();
    return err;
  }
  gate_.RegisterRttGateCallback([this](int64_t t, bool closed) { OnGate(t, closed); });
  running_ = true;
  return vud::kErrNone;
}

vud::VudErr RaiseToTalkAlgorithm::Stop(AlgorithmType type) {
  if (!started_[type]) return vud::kErrNone;
  callbacks_[type] = nullptr;
  started_[type] = false;
  if (started_.any() || !running_) return vud::kErrNone;
  vud::VudErr err = accel_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop accel", static_cast<int>(err));
    return err;
  }
  err = gyro_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop gyro", static_cast<int>(err));
    return err;
  }
  Reset();
  running_ = false;
  return vud::kErrNone;
}

void RaiseToTalkAlgorithm::Reset() {
  model_.Reset();
  gate_.Reset();
}

void RaiseToTalkAlgorithm::OnGate(int64_t t_ns, bool closed) {
  if (!closed) {
    ++early_motion_count_;
    if (log_countdown_ == 0) {
      PW_LOG_INFO("RTT early motion count: %d", static_cast<int>(early_motion_count_));
      log_countdown_ = kLogEvery;
    } else {
      --log_countdown_;
    }
  }
  model_.SetGatingState(t_ns, closed);
}

void RaiseToTalkAlgorithm::SetAccelInput(const imu::ThreeAxesSample& s) {
  const int64_t t = static_cast<int64_t>(s.timestamp);
  if (!skip_early_motion_) gate_.ProcessAccelSample(t, s.x, s.y, s.z);
  if (mode_ != RttkModelMode::kMotionOff) model_.BufferAccelSample(t, s.x, s.y, s.z);
}

void RaiseToTalkAlgorithm::SetGyroInput(const imu::ThreeAxesSample& s) {
  if (mode_ != RttkModelMode::kMotionOff) {
    model_.BufferGyroSample(static_cast<int64_t>(s.timestamp), s.x, s.y, s.z);
  }
}

void RaiseToTalkAlgorithm::SetWristOrientation(uint8_t orientation) {
  using morvel::sensors::WearOrientation;
  static constexpr struct {
    WearOrientation wearing;
    const char* name;
  } kMap[] = {
      {WearOrientation::kLeftCrownToHand, "LeftWristCrownToHand"},
      {WearOrientation::kLeftCrownToBody, "LeftWristCrownToBody"},
      {WearOrientation::kRightCrownToBody, "RightWristCrownToBody"},
      {WearOrientation::kRightCrownToHand, "RightWristCrownToHand"},
  };
  if (orientation >= 4) {
    PW_LOG_ERROR("invalid wrist orientation, %d", static_cast<int>(orientation));
    return;
  }
  model_.SetWearingOrientation(kMap[orientation].wearing);
  gate_.SetWearingOrientation(kMap[orientation].wearing);
  PW_LOG_INFO("%s", kMap[orientation].name);
}

vud::VudErr RaiseToTalkAlgorithm::SkipEarlyMotion(bool skip) {
  skip_early_motion_ = skip;
  return vud::kErrNone;
}

vud::VudErr RaiseToTalkAlgorithm::SetRttMotionMode(RttkModelMode mode) {
  mode_ = mode;
  model_.set_continuous_inference(mode == RttkModelMode::kContinuous);
  return vud::kErrNone;
}

vud::VudErr RaiseToTalkAlgorithm::SetRttMotionSensitivity(uint16_t sensitivity) {
  if (sensitivity < 1 || sensitivity > 3) {
    PW_LOG_ERROR("Invalid motion sensitivity %u", static_cast<unsigned>(sensitivity));
    return kErrInvalidSensitivity;
  }
  sensitivity_ = sensitivity;
  if (debug_threshold_ >= 0.0f) return kErrDebugThresholdInForce;
  const float threshold = kSensitivityThreshold[sensitivity - 1];
  model_.SetConfidenceThreshold(threshold);
  PW_LOG_INFO("Set motion sensitivity: %d, threshold: %f", static_cast<int>(sensitivity),
              static_cast<double>(threshold));
  return vud::kErrNone;
}

vud::VudErr RaiseToTalkAlgorithm::SetRttMotionDebugThreshold(float threshold) {
  debug_threshold_ = threshold;
  if (threshold < 0.0f) {
    (void)SetRttMotionSensitivity(sensitivity_);
    return vud::kErrNone;
  }
  model_.SetConfidenceThreshold(threshold);
  PW_LOG_INFO("Set debug motion threshold %f", static_cast<double>(threshold));
  return vud::kErrNone;
}

// --- Raise-to-talk sensor ------------------------------------------------------

RaiseSensorBase::RaiseSensorBase(const char* name, vud::VudSensorType type,
                                 RaiseToTalkAlgorithm& algorithm)
    : OnChangeSensorBase(name, kVendor, type, 2.0f, /*skip_reconfiguration=*/false),
      algorithm_(algorithm),
      algorithm_type_(kRaiseToTalk) {
  resolution = 1.0f;
  if (type == 96) {
    algorithm_type_ = kRaiseToRespond;
  } else if (type != RaiseToTalk::kType) {
    PW_LOG_ERROR("Invalid sensor type: %u", static_cast<unsigned>(type));
  }
}

vud::VudErr RaiseSensorBase::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  err = algorithm_.Init(worker());
  if (err != vud::kErrNone) return err;
  err = RegisterConfigurationListener();
  if (err != vud::kErrNone) return err;
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  err = vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get settings node", static_cast<int>(err));
    return err;
  }
  int orientation = 0;
  err = settings->GetPropValue(kWristOrientationKey, &orientation);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to get wrist orientation property", static_cast<int>(err));
    return err;
  }
  algorithm_.SetWristOrientation(static_cast<uint8_t>(orientation & 0xFF));
  return vud::kErrNone;
}

void RaiseSensorBase::OnSettingsChange(vud::VudRegistryEvent* event) {
  if (event == nullptr || event->node() == nullptr) return;
  (void)ApplySetting(event->node(), event->prop_name());
}

vud::VudErr RaiseSensorBase::ApplySetting(vud::VudRegistryNode* node, const char* key) {
  if (node == nullptr || key == nullptr) return vud::kErrInvalidArg;
  int value = 0;
  vud::VudErr err = vud::kErrNone;
  if (std::strcmp(key, kDebugThresholdKey) == 0) {
    float threshold = 0.0f;
    err = node->GetPropValue(key, &threshold);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to get rtt motion debug threshold, %d", static_cast<int>(err));
      return err;
    }
    PW_LOG_INFO("Set rtt motion debug threshold: %f", static_cast<double>(threshold));
    return algorithm_.SetRttMotionDebugThreshold(threshold);
  }
  const bool known =
      std::strcmp(key, kWristOrientationKey) == 0 || std::strcmp(key, kSkipEarlyMotionKey) == 0 ||
      std::strcmp(key, kMotionModeKey) == 0 || std::strcmp(key, kSensitivityKey) == 0;
  if (!known) return vud::kErrNone;
  err = node->GetPropValue(key, &value);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get %s, %d", key, static_cast<int>(err));
    return err;
  }
  if (std::strcmp(key, kWristOrientationKey) == 0) {
    algorithm_.SetWristOrientation(static_cast<uint8_t>(value & 0xFF));
    return vud::kErrNone;
  }
  if (std::strcmp(key, kSkipEarlyMotionKey) == 0) {
    PW_LOG_INFO("Skip early motion: %d", value);
    return algorithm_.SkipEarlyMotion(value != 0);
  }
  if (std::strcmp(key, kMotionModeKey) == 0) {
    PW_LOG_INFO("Set rtt motion mode: %d", value);
    return algorithm_.SetRttMotionMode(static_cast<RttkModelMode>(value & 0xFFFF));
  }
  PW_LOG_INFO("Set rtt motion sensitivity: %d", value);
  return algorithm_.SetRttMotionSensitivity(static_cast<uint16_t>(value & 0xFFFF));
}

vud::VudErr RaiseSensorBase::StartSampling() {
  algorithm_.SetRaiseToTalkCallback(
      algorithm_type_, [this](const uint64_t& t, const morvel::sensors::RaiseToTalkResult& r) {
        OnRaiseToTalkCallback(t, r);
      });
  const vud::VudErr err = algorithm_.Start(algorithm_type_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start RaiseToTalk", static_cast<int>(err));
    return err;
  }
  sampling_ = true;
  return vud::kErrNone;
}

vud::VudErr RaiseSensorBase::StopSampling() {
  sampling_ = false;
  const vud::VudErr err = algorithm_.Stop(algorithm_type_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to stop RaiseToTalk", static_cast<int>(err));
  }
  return err;
}

void RaiseSensorBase::OnRaiseToTalkCallback(const uint64_t& timestamp_ns,
                                            const morvel::sensors::RaiseToTalkResult& result) {
  PW_LOG_INFO("RTT event triggered %d", static_cast<int>(result));
  if (!sampling_) return;
  const float value = static_cast<float>(result);
  const vud::VudErr err =
      ProcessSampleEvent(&value, 1, timestamp_ns, vud::kVudSampleAccuracyUnknown);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process RaiseToTalk sample event, %d", static_cast<int>(err));
  }
}

// --- State sensor --------------------------------------------------------------

RttStateSensor::RttStateSensor()
    : OnChangeSensorBase(kRttStateSensorName, kVendor, kType, 1.0f,
                         /*skip_reconfiguration=*/false) {
  resolution = 1.0f;
}

vud::VudErr RttStateSensor::Init(vud::VudRegistryNode* node) {
  const vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  return StartSampling();
}

vud::VudErr RttStateSensor::StartSampling() {
  sampling_ = true;
  return vud::kErrNone;
}

vud::VudErr RttStateSensor::StopSampling() {
  sampling_ = false;
  return vud::kErrNone;
}

// The gesture handler calls on its own thread: the sample is published on
// the sensor's worker.
void RttStateSensor::OnRttStateChanged(RttState state) {
  const StateWork work{this, state};
  if (worker() == nullptr ||
      worker()->Enqueue(
          [](void* data) {
            const auto* w = static_cast<const StateWork*>(data);
            if (!w->sensor->sampling_) return;
            const float value = static_cast<float>(w->state);
            const vud::VudErr err = w->sensor->ProcessSampleEvent(
                &value, 1, vud::VudGetCurrentTimeNs(), vud::kVudSampleAccuracyUnknown);
            if (err != vud::kErrNone) {
              PW_LOG_ERROR("Failed to process RaiseToTalkAudioState sample event, %d",
                           static_cast<int>(err));
            }
          },
          &work, sizeof(work)) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to process RaiseToTalkAudioState sample event, %d",
                 static_cast<int>(vud::kErrNoMem));
  }
}

}  // namespace vek::sensors::rtt
