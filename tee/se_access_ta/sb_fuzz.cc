// Fuzz target: StrongBox input from outside. The first byte picks what the
// rest is: a legacy command record (through the command entry), or the
// applet's answer to SET_BOOT_PARAMS at load (through the load entry).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "se_access_ta.h"
#include "testing/fake_ese.h"
#include "xtee/xtee.h"

namespace {

using se_test::Bytes;

struct Harness {
  se_test::FakeEse ese;
  se_test::FakeStrongBox strongbox;
  se_test::FakeProvisioning provisioning;
  Bytes boot_answer;

  Harness() {
    xtee::Reset();
    xtee::SetLogSink([](uint32_t, const char*, void*) {}, nullptr);
    xtee::SetSetting("OEM_ese_feature_mask", 0);
    xtee::RegisterService(kStrongBoxClassId, strongbox.Object());
    xtee::RegisterService(kProvisioningClassId, provisioning.Object());
    xtee::AttachSpiBus(&ese);
    static const uint8_t kClient[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    xtee::SetSetting("OEM_ese_provisioning_client_3", 1);
    xtee::SetCommandCaller(kClient, sizeof(kClient));
    ese.responder = [this](se_test::FakeEse& bus, const Bytes& block) {
      if (block.size() < 5 || (block[1] & 0x80) != 0) return;
      if ((block[1] & 0x20) != 0) {
        uint8_t nr = ((block[1] >> 6) & 1) ^ 1;
        bus.Queue(se_test::Frame(static_cast<uint8_t>(0x80 | (nr << 4)), {}));
        return;
      }
      Bytes data;
      if (block[4] == 0x06) data = boot_answer;
      if (block[4] == 0xDC) data = Bytes(9, 0x42);
      if (block[4] == 0xDE) data = provisioning.check;
      if (data.size() > 200) data.resize(200);
      data.push_back(0x90);
      data.push_back(0x00);
      bus.Queue(bus.IBlock(data));
    };
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  if (size == 0) return 0;
  EseTaUnload();
  harness->ese.rx.clear();
  if ((data[0] & 1) != 0) {
    harness->strongbox.rot_state = 1;
    harness->boot_answer.assign(data + 1, data + size);
    tz_app_init();
    return 0;
  }
  harness->strongbox.rot_state = 3;
  harness->strongbox.provisioned_status = (data[0] >> 1) & 1;
  tz_app_init();
  std::vector<uint8_t> cmd(520, 0), rsp(520, 0);
  std::memcpy(cmd.data(), data + 1, size - 1 < cmd.size() ? size - 1 : cmd.size());
  tz_app_cmd_handler(cmd.data(), static_cast<uint32_t>(cmd.size()), rsp.data(),
                     static_cast<uint32_t>(rsp.size()));
  return 0;
}
