// Fuzz target: what reaches the low-SpO2 nanoapp from outside, in any
// order, against its manager. Input: records of {selector, message type,
// length, body}; the selector picks the utility (0), host client 0x42 (1)
// or 0x43 (2), or a wrist change (3 on, 4 off). Whatever the bytes,
// decoding never fails hard, the decoded enable request is self-consistent,
// the stored host endpoint is the last one that enabled (none after a
// disable; a status request never takes it) and the utility alone
// restricts the gating.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "chre.h"
#include "tirrak/app_manager.h"
#include "tirrak/host_messages.h"

extern "C" {
bool chreSensorFindDefault(uint8_t type, uint32_t* handle) {
  *handle = type;
  return true;
}
bool chreSensorConfigure(uint32_t, enum chreSensorConfigureMode, uint64_t, uint64_t) {
  return true;
}
void chreConfigureDebugDumpEvent(bool) {}
uint64_t chreGetEstimatedHostTime(void) { return chreGetTime(); }
void chreDebugDumpLog(const char*, ...) {}
bool chreGetHostEndpointInfo(uint16_t, struct chreHostEndpointInfo*) { return false; }
bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }
void __xrb_assert_func(const char*, int, const char*) { std::abort(); }
}

namespace {

using namespace chre::tirrak;

struct NullPpg : PpgSource {
  bool Init() override { return true; }
  void SetRates(uint64_t, uint64_t) override {}
  bool Start() override { return true; }
  bool Stop() override { return true; }
  bool SetLedChannels(const chrexPpgLedChannel*, uint32_t) override { return true; }
  bool GetChannelCount(uint32_t* count) const override {
    *count = 0;
    return true;
  }
  bool GetCurrentOperationId(uint16_t* id) const override {
    *id = 1;
    return true;
  }
  bool GetChannelInfo(uint32_t, chrexPpgChannelInfo*) const override { return false; }
  bool GetLedDataByChannelId(uint32_t, const float*, int32_t*) const override { return false; }
  bool GetInitialPpgPhaseSample(uint32_t, chrexPpgPhaseSample*) const override { return false; }
  void ProcessOpSwitchEvent(const void*) override {}
};

struct NoInference : tarvix::inference::AsynchronousInference {
  NoInference() : AsynchronousInference(CHREX_TFLM_MODEL_PPG_ML_SENSING) {}
  bool RequestInference(std::span<const uint8_t>, const void*) override { return false; }
};

constexpr uint16_t kClients[2] = {0x42, 0x43};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullPpg ppg;
  TekovaPpgPlatformUtils platform;
  NoInference inference;
  auto manager = std::make_unique<AppManager>(
      AppManager::Dependencies{ppg, platform, inference, /*debug_commands=*/true});
  if (!manager->Initialize()) std::abort();
  int32_t expected = -1;  // the endpoint that should be stored, -1 none
  bool utility_restricted = false;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t selector = data[at] % 5;
    const uint8_t type = data[at + 1];
    size_t length = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    const uint8_t* body = data + at;
    at += length;
    if (selector >= 3) {
      struct {
        chreSensorDataHeader header;
        uint32_t delta;
        float value;
      } llob{{chreGetTime(), 196, 1, 3, 0}, 0, selector == 3 ? 1.0f : 0.0f};
      manager->HandleEvent(0, kLlobDataEvent, &llob);
      continue;
    }
    const uint16_t endpoint = selector == 0 ? kUtilityEndpoint : kClients[selector - 1];
    if (selector == 0) {
      UtilityCommand command;
      const bool ok = DecodeUtilityRequest(body, length, &command);
      if (!ok && command.kind != UtilityCommand::Kind::kNotTirrak) std::abort();
      if (ok && command.kind == UtilityCommand::Kind::kRestrict) utility_restricted = true;
    } else if (type == kEnableRequest) {
      EnableConfig config;
      if (DecodeTirrakEnableRequest(body, length, &config) && !config.has_probability_thresholds &&
          (config.probability_min_count != 0 || config.probability_lookback_count != 0)) {
        std::abort();
      }
      expected = endpoint;
    } else if (type == kDisableRequest) {
      expected = -1;
    }
    const chreMessageFromHostData message{type, static_cast<uint32_t>(length), body, endpoint};
    manager->HandleEvent(0, CHRE_EVENT_MESSAGE_FROM_HOST, &message);
    const std::optional<uint16_t> stored = manager->host_endpoint();
    if ((stored.has_value() ? static_cast<int32_t>(*stored) : -1) != expected) std::abort();
    if (manager->restricted_to_gating() != utility_restricted) std::abort();
  }
  return 0;
}
