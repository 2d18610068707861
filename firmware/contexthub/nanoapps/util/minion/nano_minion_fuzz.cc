// Fragments from the host into NanoMinion's reassembly and dispatch. Input:
// a sequence of [u8 endpoint][u16 length, big-endian][fragment bytes]
// records, each handed over as one host message of type 0x401.

#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "minion/nano_minion.h"
#include "nanoapp_test/harness.h"
#include "pw_log/host_sink.h"

namespace {

int Consume(uint16_t, uint16_t, uint8_t, const void* data, size_t length, void*) {
  volatile uint8_t sink = 0;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) sink = static_cast<uint8_t>(sink + bytes[i]);
  return sink;
}

// Runs inside a nanoapp on the runtime, as on the device.
void HandleInput(const uint8_t* data, size_t size) {
  static NanoMinionClient any_client;
  static NanoMinionClient typed_client;
  NanoMinionInit();
  NanoMinionClientStructInit(&any_client, 0x77, NANO_MINION_ANY_VERSION, Consume, nullptr, nullptr,
                             nullptr);
  NanoMinionClientStructInit(&typed_client, 0x1, 1, Consume, nullptr, nullptr, nullptr);
  NanoMinionRegisterClient(&any_client);
  NanoMinionRegisterClient(&typed_client);
  size_t at = 0;
  while (at + 3 <= size) {
    const uint16_t endpoint = data[at];
    const size_t length = static_cast<size_t>(data[at + 1] << 8 | data[at + 2]);
    at += 3;
    const size_t take = length < size - at ? length : size - at;
    chreMessageFromHostData message{NANO_MINION_MESSAGE_TYPE, static_cast<uint32_t>(take),
                                    data + at, endpoint};
    NanoMinionHandleEvent(CHRE_EVENT_MESSAGE_FROM_HOST, &message);
    at += take;
  }
  NanoMinionStartMessage();
  NanoMinionUnregisterClient(&any_client);
  NanoMinionUnregisterClient(&typed_client);
  NanoMinionDeinit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  // Torn down in order at exit: the runtime stops its tasks first.
  static nanoapp_test::Harness harness;
  static chre_test::TestNanoapp app("minion_fuzz", 0x4E6F72766C00F001);
  static const uint16_t id = harness.Start(app);
  harness.RunIn(id, [&] { HandleInput(data, size); });
  return 0;
}
