// The generation choice, read from the property files of a fresh path root
// per case, as init leaves them for the watch's programs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bluetooth_hal/bqr/bqr_handler.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/power/power_interface.h"
#include "bluetooth_hal/watch/bluetooth_hal_launcher.h"
#include "bluetooth_hal/watch/bqr/zandrel_bqr_handler.h"
#include "bluetooth_hal/watch/power/wakelock_handler.h"
#include "bluetooth_hal/watch/power/zandrel_power_interface.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::zandrel::watch {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* enabled;        // nullptr: unset
  const char* force_enabled;  // nullptr: unset
  const char* flavor;         // nullptr: unset
  bool common;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bt_hal_launcher_XXXXXX";
    root_ = mkdtemp(pattern);
    previous_root_ = vek::pathroot::SetRoot(root_.string());
  }
  void TearDown() override {
    bluetooth_hal::transport::TransportFactory::ResetForTesting();
    vek::pathroot::SetRoot(previous_root_);
    std::error_code error;
    fs::remove_all(root_, error);
  }
  void Write(const fs::path& root, const char* name, const char* value) {
    if (value == nullptr) return;
    fs::create_directories(root / "dev/__properties__");
    std::ofstream(root / "dev/__properties__" / name) << value;
  }

  fs::path root_;
  std::string previous_root_;
};

TEST_F(LauncherTest, DecisionFollowsTheProperties) {
  const Case cases[] = {
      {"false", "false", nullptr, false},     // neither property: legacy
      {nullptr, nullptr, nullptr, false},     // none set: legacy
      {"true", "false", "factory_x", false},  // a factory build needs the force
      {"true", "false", "factory", false},    //
      {"true", "false", "user", true},        //
      {"true", nullptr, nullptr, true},       // unset flavor is not a factory build
      {"true", nullptr, "userdebug", true},   //
      {"false", "true", "factory", true},     // the force wins over everything
      {nullptr, "1", "factory_x", true},      //
      {"maybe", "false", "user", false},      // unparsable counts as false
      {"true", "maybe", "factory", false},    //
      {"true", "false", "prefactory", true},  // "factory" must lead
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path root = root_ / std::to_string(index++);
    Write(root, "persist.vendor.bluetooth.bluetooth_hal.enabled", c.enabled);
    Write(root, "persist.vendor.bluetooth.bluetooth_hal.force_enabled", c.force_enabled);
    Write(root, "ro.build.flavor", c.flavor);
    fs::create_directories(root);
    vek::pathroot::SetRoot(root.string());
    EXPECT_EQ(BluetoothHalLauncher().IsEnabled(), c.common)
        << (c.enabled ? c.enabled : "-") << "," << (c.force_enabled ? c.force_enabled : "-") << ","
        << (c.flavor ? c.flavor : "-");
  }
}

TEST_F(LauncherTest, TheProcessKeepsItsFirstDecision) {
  Write(root_, "persist.vendor.bluetooth.bluetooth_hal.enabled", "true");
  const bool first = BluetoothHalLauncher::GetLauncher().IsEnabled();
  EXPECT_TRUE(first);
  Write(root_, "persist.vendor.bluetooth.bluetooth_hal.enabled", "false");
  EXPECT_FALSE(BluetoothHalLauncher().IsEnabled());
  EXPECT_EQ(BluetoothHalLauncher::GetLauncher().IsEnabled(), first);
}

// The core makes the transport it picks through the registered factory;
// each call must give an instance of its own (the core drops one at close
// and makes the next at the following open).
TEST_F(LauncherTest, EachVendorTransportFactoryCallMakesANewInstance) {
  using bluetooth_hal::transport::TransportFactory;
  using bluetooth_hal::transport::TransportType;
  BluetoothHalLauncher().RegisterVendorTransports();
  for (const int number : {100, 101}) {
    SCOPED_TRACE(number);
    const auto type = static_cast<TransportType>(number);
    auto [first, first_type] = TransportFactory::CreateOrAcquireTransport(type);
    auto [second, second_type] = TransportFactory::CreateOrAcquireTransport(type);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first_type, type);
    EXPECT_EQ(second_type, type);
    EXPECT_EQ(first->GetInstanceTransportType(), type);
    EXPECT_EQ(second->GetInstanceTransportType(), type);
  }
}

// The core builds its quality-report handler and power interface from the
// factories the plug-ins register; the wakelock handler is a router client
// from its start.
TEST_F(LauncherTest, WatchPluginsReplaceTheCoresDefaults) {
  BluetoothHalLauncher().StartWatchPlugins();
  EXPECT_NE(WakelockHandler::Get(), nullptr);
  bluetooth_hal::bqr::BqrHandler::Start();
  EXPECT_NE(dynamic_cast<zandrel::bqr::ZandrelBqrHandler*>(bluetooth_hal::bqr::BqrHandler::Get()),
            nullptr);
  EXPECT_NE(dynamic_cast<zandrel::util::power::ZandrelPowerInterfaceImpl*>(
                &bluetooth_hal::util::power::PowerInterface::GetInterface()),
            nullptr);
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch
