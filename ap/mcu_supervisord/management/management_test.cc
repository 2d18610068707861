/*
 * Drives VekManagementService directly, without registering it, against a fake MCU, a fake caller
 * uid and an exit hook that counts instead of ending the process. The fixture boots a
 * PackageManager with four settings; Make() then builds a service whose opener wraps the fake in a
 * Forwarding client. Tests steer the service through the fixture's fields, which the lambdas read
 * at call time, and check the returned status, the settings the fake received or the captured log.
 * The restart test runs on a virtual clock, and the dump test goes through the raw binder calls.
 */
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "android/binder_ibinder.h"
#include "hostsim/clock.h"
#include "kolvar_fakes.h"
#include "mcu_supervisord/management/vek_management_service.h"
#include "pw_chrono_stl/time_source.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using namespace kolvar::testing;
using namespace std::chrono_literals;

constexpr char kRuntimePackage[] = "com.norvale.android.zandrel.vek.at_runtime";
// Equals kPlatformSystemUid, the service's fallback when the property names no uid, so the default
// caller_ is let in.
constexpr uid_t kSystem = 1000;

// Hands the fake MCU's settings service to every opened connection.
class Forwarding final : public settings::SettingsClientInterface {
 public:
  // The service owns and destroys each client it opens, so it gets this thin wrapper while the
  // fixture keeps the fake and its records.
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

class ManagementTest : public ::testing::Test {
 protected:
  // The fourth name is 17 + 62 = 79 characters long, the longest allowed, so a 100-character key
  // cut to size would hit it. EXPECT is used because ASSERT cannot return from a constructor.
  ManagementTest()
      : mcu_({S("VekAtRuntimeFlagsA", Bool(false)), S("VekAtRuntimeFlagsB", Int64(1)),
              S("VekAtRuntimeFlagsC", Double(0.5)),
              S("VekAtRuntimeFlags" + std::string(62, 'x'), Bool(false))}),
        packages_(std::make_unique<kolvar::PackageStorage>(), nullptr) {
    root_.MakeDir("/data/vendor/mcu_kolvar");
    EXPECT_EQ(packages_.ProcessBoot(mcu_), pw::OkStatus());
  }

  std::shared_ptr<VekManagementService> Make(
      std::shared_ptr<const VekManifest> manifest = nullptr) {
    return ndk::SharedRefBase::make<VekManagementService>(
        [this](std::string_view) -> std::unique_ptr<settings::SettingsClientInterface> {
          if (!link_free_) return nullptr;
          return std::make_unique<Forwarding>(mcu_);
        },
        packages_, std::move(manifest),
        VekManagementService::Hooks{[this](int status) {
                                      // The status is stored before the count goes up, so a test
                                      // that sees exits_ at 1 can already read it. Both are atomic
                                      // because the hook runs on the service's detached thread.
                                      exit_status_ = status;
                                      ++exits_;
                                    },
                                    [this] { return caller_; }});
  }

  testing::TestRoot root_;
  vek::android_log::ScopedCapture log_;
  FakeMcu mcu_;
  kolvar::PackageManager packages_;
  bool link_free_ = true;
  uid_t caller_ = kSystem;
  std::atomic<int> exits_{0};
  std::atomic<int> exit_status_{-1};
};

// The flags go in as double, long, boolean and must come out as boolean, long, double, the order
// of the service's three loops. The two extra booleans must not reach the MCU.
TEST_F(ManagementTest, UpdateSendsValidKeysInKindThenNameOrder) {
  auto service = Make();
  vek_aidl::DynamicConfiguration configuration;
  configuration.packageName = kRuntimePackage;
  configuration.flags.putDouble("VekAtRuntimeFlagsC", 2.5);
  configuration.flags.putLong("VekAtRuntimeFlagsB", 4);
  configuration.flags.putBoolean("VekAtRuntimeFlagsA", true);
  configuration.flags.putBoolean("VekAtVekBootFlagsA", true);  // another package
  configuration.flags.putBoolean("VekAtRuntimeFlags" + std::string(83, 'x'), true);  // 100 long
  ASSERT_TRUE(service->updateDynamicConfiguration(configuration).isOk());
  EXPECT_EQ(mcu_.SentNames(), (std::vector<std::string>{"VekAtRuntimeFlagsA", "VekAtRuntimeFlagsB",
                                                        "VekAtRuntimeFlagsC"}));
  // The 100-character key was ignored, not cut to the 79-character flag.
  EXPECT_TRUE(log_.Contains("exceeds max length: 79"));
}

TEST_F(ManagementTest, UpdateFailures) {
  auto service = Make();
  vek_aidl::DynamicConfiguration configuration;
  configuration.packageName = "com.norvale.unknown";
  ndk::ScopedAStatus status = service->updateDynamicConfiguration(configuration);
  EXPECT_EQ(status.getServiceSpecificError(), 13);
  EXPECT_STREQ(status.getMessage(), "INTERNAL");

  configuration.packageName = kRuntimePackage;
  link_free_ = false;
  status = service->updateDynamicConfiguration(configuration);
  EXPECT_EQ(status.getServiceSpecificError(),
            static_cast<int32_t>(pw::Status::FailedPrecondition().code()));

  // A flag the MCU refuses reaches the caller.
  link_free_ = true;
  mcu_.refuse = {"VekAtRuntimeFlagsA"};
  configuration.flags.putBoolean("VekAtRuntimeFlagsA", true);
  status = service->updateDynamicConfiguration(configuration);
  EXPECT_FALSE(status.isOk());
  EXPECT_TRUE(log_.Contains("Error during aidl update handling"));

  // Only the system uid may configure or restart.
  caller_ = 2000;
  // The fake records refused settings too, so without clearing, the empty check below could not
  // speak for uid 2000 alone.
  mcu_.sent.clear();
  EXPECT_EQ(service->updateDynamicConfiguration(configuration).getExceptionCode(), EX_SECURITY);
  EXPECT_EQ(service->requestReboot().getExceptionCode(), EX_SECURITY);
  EXPECT_TRUE(mcu_.sent.empty());
}

TEST_F(ManagementTest, SystemUidComesFromTheProperty) {
  android::base::SetProperty(kSystemUidProperty, std::to_string(::getuid()));
  caller_ = ::getuid();
  auto service = Make();
  EXPECT_TRUE(service->addSkorvelEventListener(nullptr).isOk());
  vek_aidl::DynamicConfiguration configuration;
  configuration.packageName = kRuntimePackage;
  EXPECT_TRUE(service->updateDynamicConfiguration(configuration).isOk());
  android::base::SetProperty(kSystemUidProperty, "");
}

TEST_F(ManagementTest, FeatureGates) {
  std::optional<vek_aidl::VekFeatureGate> gate;
  EXPECT_TRUE(Make()->isVekFeatureEnabled(1, &gate).isOk());
  EXPECT_FALSE(gate.has_value());
  EXPECT_TRUE(log_.Contains("Cannot get VEK Feature value: no VEK manifest provided"));

  auto service = Make(VekManifest::FromGates({{0xa3035ec3u, true}, {7u, false}}));
  // As int32_t this id is negative, 2734907075 - 4294967296 = -1560060221; the service must cast
  // it back to find the gate.
  ASSERT_TRUE(service->isVekFeatureEnabled(static_cast<int32_t>(0xa3035ec3u), &gate).isOk());
  ASSERT_TRUE(gate.has_value());
  EXPECT_TRUE(gate->enabled);
  ASSERT_TRUE(service->isVekFeatureEnabled(7, &gate).isOk());
  ASSERT_TRUE(gate.has_value());
  EXPECT_FALSE(gate->enabled);
  // gate still holds the entry for 7 here, so an empty result shows that the service resets it.
  ASSERT_TRUE(service->isVekFeatureEnabled(8, &gate).isOk());
  EXPECT_FALSE(gate.has_value());
}

TEST_F(ManagementTest, RebootTwiceEndsOnceFiveSecondsAfterTheFirst) {
  pw::chrono::stl::ScopedVirtualClock clock;
  auto service = Make();
  ASSERT_TRUE(service->requestReboot().isOk());
  // Waits until the detached thread sleeps on the virtual clock, so the advances below act on a
  // waiter that is already there.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  hostsim::VirtualClock::Get().AdvanceBy(3 * hostsim::kTicksPerSecond);
  ASSERT_TRUE(service->requestReboot().isOk());
  // 3 s plus 2 s less one tick is one tick short of the first deadline. Had the second request
  // started its own count, the end would come at 8 s.
  hostsim::VirtualClock::Get().AdvanceBy(2 * hostsim::kTicksPerSecond - 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(exits_, 0);
  hostsim::VirtualClock::Get().AdvanceBy(1);
  for (int i = 0; i < 200 && exits_ == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(exit_status_, 0);
  hostsim::VirtualClock::Get().AdvanceBy(10 * hostsim::kTicksPerSecond);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(exits_, 1);
}

}  // namespace
}  // namespace mcu_supervisord

namespace mcu_supervisord {
namespace {

// The daemon's dump, as service_dump reads it (a Binder dump): its header,
// its data links' refusals (none made here) and the transactions its
// binders refused, among them a hostile caller's unknown code.
TEST_F(ManagementTest, TheDumpNamesWhatTheDaemonRefused) {
  auto service = Make();
  ndk::SpAIBinder binder = service->asBinder();
  // Two rounds give the count of 2 expected below. AIBinder_transact takes ownership of the
  // request parcel, so each round prepares a new one.
  for (int i = 0; i < 2; ++i) {
    AParcel* in = nullptr;
    ASSERT_EQ(AIBinder_prepareTransaction(binder.get(), &in), STATUS_OK);
    ndk::ScopedAParcel out;
    EXPECT_EQ(AIBinder_transact(binder.get(), 4321, &in, out.getR(), FLAG_PRIVATE_LOCAL),
              STATUS_UNKNOWN_TRANSACTION);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The whole dump is written before anything is read, so it has to fit in the pipe's buffer.
  EXPECT_EQ(AIBinder_dump(binder.get(), fds[1], nullptr, 0), STATUS_OK);
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  // read() returns 0 and ends the loop only because the write end was closed first.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
  ::close(fds[0]);
  EXPECT_EQ(text.rfind("MCU supervisor: refused since start-up:\n  no data link made\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("  Binder transactions: 2\n"), std::string::npos) << text;
  EXPECT_NE(
      text.find(
          "    com.norvale.android.wearable.zandrel.vek.aidl.IVekManagementService unknown code "
          "STATUS_UNKNOWN_TRANSACTION (-74): 2\n"),
      std::string::npos)
      << text;
}

}  // namespace
}  // namespace mcu_supervisord
