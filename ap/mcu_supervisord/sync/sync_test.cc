#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "android-base/properties.h"
#include "kolvar_fakes.h"
#include "mcu_supervisord/sync/system_property_sync.h"
#include "mcu_supervisord/sync/vud_reg_set.h"
#include "supervisor_test_root.h"
#include "vud/sensorlink.h"

namespace mcu_supervisord {
namespace {

using namespace kolvar::testing;
using android::base::SetProperty;

class Forwarding final : public settings::SettingsClientInterface {
 public:
  explicit Forwarding(FakeMcu& mcu) : mcu_(mcu) {}
  pw::Result<std::vector<settings::Setting>> GetSettings() override { return mcu_.GetSettings(); }
  pw::Result<uint32_t> SetSetting(const settings::Setting& s) override {
    return mcu_.SetSetting(s);
  }
  pw::Result<settings::Value> GetSettingValue(std::string_view n) override {
    return mcu_.GetSettingValue(n);
  }

 private:
  FakeMcu& mcu_;
};

using Entry = std::tuple<std::string, std::string, std::string>;

class SyncTest : public ::testing::Test {
 protected:
  SyncTest() : mcu_({}) {}

  SystemPropertySync Make(VekManifest::FeatureGateMap gates = {}) {
    return SystemPropertySync(
        VekManifest::FromGates(std::move(gates)),
        [this](std::string_view name) -> std::unique_ptr<settings::SettingsClientInterface> {
          EXPECT_EQ(name, "SysPropSync");
          if (!link_free_) return nullptr;
          return std::make_unique<Forwarding>(mcu_);
        },
        [this](const char* path, const char* key, const char* value) {
          registry_.emplace_back(path, key, value);
          return registry_up_;
        });
  }

  testing::TestRoot root_;
  vek::android_log::ScopedCapture log_;
  FakeMcu mcu_;
  bool link_free_ = true;
  bool registry_up_ = true;
  std::vector<Entry> registry_;
};

TEST_F(SyncTest, ModePropertiesGoToTheRegistryOnceEach) {
  SetProperty("vendor.settings_vek_proxy.zen_mode", "true");
  SetProperty("persist.vendor.settings_vek_proxy.rtt_motion_sensitivity", "0");
  SystemPropertySync sync = Make();
  EXPECT_TRUE(sync.SyncOnce());
  EXPECT_EQ(registry_, (std::vector<Entry>{{"/settings", "bedtime_mode", "0"},
                                           {"/settings", "zen_mode", "1"},
                                           {"/settings", "theater_mode", "0"}}));
  // Changed and changed back: nothing new; a positive sensitivity is sent.
  registry_.clear();
  SetProperty("vendor.settings_vek_proxy.zen_mode", "false");
  SetProperty("vendor.settings_vek_proxy.zen_mode", "true");
  SetProperty("persist.vendor.settings_vek_proxy.rtt_motion_sensitivity", "-3");
  EXPECT_TRUE(sync.SyncOnce());
  EXPECT_TRUE(registry_.empty());
  SetProperty("persist.vendor.settings_vek_proxy.rtt_motion_sensitivity", "12");
  EXPECT_TRUE(sync.SyncOnce());
  EXPECT_EQ(registry_, (std::vector<Entry>{{"/settings", "rtt_motion_sensitivity", "12"}}));
}

TEST_F(SyncTest, FailedRegistryWriteIsRetried) {
  registry_up_ = false;
  SystemPropertySync sync = Make();
  EXPECT_FALSE(sync.SyncOnce());
  EXPECT_TRUE(log_.Contains("Failed to update /settings/zen_mode"));
  registry_up_ = true;
  registry_.clear();
  EXPECT_TRUE(sync.SyncOnce());
  EXPECT_EQ(registry_.size(), 3u);  // all sent again
}

TEST_F(SyncTest, FeatureSettingsFollowTheirGates) {
  const uint32_t gnss = 0xb822e2e5u, rsb = 0xca694687u, touch = 0xba68fdabu;
  SystemPropertySync sync = Make({{gnss, true}, {rsb, true}, {touch, false}});
  mcu_.answer_for["EnableSmartRsb"] = 1;
  EXPECT_TRUE(sync.SyncOnce());
  // Battery saver off and opt-out off: the opt-out is sent as true.
  ASSERT_EQ(mcu_.SentNames(), (std::vector<std::string>{"DynamicGnssOptOut", "EnableSmartRsb"}));
  EXPECT_TRUE(mcu_.sent[0].value.value.bool_value);
  EXPECT_TRUE(log_.Contains("Disabling EnableSmartRsb setting sync since it doesn't exist"));

  // Battery saver on: false; the unknown setting is never sent again.
  mcu_.sent.clear();
  SetProperty("vendor.settings_vek_proxy.battery_saver_mode_on", "true");
  SetProperty("vendor.settings_vek_proxy.reduce_false_crown", "false");
  EXPECT_TRUE(sync.SyncOnce());
  ASSERT_EQ(mcu_.SentNames(), (std::vector<std::string>{"DynamicGnssOptOut"}));
  EXPECT_FALSE(mcu_.sent[0].value.value.bool_value);

  // Unchanged: nothing to send, no connection needed.
  mcu_.sent.clear();
  link_free_ = false;
  EXPECT_TRUE(sync.SyncOnce());
  SetProperty("vendor.settings_vek_proxy.battery_saver_mode_on", "false");
  EXPECT_FALSE(sync.SyncOnce());
  EXPECT_TRUE(log_.Contains("Failed to open connection to sync VEK settings"));
}

TEST_F(SyncTest, UnexpectedSettingAnswerIsFatal) {
  SystemPropertySync sync = Make({{0xf4fce86au, true}});
  mcu_.answer_for["EnableSmartAoD"] = 7;
  EXPECT_DEATH(sync.SyncOnce(), "Setting sync failed for EnableSmartAoD due to unexpected");
}

// The registry write through libsensorlink, against a scripted transport.
class ScriptedTransport final : public vud::VudTransportClient {
 public:
  vud::VudErr Connect() override { return connect; }
  void Disconnect() override { ++disconnects; }
  vud::VudErr GetServer(const vud::VudServerUuid& uuid, uint32_t* handle) override {
    EXPECT_EQ(uuid, vud::kVudRegistryServerUuid);
    *handle = 5;
    return vud::kErrNone;
  }
  vud::VudErr SendRequest(uint32_t handle, const vud::VudRegistrySetRequest& request,
                          vud::VudReqSyncCallback& callback) override {
    EXPECT_EQ(handle, 5u);
    sets.push_back(request.path + "/" + request.key + "=" + request.value);
    callback.Complete(answer);
    return vud::kErrNone;
  }
  vud::VudErr SendRequest(uint32_t, const vud::VudEchoRequest&, vud::VudReqSyncCallback&) override {
    return vud::kErrNotSupported;
  }
  vud::VudErr AddConnectionListener(vud::VudConnectionListener, int* id) override {
    *id = 1;
    return vud::kErrNone;
  }
  void RemoveConnectionListener(int) override {}

  vud::VudErr connect = vud::kErrNone;
  vud::VudErr answer = vud::kErrNone;
  std::vector<std::string> sets;
  int disconnects = 0;
};

TEST(VudRegSetTest, SetsOneEntryAndReportsErrors) {
  vek::android_log::ScopedCapture log;
  auto transport = std::make_shared<ScriptedTransport>();
  vud::SetVudTransportFactory([&](const std::string& node, vud::VudErr* err) {
    EXPECT_EQ(node, "/dev/pellak");
    *err = vud::kErrNone;
    return transport;
  });
  EXPECT_TRUE(VudRegSet("/settings", "charger_online", "1"));
  EXPECT_EQ(transport->sets, (std::vector<std::string>{"/settings/charger_online=1"}));
  transport->answer = vud::kErrInvalidValue;
  EXPECT_FALSE(VudRegSet("/settings", "zen_mode", "0"));
  EXPECT_TRUE(log.Contains("Registry set request error 9"));
  transport->connect = vud::kErrUnavailable;
  EXPECT_FALSE(VudRegSet("/settings", "zen_mode", "0"));
  EXPECT_TRUE(log.Contains("Failed to connect to VUD (11)"));
  vud::SetVudTransportFactory(nullptr);
}

}  // namespace
}  // namespace mcu_supervisord
