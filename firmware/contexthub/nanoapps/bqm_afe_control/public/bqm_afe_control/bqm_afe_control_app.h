#pragma once

// The breathing AFE control nanoapp: turns the sleep nanoapp's 30-second
// classifications into an on/off state for the optical front end's
// breathing-quality setting (a bedtime-mode predictor with its own rules),
// switches it off when the watch is put on a desk or a charger, takes a
// command-line override, and publishes each change (event 0x8300, one byte)
// to the registered nanoapps, at most two and only the accepted ones. It
// follows the sleep nanoapp while anyone is registered. Event thread only.

#include <cstdint>

#include "auto_bedtime_mode/auto_bedtime_mode_algorithm.h"
#include "chre/target_platform/static_nanoapp.h"
#include "nanoapps/common/accepted_nanoapps.h"
#include "nanoapps/common/subscription_manager.h"
#include "sleep/sleep_types.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::bqm_afe_control {

inline constexpr uint64_t kBqmAfeControlAppId = vek::nanoapp_ids::kBqmAfeControl;
inline constexpr uint32_t kBqmAfeControlAppVersion = 0x01010001;
inline constexpr uint64_t kBqmAppId = vek::nanoapp_ids::kBqm;
inline constexpr uint64_t kTirrakAppId = vek::nanoapp_ids::kTirrak;
inline constexpr uint64_t kSleepAppId = vek::nanoapp_ids::kSleep;
inline constexpr uint16_t kEventBqmAfeState = 0x8300;
inline constexpr uint16_t kEventSubscribe = 0x8100;
inline constexpr uint16_t kEventUnsubscribe = 0x8101;
inline constexpr uint16_t kEventGatingOff = 0x7011;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;

enum BqmAfeControlState : uint8_t { kDisabled = 0, kEnabled = 1 };

using tarvix::research::sensing::sleep::AutoBedtimeModeAlgorithm;
using tarvix::research::sensing::sleep::AutoBedtimeModeStaticConfigurationEvaluator;

// The runtime's registration for the heart-rate gating events (0x7010 on,
// 0x7011 off: on a desk or a charger); the image passes the extension's.
using GatingRegistration = bool (*)(bool enable);

class BqmAfeControlAppManager {
 public:
  explicit BqmAfeControlAppManager(GatingRegistration register_gating);
  BqmAfeControlAppManager(const BqmAfeControlAppManager&) = delete;
  BqmAfeControlAppManager& operator=(const BqmAfeControlAppManager&) = delete;

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  BqmAfeControlState state() const { return state_; }
  bool subscribed_to_sleep_state() const { return subscribed_to_sleep_state_; }
  bool cli_override_enabled() const { return cli_override_enabled_; }

 private:
  void HandleSleepPrediction(const void* data);
  void OnSleepStateChangedCallback(uint8_t prediction);
  void UpdateBqmAfeState(BqmAfeControlState state);
  void HandleBqmAfeRegistrationEvent(uint32_t sender);
  void HandleBqmAfeUnregistrationEvent(uint32_t sender);
  void HandleNanoappStopped(const void* data);
  void HandleHostMessage(const void* data);
  void HandleNanoappCliMessage(const void* bytes, uint32_t size);
  void SubscribeToSleepState(bool subscribe);

  GatingRegistration register_gating_;
  bool cli_override_enabled_ = false;
  bool cli_override_state_ = false;
  bool subscribed_to_sleep_state_ = false;
  BqmAfeControlState state_ = kDisabled;
  chre::common::AcceptedNanoapps<2> accepted_;
  chre::common::SubscriptionManager<1> subscriptions_{{kEventBqmAfeState}};
  AutoBedtimeModeStaticConfigurationEvaluator evaluator_;
  AutoBedtimeModeAlgorithm predictor_;
};

}  // namespace chre::bqm_afe_control

namespace chre {

class BqmAfeControlApp : public vek::chre::StaticNanoapp {
 public:
  explicit BqmAfeControlApp(bqm_afe_control::GatingRegistration register_gating);
  ~BqmAfeControlApp() override;
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static bqm_afe_control::BqmAfeControlAppManager* manager();

 private:
  bqm_afe_control::GatingRegistration register_gating_;
};

}  // namespace chre
