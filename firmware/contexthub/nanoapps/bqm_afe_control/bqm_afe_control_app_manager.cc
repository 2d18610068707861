// Turns sleep classifications into one on/off state and publishes it to accepted subscribers when
// it changes. Classifications and the desk or charger event go into predictor_, which answers
// through the callback set in Initialize; command-line requests bypass the predictor. Both routes
// end in UpdateBqmAfeState, which drops repeats. Registrations decide whether the sleep nanoapp is
// followed, so with no subscriber no classifications are requested. Initialize has to run before
// events are handled, because it installs the callback and fills the accepted list.
#define PW_LOG_MODULE_NAME "AACS"

#include <cstring>
#include <span>

#include "bqm_afe_control/bqm_afe_control_app.h"
#include "bqm_afe_control/override_request.h"
#include "chre.h"
#include "nanoapps/common/helpers.h"
#include "pw_log/log.h"

namespace chre::bqm_afe_control {
namespace {

using tarvix::research::sensing::sleep::DebounceParameter;

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventNanoappStopped = 0x0004;
constexpr uint16_t kEventSamplingChange = 0x0200;
constexpr uint16_t kEventGatingOn = 0x7010;

// Semantic group 6 is "resting" (mask 0x7), 3 "out of bed" (mask 0x8).
constexpr DebounceParameter kBqmLowConfidenceRestingConfig[] = {{6, 600'000, false, 0.25f}};
// 200,000 ms at the 30 s period is 6.7 entries, so seven are needed; at least 60 % of the weight
// must be high.
constexpr DebounceParameter kBqmMediumConfidenceRestingConfig[] = {{6, 200'000, false, 0.6f}};
constexpr DebounceParameter kBqmMediumConfidenceOutOfBedConfig[] = {{3, 1'000'000, false, 0.7f}};
constexpr DebounceParameter kBqmHighConfidenceOutOfBedConfig[] = {{3, 400'000, false, 0.9f}};
// The spans only point at the arrays above, which have static storage and so outlive the evaluator
// that receives them.
constexpr std::span<const DebounceParameter> kBqmEnableParams[] = {
    kBqmLowConfidenceRestingConfig, kBqmMediumConfidenceRestingConfig};
constexpr std::span<const DebounceParameter> kBqmDisableParams[] = {
    kBqmMediumConfidenceOutOfBedConfig, kBqmHighConfidenceOutOfBedConfig};

// 40 entries of 30 s cover 1,200 s, enough for the longest rule above (1,000 s, 34 entries). A
// longer rule needs a larger buffer.
constexpr AutoBedtimeModeAlgorithm::Settings kPredictorSettings{
    .offwrist_debounce_ns = 30'000'000'000ull,
    .buffer_size = 40,
    .period_ms = 30'000,
    .label = "BQM",
};

}  // namespace

// predictor_ is handed evaluator_, so evaluator_ must stay declared before it: members are built
// in declaration order, not in the order written here.
BqmAfeControlAppManager::BqmAfeControlAppManager(GatingRegistration register_gating)
    : register_gating_(register_gating),
      evaluator_(kBqmEnableParams, kBqmDisableParams),
      predictor_(evaluator_, kPredictorSettings) {}

bool BqmAfeControlAppManager::Initialize() {
  predictor_.RegisterStateChangeCallback(
      [this](uint64_t, tarvix::research::sensing::sleep::AutoBedtimeModePrediction prediction) {
        OnSleepStateChangedCallback(prediction);
      });
  accepted_.Fill({kBqmAppId, kTirrakAppId});
  // A stopped subscriber's registrations go with it.
  chreConfigureNanoappInfoEvents(true);
  // A null or failing registration is only logged; the nanoapp still starts and works without the
  // desk or charger event.
  if (register_gating_ == nullptr || !register_gating_(true)) {
    PW_LOG_WARN("Failed to register for on desk or charger events");
  }
  predictor_.ResetLlobState();
  PW_LOG_INFO("Nanoapp Initialized");
  return true;
}

void BqmAfeControlAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case chre::sleep_nanoapp::kEventSleepClassification: {
      // The instance id is looked up for each event, so a sleep nanoapp that restarted under a new
      // id is still recognised. The same event from another sender falls through to the warning.
      const auto sleep = chre::common::helpers::GetNanoappInstanceId(kSleepAppId);
      if (sleep.has_value() && *sleep == sender) {
        HandleSleepPrediction(data);
        return;
      }
      break;
    }
    case kEventNanoappStopped:
      HandleNanoappStopped(data);
      return;
    // Expected events that need no action; listing them keeps them out of the warning below.
    case kEventSamplingChange:
    case kEventGatingOn:
      return;
    case kEventGatingOff:
      PW_LOG_INFO("On Desk or Charger event received. Disabling BQM Algorithm!");
      // The offset is signed. Added as uint64_t it wraps modulo 2^64, so a negative one still
      // subtracts: 100 + (2^64 - 30) gives 70. The result is on the estimated host clock.
      predictor_.ForceBtmOffOnOffwrist(chreGetTime() +
                                       static_cast<uint64_t>(chreGetEstimatedHostTimeOffset()));
      return;
    case kEventSubscribe:
      HandleBqmAfeRegistrationEvent(sender);
      return;
    case kEventUnsubscribe:
      HandleBqmAfeUnregistrationEvent(sender);
      return;
    case kEventHostMessage:
      HandleHostMessage(data);
      return;
    default:
      break;
  }
  PW_LOG_WARN("Unrecognized event 0x%x from sender 0x%x", static_cast<unsigned>(type),
              static_cast<unsigned>(sender));
}

void BqmAfeControlAppManager::HandleSleepPrediction(const void* data) {
  if (data == nullptr) return;
  chre::sleep_nanoapp::SemanticGroupData prediction;
  // Copies a full SemanticGroupData without a size check, so the caller must have confirmed the
  // sender first, as HandleEvent does.
  std::memcpy(&prediction, data, sizeof(prediction));
  const auto buckets = tarvix::research::sensing::sleep::BucketsFromSemanticGroups(prediction);
  if (!buckets.has_value()) return;
  predictor_.AddSleepStatePrediction(prediction.timestamp_ns, *buckets);
}

// Reached from the predictor, also when the desk or charger event forces it off. While the
// override is on the prediction is dropped, not kept for later.
void BqmAfeControlAppManager::OnSleepStateChangedCallback(uint8_t prediction) {
  if (cli_override_enabled_) {
    PW_LOG_INFO("CLI Override is enabled. Ignoring sleep state event.");
    return;
  }
  PW_LOG_INFO("Received new BTM prediction: %hhu", prediction);
  switch (prediction) {
    case 1:
      PW_LOG_INFO("Setting BQM AFE Control state to enabled.");
      UpdateBqmAfeState(kEnabled);
      return;
    // Two different predictions both mean disabled; a change between them publishes nothing, since
    // UpdateBqmAfeState sees the same state.
    case 0:
    case 2:
      PW_LOG_INFO("Setting BQM AFE Control state to disabled.");
      UpdateBqmAfeState(kDisabled);
      return;
    default:
      PW_LOG_WARN("Unhandled sleep state provided.");
  }
}

void BqmAfeControlAppManager::UpdateBqmAfeState(BqmAfeControlState state) {
  PW_LOG_INFO("Received new BQM AFE state: %hhu", static_cast<uint8_t>(state));
  if (state == state_) {
    PW_LOG_INFO("New BQM AFE state is the same as the old state. Skipping subscriber update.");
    return;
  }
  // Stored before publishing and kept even if publishing fails, so a repeat of the same state does
  // not send it again.
  state_ = state;
  const uint8_t byte = state;
  if (!subscriptions_.PublishEvent(kEventBqmAfeState, &byte, sizeof(byte))) {
    PW_LOG_WARN("Failed to publish the BQM AFE state to every subscriber");
  }
}

void BqmAfeControlAppManager::HandleBqmAfeRegistrationEvent(uint32_t sender) {
  if (!accepted_.Matches(sender)) {
    PW_LOG_WARN("Nanoapp ID %x is not an accepted Apnea AFE Control subscriber.",
                static_cast<unsigned>(sender));
    return;
  }
  PW_LOG_INFO("Apnea AFE registration from instance %x", static_cast<unsigned>(sender));
  // Calling this for a second subscriber is harmless, because SubscribeToSleepState returns early
  // when already subscribed. The newcomer is not sent the current state here.
  if (subscriptions_.AddSubscriber(sender, kEventBqmAfeState)) SubscribeToSleepState(true);
}

void BqmAfeControlAppManager::HandleBqmAfeUnregistrationEvent(uint32_t sender) {
  PW_LOG_INFO("Apnea AFE unregistration from instance %x", static_cast<unsigned>(sender));
  subscriptions_.RemoveSubscriber(sender, kEventBqmAfeState);
  if (!subscriptions_.HasAnySubscribers(kEventBqmAfeState)) SubscribeToSleepState(false);
}

void BqmAfeControlAppManager::HandleNanoappStopped(const void* data) {
  if (data == nullptr) return;
  const auto& info = *static_cast<const chreNanoappInfo*>(data);
  // Stops of nanoapps that were not matched as accepted end here; for the others the registrations
  // must go before the check for remaining subscribers.
  if (!accepted_.Forget(info.instanceId)) return;
  subscriptions_.UnsubscribeAll(info.instanceId);
  if (!subscriptions_.HasAnySubscribers(kEventBqmAfeState)) SubscribeToSleepState(false);
}

void BqmAfeControlAppManager::SubscribeToSleepState(bool subscribe) {
  if (subscribe == subscribed_to_sleep_state_) {
    if (subscribe) {
      PW_LOG_INFO("Already subscribed to sleep state.");
    } else {
      PW_LOG_INFO("Already unsubscribed from sleep state.");
    }
    return;
  }
  const bool sent = chre::common::helpers::SendChreMessageToNanoapp(
      kSleepAppId, subscribe ? kEventSubscribe : kEventUnsubscribe);
  if (subscribe) {
    if (sent) {
      PW_LOG_INFO("Registered to the sleep nanoapp");
    } else {
      PW_LOG_ERROR("Failed to register to the sleep nanoapp");
    }
  } else if (sent) {
    PW_LOG_INFO("Unregistered from the sleep nanoapp");
  } else {
    PW_LOG_ERROR("Failed to unregister from the sleep nanoapp");
  }
  // The flag moves only when the message was sent. After a failure the next call with the same
  // argument tries again instead of stopping at the early return.
  if (sent) subscribed_to_sleep_state_ = subscribe;
}

void BqmAfeControlAppManager::HandleHostMessage(const void* data) {
  if (data == nullptr) return;
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  if (message.hostEndpoint != kUtilityEndpoint) {
    PW_LOG_WARN("Unrecognized host endpoint 0x%04x", static_cast<unsigned>(message.hostEndpoint));
    return;
  }
  // A null message is passed on with size 0, so the decoder never reads through the pointer.
  HandleNanoappCliMessage(message.message, message.message == nullptr ? 0 : message.messageSize);
}

void BqmAfeControlAppManager::HandleNanoappCliMessage(const void* bytes, uint32_t size) {
  const auto request =
      DecodeOverrideRequest(pw::ConstByteSpan(static_cast<const std::byte*>(bytes), size));
  if (!request.ok()) {
    // Bytes that do not decode get no log here, because DecodeOverrideRequest has already written
    // one.
    if (request.status().IsNotFound()) PW_LOG_WARN("Unknown request type");
    if (request.status().IsUnimplemented()) PW_LOG_WARN("Unknown sleep apnea nanoapp request type");
    return;
  }
  PW_LOG_INFO("Processing Sleep Apnea CLI Override Command.");
  bool changed = false;
  if (request->cli_override.has_value()) {
    // Compared before the field is overwritten. A field missing from the request keeps its earlier
    // value, so the flag and the state can be set by separate requests.
    changed |= *request->cli_override != cli_override_enabled_;
    cli_override_enabled_ = *request->cli_override;
    PW_LOG_INFO("Apnea Request CLI Override is: %d", cli_override_enabled_ ? 1 : 0);
  }
  if (request->override_state.has_value()) {
    changed |= *request->override_state != cli_override_state_;
    cli_override_state_ = *request->override_state;
    PW_LOG_INFO("Apnea Request Override State is: %d", cli_override_state_ ? 1 : 0);
  }
  if (!changed) return;
  PW_LOG_INFO("The CLI Override state has changed. Performing an update to the Nanoapp state.");
  // With the override off the result is kDisabled whatever the stored state: flag false and state
  // true give false. The next prediction may then enable it again.
  UpdateBqmAfeState(cli_override_enabled_ && cli_override_state_ ? kEnabled : kDisabled);
}

}  // namespace chre::bqm_afe_control
