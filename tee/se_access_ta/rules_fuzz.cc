// Fuzz target: access rules as the access-rule applet serves them. The
// input's first byte picks AID or APDU rules and the answer size; the rest
// is the REF-AR-DO data, read at session open through GET DATA ALL and NEXT
// and then asked for decisions.
//
// With bit 1 of the first byte set, the simulated element serves the rules
// instead, and two client contexts take turns on it under them, in an order
// drawn from the input; an answer that reaches the wrong context traps.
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
  se_test::FakeAraM aram;
  se_test::FakeStrongBox strongbox;

  Harness() {
    xtee::Reset();
    xtee::SetLogSink([](uint32_t, const char*, void*) {}, nullptr);
    xtee::RegisterService(kStrongBoxClassId, strongbox.Object());
    xtee::AttachSpiBus(&ese);
    ese.responder = aram.Responder();
  }
};

// Two clients under the input's rules, their turns drawn from the input.
void TwoClients(const uint8_t* data, size_t size) {
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  uint8_t script[192];
  for (uint8_t& b : script) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<uint8_t>(seed >> 24);
  }
  EseTaUnload();
  xtee::Reset();
  hostsim::VirtualClock::Get().Reset();
  xtee::SetLogSink([](uint32_t, const char*, void*) {}, nullptr);
  se_test::FakeStrongBox strongbox;
  xtee::RegisterService(kStrongBoxClassId, strongbox.Object());
  ese_sim::Options options = se_test::TwoClientOptions(se_test::Bytes(data + 1, data + size));
  options.rules_chunk = 16 + (data[0] >> 2) * 4;
  se_test::CardBus bus(options);
  se_test::RunTwoClients(bus, script, sizeof(script));
  EseTaUnload();
  // Back to the single-client harness.
  xtee::Reset();
  xtee::SetLogSink([](uint32_t, const char*, void*) {}, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  if (size == 0 || size > 4000) return 0;
  if ((data[0] & 0x02) != 0) {
    if (size < 2) return 0;
    TwoClients(data, size);
    xtee::RegisterService(kStrongBoxClassId, harness->strongbox.Object());
    xtee::AttachSpiBus(&harness->ese);
    harness->ese.responder = harness->aram.Responder();
    return 0;
  }
  EseTaUnload();
  harness->ese.rx.clear();
  harness->aram.rules.assign(data + 1, data + size);
  harness->aram.chunk = 16 + (data[0] >> 2) * 4;
  harness->aram.apdus.clear();
  xtee::SetSetting("OEM_ese_feature_mask", (data[0] & 1) != 0 ? 2 : 1);
  tz_app_init();
  static const uint8_t kUuid[16] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                    0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
  TesslObj cred = xtee::MakeCredentials(kUuid, sizeof(kUuid));
  TesslObj obj{};
  if (tz_module_open(255, cred, &obj) != ESE_OK) return 0;
  uint8_t aid[] = {0xA0, 0x00, 0x00, 0x00, 0x62, 0x03, 0x01};
  uint8_t apdu[] = {0x00, 0xA4, 0x04, 0x00};
  TesslArg args[2] = {{aid, sizeof(aid)}, {apdu, sizeof(apdu)}};
  obj.invoke(obj.ctx, 0, args, 0x02);
  args[0].size = 0;
  obj.invoke(obj.ctx, 0, args, 0x02);
  obj.invoke(obj.ctx, 0xFFFF, nullptr, 0);
  return 0;
}
