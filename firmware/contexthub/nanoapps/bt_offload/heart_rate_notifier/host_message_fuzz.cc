// Fuzz target: host and utility messages to the heart-rate broadcast
// nanoapp. Input: one byte of message type, one byte choosing the endpoint
// (odd: the command-line utility), then the message body; a heart-rate
// sample follows. Whatever the bytes, the broadcasts stay within their
// slots and limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "chre.h"
#include "heart_rate_notifier/heart_rate_notifier_app_manager.h"

extern "C" {
bool chreSensorFindDefault(uint8_t, uint32_t* handle) {
  *handle = 1;
  return true;
}
bool chreSensorConfigure(uint32_t, enum chreSensorConfigureMode, uint64_t, uint64_t) {
  return true;
}
void chreConfigureDebugDumpEvent(bool) {}
void chreDebugDumpLog(const char*, ...) {}
}

namespace {

using namespace chre::bt_offload::heart_rate_notifier;

struct NullBle : BleNotifier {
  uint8_t Notify(uint16_t, uint16_t, pw::ConstByteSpan packet) override {
    if (packet.size() != 2) std::abort();
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  NullBle ble;
  HeartRateNotifierAppManager manager(ble);
  if (!manager.Initialize()) std::abort();
  const chreMessageFromHostData message{data[0], static_cast<uint32_t>(size - 2), data + 2,
                                        static_cast<uint16_t>(data[1] % 2 ? 0x9027 : 0x0042)};
  manager.HandleEvent(0, 0x0001, &message);
  chreSensorFloatData sample{};
  sample.header.baseTimestamp = 1'000'000'000;
  sample.header.readingCount = 1;
  sample.header.accuracy = 3;
  sample.readings[0].value = 72.9f;
  manager.HandleEvent(0, 0x01C1, &sample);

  const auto& broadcasts = manager.broadcasts();
  if (broadcasts.size() > 3) std::abort();
  for (size_t i = 0; i < broadcasts.size(); ++i) {
    const auto& b = broadcasts[i];
    if (b.tx_interval_ms > kMaxTxIntervalMs) std::abort();
    if (b.mode == broadcast_handler::Mode::kRemote &&
        (!CheckValidConnHandle(b.conn_handle) || !CheckValidAttHandle(b.att_handle))) {
      std::abort();
    }
  }
  if (manager.sensor_configured() != broadcasts.OngoingBroadcast()) std::abort();
  return 0;
}
