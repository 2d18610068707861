// Fuzz target: access rules as the access-rule applet serves them. The
// input's first byte picks AID or APDU rules and the answer size; the rest
// is the REF-AR-DO data, read at session open through GET DATA ALL and NEXT
// and then asked for decisions.
#include <cstddef>
#include <cstdint>

#include "se_access_ta.h"
#include "testing/fake_ese.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  if (size == 0 || size > 4000) return 0;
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
