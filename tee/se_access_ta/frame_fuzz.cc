// Fuzz target: bytes from the secure element. The input's first byte picks
// the path (a raw frame read, a receive without WTX handling, or a whole
// APDU exchange with WTX handling and chaining); the rest is what the
// element puts on the bus. An exhausted input reads as an idle bus.
//
// With bit 6 of the first byte set, two client contexts take turns on the
// simulated element instead: the next bytes choose the element's EDC and
// WTX requests and the bus's faults (a block written and a read spoiled once
// the application has loaded), the rest is the
// script of their commands; an answer that reaches the wrong context traps.
#include <cstddef>
#include <cstdint>

#include "hostsim/clock.h"
#include "se_access_ta.h"
#include "testing/fake_ese.h"
#include "testing/two_clients.h"
#include "xtee/xtee.h"

namespace {

struct Harness {
  se_test::FakeEse ese;
  se_test::FakeStrongBox strongbox;
  TesslObj obj{};

  Harness() { Setup(); }
  void Setup() {
    EseTaUnload();
    xtee::Reset();
    xtee::SetLogSink([](uint32_t, const char*, void*) {}, nullptr);
    // Short waits keep each input quick: 20 ms block waiting time, 5 ms polling.
    xtee::SetSetting("OEM_ese_timers", 0x00105014);
    xtee::SetSetting("OEM_ese_wait_max_ms", 50);
    xtee::SetSetting("OEM_ese_feature_mask", 0);
    xtee::RegisterService(kStrongBoxClassId, strongbox.Object());
    xtee::AttachSpiBus(&ese);
    tz_app_init();
  }
};

void TwoClients(const uint8_t* data, size_t size) {
  if (size < 4) return;
  ese_sim::Options options = se_test::TwoClientOptions();
  options.crc = (data[1] & 1) != 0;
  options.faults.wtx_requests = (data[1] >> 1) & 3;
  options.faults.wtx_ins = 0xB0;
  EseTaUnload();
  xtee::Reset();
  hostsim::VirtualClock::Get().Reset();
  xtee::SetLogSink([](uint32_t, const char*, void*) {}, nullptr);
  se_test::FakeStrongBox strongbox;
  xtee::RegisterService(kStrongBoxClassId, strongbox.Object());
  se_test::CardBus bus(options);
  se_test::RunTwoClients(bus, data + 4, size - 4, data[2], data[3]);
  EseTaUnload();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  if (size == 0) return 0;
  if ((data[0] & 0x40) != 0) {
    TwoClients(data, size);
    harness->Setup();
    return 0;
  }
  se_test::FakeEse& ese = harness->ese;
  ese.rx.clear();
  ese.written.clear();
  ese.Queue(se_test::Bytes(data + 1, data + size));
  TesslObj cred = xtee::MakeCredentials(nullptr, 0);
  TesslObj obj{};
  if (tz_module_open(255, cred, &obj) != ESE_OK) return 0;
  auto* ctx = static_cast<CESEServiceContext*>(obj.ctx);
  uint8_t buffer[1024];
  size_t length = 0;
  switch (data[0] % 3) {
    case 0:
      ESEService_read(ctx, buffer, sizeof(buffer), &length);
      break;
    case 1:
      Teq1Receive(ctx, buffer, sizeof(buffer), &length, false);
      break;
    default: {
      static const uint8_t kApdu[300] = {0x80, 0xCA};
      ESEService_transceive(ctx, 0, kApdu, (data[0] & 0x80) != 0 ? sizeof(kApdu) : 4, buffer,
                            sizeof(buffer), &length);
      break;
    }
  }
  if (length > sizeof(buffer)) __builtin_trap();
  CESEService_release(ctx);
  return 0;
}
