// Fuzz target: messages from outside to the loss-of-pulse nanoapp, in any
// order. Input: records of {selector, message type, length, body}; the
// selector picks the health service (0), the utility (1), host client
// 0x42 (2) or 0x43 (3), or a wrist change (4 on, 5 off). Whatever the
// bytes, decoding never fails hard, the registered host client is one that
// enabled, and sensors run only while a client or the health service wants
// them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chre.h"
#include "vimmo/board_config.h"
#include "vimmo/vimmo_app_manager.h"

extern "C" {
// Every sensor type is found, and its type number doubles as its handle, so different types get
// different handles.
bool chreSensorFindDefault(uint8_t type, uint32_t* handle) {
  *handle = type;
  return true;
}
bool chreSensorConfigure(uint32_t, enum chreSensorConfigureMode, uint64_t, uint64_t) {
  return true;
}
void chreConfigureDebugDumpEvent(bool) {}
void chreConfigureHostSleepStateEvents(bool) {}
uint64_t chreGetEstimatedHostTime(void) { return chreGetTime(); }
void chreDebugDumpLog(const char*, ...) {}
bool chreGetNanoappInfoByInstanceId(uint32_t, struct chreNanoappInfo*) { return false; }
bool chrexTflmRequestInference(const struct chrexTflmInferenceRequest*) { return false; }
}

namespace {

using namespace chre::vimmo;

// Accepts every start, stop and configuration call but reports no channels and no samples. Sensor
// bookkeeping can thus run its course while no PPG data enters the manager from here.
struct NullPpg : PpgSource {
  bool Init() override { return true; }
  bool Deinit() override { return true; }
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
  bool GetAmbientDataByChannelId(uint32_t, const float*, int32_t*) const override { return false; }
  bool GetInitialPpgPhaseSample(uint32_t, chrexPpgPhaseSample*) const override { return false; }
  void ProcessOpSwitchEvent(const void*) override {}
};

// Refuses every request, so this backend never owes the manager a result.
struct NoInference : tarvix::inference::AsynchronousInference {
  NoInference() : AsynchronousInference(MicroInference::kModel) {}
  bool RequestInference(std::span<const uint8_t>, const void*) override { return false; }
};

constexpr uint16_t kClients[2] = {0x42, 0x43};

}  // namespace

// Each input gets a new manager, so its members carry nothing over from the input before. A broken
// promise ends in abort, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullPpg ppg;
  NoInference inference;
  auto manager = std::make_unique<VimmoAppManager>(
      vek::device::palvine::system::kVimmoPpgPhaseConfig,
      VimmoAppManager::Dependencies{ppg, inference, nullptr, /*debug_commands=*/true});
  if (!manager->Initialize()) std::abort();
  manager->HandleEvent(0, 0x7010, nullptr);  // on the wrist
  bool enabled[2] = {false, false};
  bool utility_enabled = false;
  size_t at = 0;
  // A record needs its three header bytes; one or two bytes left at the end are ignored.
  while (at + 3 <= size) {
    // The remainder gives every byte value a meaning: 8 acts as selector 2. The bytes 2, 1, 0 are
    // thus a message of type 1 with no body from client 0x42.
    const uint8_t selector = data[at] % 6;
    const uint8_t type = data[at + 1];
    size_t length = data[at + 2];
    at += 3;
    // A length beyond the input is cut to what is left: 200 with 5 bytes remaining becomes 5. This
    // keeps the body inside data.
    if (length > size - at) length = size - at;
    if (selector >= 4) {
      manager->HandleEvent(0, selector == 4 ? 0x7010 : 0x7011, nullptr);
      // Wrist records have no body. Their length byte is ignored, and the bytes after the header
      // are read as the next record.
      continue;
    }
    uint16_t endpoint = kHalEndpoint;
    if (selector == 1) endpoint = kUtilityEndpoint;
    if (selector >= 2) endpoint = kClients[selector - 2];
    // The body is not copied: the message points into the fuzzer's input.
    const chreMessageFromHostData message{type, static_cast<uint32_t>(length), data + at, endpoint};
    at += length;
    // Set before the event is handled, because the manager may register the client during that
    // very call. The flags are never cleared, so they mean that an endpoint has asked at some
    // time, even if its body did not decode.
    if (selector >= 2 && type == kEnableRequest) enabled[selector - 2] = true;
    if (selector == 1) utility_enabled = true;
    manager->HandleEvent(0, CHRE_EVENT_MESSAGE_FROM_HOST, &message);

    // Endpoint 0 stands for no registered client. The checks run after every message, but not
    // after a wrist change.
    const uint16_t client = manager->host_endpoint();
    const bool known = client == 0 || (client == kClients[0] && enabled[0]) ||
                       (client == kClients[1] && enabled[1]) ||
                       (client == kUtilityEndpoint && utility_enabled);
    if (!known) std::abort();
    if (manager->sensors_started() && client == 0 && !manager->hal_enabled()) std::abort();
  }
  return 0;
}
