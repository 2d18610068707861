// The legacy CCC service registered with the service manager, its client
// ccc_client in a process of its own: one callback registers for two
// peers; the client is killed, and its one death sends a remove command
// for each peer. The flow control runs over a scripted transport.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "test_util.h"

namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation {
namespace {

using ::android::hardware::bluetooth::hci::testing::Octets;
using ::android::hardware::bluetooth::hci::testing::ScriptedLink;
using ::bluetooth_hal::testing::Eventually;
namespace shim = ::android::hardware::bluetooth::hci::shim;

TEST(LegacyCccClientDeathTest, OneDeathRemovesEveryPeerOfTheCallback) {
  (void)vek::binder_ndk::testing::TestRoot();
  ScriptedLink link;
  ::android::hardware::bluetooth::hci::testing::UseLink(link);
  auto* flow = shim::InitializeHciHandle([](const Octets&) {}, nullptr, nullptr, nullptr);
  ASSERT_NE(flow, nullptr);
  BluetoothCcc::OnBluetoothEnabled(flow);
  ABinderProcess_startThreadPool();
  const std::string name = std::string(BluetoothCcc::descriptor) + "/default";
  ASSERT_EQ(AServiceManager_addService(BluetoothCcc::Get()->asBinder().get(), name.c_str()),
            STATUS_OK);

  // Every command the controller gets is answered at once.
  auto commands = [&link](uint8_t sub_op) {
    std::vector<Octets> found;
    for (const auto& written : link.written()) {
      if (written.type == 1 && written.bytes.size() > 3 && written.bytes[0] == 0x63 &&
          written.bytes[1] == 0xFD && written.bytes[3] == sub_op) {
        found.push_back(written.bytes);
      }
    }
    return found;
  };
  size_t answered = 0;
  auto answer_all = [&] {
    while (answered < link.written().size()) {
      const Octets command = link.written()[answered++].bytes;
      link.Deliver(4, {0x0E, 0x04, 0x01, command[0], command[1], 0x00});
    }
  };

  vek::binder_ndk::testing::ChildProcess client(
      {CCC_CLIENT, "11:22:33:44:55:66", "a1:b2:c3:d4:e5:f6"});
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(Eventually([&] {
    answer_all();
    return commands(0x01).size() == 4 && link.written().size() >= 6;
  }));
  answer_all();
  ASSERT_EQ(::kill(client.pid(), SIGKILL), 0);
  ASSERT_TRUE(Eventually([&] {
    answer_all();
    return commands(0x02).size() == 2;
  }));
  EXPECT_EQ(commands(0x02), (std::vector<Octets>{
                                {0x63, 0xFD, 0x08, 0x02, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x01},
                                {0x63, 0xFD, 0x08, 0x02, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0x01},
                            }));
  EXPECT_TRUE(WIFSIGNALED(client.Stop()));
  // Nothing is left registered.
  EXPECT_TRUE(
      BluetoothCcc::Get()->unregisterLmpEvents({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}).isOk());
  EXPECT_EQ(commands(0x02).size(), 2u);
  BluetoothCcc::OnBluetoothDisabled();
  shim::Deinitialize();
  ::android::hardware::bluetooth::Watchdog::Get().Clear();
  shim::SetBackendFactory(nullptr);
}

}  // namespace
}  // namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation
