// PPG-foundation data through the MCU log folder, end to end: the firmware
// (behind the UART bridge), the link driver, mcu_supervisord and the health
// service's test host run as separate processes. An application-processor
// run of the sensor tool switches the firmware's PPG-foundation collection
// on and off; the firmware's debug-log service sends the session's tag-13,
// tag-10 and tag-14 records, the running daemon stores them in
// "debug_log.tag<N>" under the root, and the health service's debug-log data
// file parser reads the tag-10 files between the markers and delivers their
// records to this test's listener, across processes, as byte-valued
// PPG-foundation metric updates.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h>
#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e_processes.h"
#include "pw_protobuf/stream_decoder.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

constexpr char kInstance[] = "vendor.norvale_hathwick.healthservices.IHealthServices/default";
constexpr auto kPpgFoundation = static_cast<hs::DataType>(65548);
constexpr uint32_t kStartField = 6;     // PpgFoundBatch: the session's start
constexpr uint32_t kMetadataField = 7;  // and its closing metadata

class Listener : public hs::BnHealthServicesCallback {
 public:
  ndk::ScopedAStatus onAvailabilityUpdates(const std::vector<hs::AvailabilityUpdate>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    std::lock_guard lock(mutex_);
    for (const hs::DataUpdate& update : updates) {
      if (update.getTag() != hs::DataUpdate::Tag::metricData) continue;
      const hs::MetricData& metric = update.get<hs::DataUpdate::Tag::metricData>();
      if (metric.dataType != kPpgFoundation ||
          metric.value.getTag() != hs::MetricValue::Tag::byteValue) {
        continue;
      }
      records_.push_back(metric.value.get<hs::MetricValue::Tag::byteValue>());
      last_ = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onFlushCompleted(int32_t) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onGoalsAchieved(const std::vector<hs::AchievedGoal>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<hs::AggregationConfigWithStartInfo>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onLargeDataUpdates(const std::vector<hs::LargeDataUpdate>&) override {
    return ndk::ScopedAStatus::ok();
  }

  // Waits for the first records, then until none has come for two seconds
  // (the parser paces its batches 500 ms apart).
  std::vector<std::vector<uint8_t>> WaitForTransfer(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return !records_.empty(); })) return {};
    while (changed_.wait_for(lock, 2s, [] { return false; }),
           std::chrono::steady_clock::now() - last_ < 2s) {
    }
    return records_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> records_;
  std::chrono::steady_clock::time_point last_;
};

// The top-level field of one PpgFoundBatch message besides its field 1; 0
// when there is none.
uint32_t FieldOf(const std::vector<uint8_t>& bytes) {
  uint32_t field = 0;
  pw::protobuf::StreamDecoder decoder(pw::as_bytes(pw::span(bytes)));
  while (decoder.Next().ok()) {
    if (*decoder.FieldNumber() != 1) field = *decoder.FieldNumber();
  }
  return field;
}

class HealthDebugLogE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    health_.reset();
    supervisor_.reset();
    SimulatedWatchTest::TearDown();
  }

  void StartWatch() {
    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    // The test starts the firmware itself: the daemon reads its image but
    // does not boot it.
    WriteInPlace("/dev/__properties__/ro.vendor.sim.mcu_boots_itself", "1");
    const std::string script = (root_ / "firmware_on_uart.sh").string();
    {
      std::ofstream out(script);
      out << "#!/bin/sh\nexec " << VEK_UART_BRIDGE << " /dev/ttyMCU0 " << VEK_MCU_FIRMWARE << "\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    firmware_script_ = script;
    ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(firmware_script_));
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(WaitForNode("pellak_debug_log_data_link"));
    supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
    ASSERT_TRUE(supervisor_->started());
    // The health service ends when its standard input closes: a pipe holds it.
    health_ = std::make_unique<PipedProcess>(VEK_HEALTH_SERVICE_HOST, root_.string());
    ASSERT_TRUE(health_->started());
  }

  std::string firmware_script_;
  std::unique_ptr<Process> supervisor_;
  std::unique_ptr<PipedProcess> health_;
};

TEST_F(HealthDebugLogE2eTest, ACollectionSessionReachesTheHealthListener) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("connected remote session ID", 30s))
      << "the debug-log link formed no session";

  ABinderProcess_startThreadPool();  // the listener's calls arrive on this pool
  auto service =
      hs::IHealthServices::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(kInstance)));
  ASSERT_NE(service, nullptr);
  auto listener = ndk::SharedRefBase::make<Listener>();
  ASSERT_TRUE(service->setDataListener(listener).isOk());

  auto run = [&](const char* args) {
    auto [status, output] = RunProgram(VEK_VUD_TOOL, args);
    for (int i = 0; i < 5 && status != 0; ++i)
      std::tie(status, output) = RunProgram(VEK_VUD_TOOL, args);
    return std::make_pair(status, output);
  };
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  auto [status, output] = run("registry-set /afe/0/ops force_operation_id=147");
  ASSERT_EQ(status, 0) << output;
  // Tidal mode: the session's end sends what the debug log holds.
  std::tie(status, output) = run("registry-set /algo/ppg_foundation mode=1");
  ASSERT_EQ(status, 0) << output;
  std::tie(status, output) = run("registry-set /algo/ppg_foundation enable_collection=1");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Collection started.", 30s)) << Output();
  std::this_thread::sleep_for(5s);
  std::tie(status, output) = run("registry-set /algo/ppg_foundation enable_collection=0");
  ASSERT_EQ(status, 0) << output;

  const std::vector<std::vector<uint8_t>> records = listener->WaitForTransfer(60s);
  ASSERT_GE(records.size(), 3u) << Output();
  // The whole session, in order: its start message first, its metadata last.
  EXPECT_EQ(FieldOf(records.front()), kStartField);
  EXPECT_EQ(FieldOf(records.back()), kMetadataField);
  // The parser deleted the data files it read; the daemon's writer makes a
  // new, empty one when its file goes.
  const std::string data_file = pathroot::Resolve("/data/vendor/log/mcu/debug_log.tag10");
  auto gone = [&] {
    std::error_code error;
    auto size = std::filesystem::file_size(data_file, error);
    return error || size == 0;
  };
  for (int i = 0; i < 50 && !gone(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(gone());
  EXPECT_TRUE(supervisor_->running());
}

}  // namespace
}  // namespace vek::e2e
