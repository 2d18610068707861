// The router against the controller simulator as its own process: the
// test transport (type 150) speaks H4 over the simulator's socket, the
// router brings the HAL to kRunning, two commands sent back to back get
// their completions in order, and the vendor snoop file holds all four.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/sim_controller_transport.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "btsnoop_reader.h"
#include "pathroot/pathroot.h"
#include "router_test_support.h"

namespace bluetooth_hal::hci {
namespace {

namespace fs = std::filesystem;
using bluetooth_hal::testing::Eventually;

// A failed assertion in SetUp skips the test body but still runs TearDown, so each member starts
// with a value that TearDown can tell from a completed step.
class RouterE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bt_hal_e2e_XXXXXX";
    root_path_ = mkdtemp(pattern);
    root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_path_);
    socket_path_ = root_path_ + "/bt_controller.sock";
    // The child becomes the simulator through execl, which returns only on failure. The child then
    // leaves with _exit, not exit, so that it does not run exit handlers or flush stdio buffers
    // copied from the test process.
    simulator_ = fork();
    if (simulator_ == 0) {
      execl(VEK_BT_CONTROLLER_SIMD, VEK_BT_CONTROLLER_SIMD, socket_path_.c_str(), nullptr);
      _exit(127);
    }
    ASSERT_GT(simulator_, 0);
    // The socket's path appearing is the sign that the simulator is up; without this wait the
    // transport could try to connect before there is anything to connect to.
    ASSERT_TRUE(Eventually([this] { return fs::exists(socket_path_); }));
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
  }

  void TearDown() override {
    // After a failed fork the value is -1, and kill(-1, ...) would signal every process this user
    // may signal, hence the test for a positive pid.
    if (simulator_ > 0) {
      kill(simulator_, SIGTERM);
      int status = 0;
      // Reaps the child, so no zombie stays behind and the simulator has ended before its
      // directory is removed.
      waitpid(simulator_, &status, 0);
    }
    // The wrapper is a member of this fixture, so the global pointer to it has to be withdrawn
    // before the fixture is destroyed.
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
    root_.reset();
    fs::remove_all(root_path_);
  }

  std::string root_path_;
  std::string socket_path_;
  std::unique_ptr<vek::pathroot::ScopedRoot> root_;
  pid_t simulator_ = -1;
  testing::NoWakeLocks no_wake_locks_;
};

TEST_F(RouterE2eTest, QueuedCommandsCompleteAndAreSnooped) {
  // Both properties are set before the router starts, because a recording already begins at kInit.
  util::AndroidBaseWrapper::GetWrapper().SetProperty("persist.bluetooth.vendor.btsnoop", "true");
  util::AndroidBaseWrapper::GetWrapper().SetProperty("persist.bluetooth.btsnooplogmode", "full");
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"transport_type_priority": [150]})"));
  // The factory stays registered after this test body ends, so it captures its own copy of the
  // path and not the fixture.
  const std::string path = socket_path_;
  ASSERT_TRUE(transport::TransportFactory::RegisterVendorTransport(
      transport::kSimControllerTransportType,
      [path] { return std::make_unique<transport::SimControllerTransport>(path); }));
  // Has to come before the first GetRouter call: the factory is asked once, when the router is
  // created.
  HciRouter::RegisterChipProvisioner(
      [] { return std::make_unique<testing::ScriptedChipProvisioner>(); });

  auto stack = std::make_shared<testing::RecordingStack>();
  ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack));
  ASSERT_TRUE(
      Eventually([] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));

  // Nothing waits between the two sends, so the second command can reach the router while the
  // first is still outstanding; the snoop order below shows whether it was held back.
  ASSERT_TRUE(HciRouter::GetRouter().Send(testing::Command(0x0C03)));
  ASSERT_TRUE(HciRouter::GetRouter().Send(testing::Command(0x1001)));
  ASSERT_TRUE(Eventually([&stack] { return stack->Commands().size() == 2; }));
  const std::vector<HalPacket> answers = stack->Commands();
  EXPECT_EQ(answers[0].GetCommandOpcodeFromGeneratedEvent(), 0x0C03);
  EXPECT_EQ(answers[1].GetCommandOpcodeFromGeneratedEvent(), 0x1001);
  EXPECT_EQ(answers[0].GetCommandCompleteEventResult(), 0x00);
  EXPECT_EQ(answers[1].GetCommandCompleteEventResult(), 0x00);

  // The clean-up ends the traffic and the wait lets the logger finish its writing; only then are
  // the files complete enough to read.
  HciRouter::GetRouter().Cleanup();
  auto& logger = static_cast<debug::VndSnoopLoggerImpl&>(debug::VndSnoopLogger::GetLogger());
  logger.WaitUntilIdle();

  // A recording starts at kInit and again at kRunning: the traffic is in
  // the newer file; both must read back.
  std::vector<std::pair<fs::file_time_type, std::string>> files;
  for (const auto& entry :
       fs::directory_iterator(vek::pathroot::Resolve("/data/vendor/bluetooth"))) {
    files.emplace_back(entry.last_write_time(), entry.path().string());
  }
  // Pairs compare by write time first and by path on a tie, so the older recording is files[0].
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  std::vector<debug::testing::SnoopRecord> records;
  ASSERT_TRUE(debug::testing::ReadSnoopFile(files[0].second, &records));
  ASSERT_TRUE(debug::testing::ReadSnoopFile(files[1].second, &records));
  // Commands out (flags 2) and their completions in (flags 3), in order.
  std::vector<std::string> seen;
  for (const auto& record : records) {
    // A packet built from bare bytes has no direction, so the record's flags decide whether it
    // counts as sent or received.
    const HalPacket packet(record.data);
    if (record.flags == 2) seen.push_back("cmd " + std::to_string(packet.GetCommandOpcode()));
    if (record.flags == 3 && packet.IsCommandCompleteStatusEvent()) {
      seen.push_back("evt " + std::to_string(packet.GetCommandOpcodeFromGeneratedEvent()));
    }
  }
  // 3075 is 0x0C03 and 4097 is 0x1001. Had the second command gone out before the first was
  // answered, the list would begin with two "cmd" entries.
  EXPECT_EQ(seen, (std::vector<std::string>{"cmd 3075", "evt 3075", "cmd 4097", "evt 4097"}));
}

}  // namespace
}  // namespace bluetooth_hal::hci
