// Vendor-atom buffering and reporting, the metrics-channel parser and
// receiver, and the wake-up trigger message.
#include <android/binder_manager.h>
#include <android/log_capture.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "aidl/android/frameworks/stats/BnStats.h"
#include "android-base/properties.h"
#include "ap_wake_up_trigger_event.pb.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/stats/stats_helper.h"
#include "mcu_supervisord/stats/stats_receiver.h"
#include "pathroot/pathroot.h"
#include "test_util.h"

namespace mcu_supervisord {
namespace {

using ::aidl::android::frameworks::stats::BnStats;
using ::aidl::android::frameworks::stats::VendorAtomValue;
using ::android::zandrel::metrics::VekAtoms;

class RecordingStats : public BnStats {
 public:
  ndk::ScopedAStatus reportVendorAtom(const VendorAtom& atom) override {
    std::lock_guard<std::mutex> lock(mutex);
    atoms.push_back(atom);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<int32_t> Ids() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int32_t> ids;
    for (const VendorAtom& atom : atoms) ids.push_back(atom.atomId);
    return ids;
  }
  std::mutex mutex;
  std::vector<VendorAtom> atoms;
};

class RecordingHelper : public base_stats_helper::BaseStatsHelper {
 public:
  bool WaitForServiceAndReportVendorAtom(const VendorAtom& atom) override {
    return ReportVendorAtom(atom);
  }
  bool ReportVendorAtom(const VendorAtom& atom) override {
    atoms.push_back(atom);
    return true;
  }
  std::vector<VendorAtom> atoms;
};

std::string Record(uint32_t id, const std::string& types, const std::string& values) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((id >> (8 * i)) & 0xFF));
  out.push_back(static_cast<char>(types.size()));
  return out + types + values;
}

std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

TEST(StatsHelperTest, FiftyOneAtomsBeforeTheServiceKeepTheLastFiftyInOrder) {
  pw::chrono::stl::ScopedVirtualClock clock;
  vek::android_log::ScopedCapture log;
  auto stats = ndk::SharedRefBase::make<RecordingStats>();
  std::atomic<bool> up{false};
  std::atomic<int> lookups{0};
  StatsHelper helper([&]() -> std::shared_ptr<IStats> {
    ++lookups;
    return up ? stats : nullptr;
  });
  helper.StartWorkerThreadInBackground();
  for (int32_t id = 1; id <= 51; ++id) {
    EXPECT_TRUE(helper.ReportVendorAtom(VekAtoms::createVendorAtom(id, "com.norvale.zandrel", id)));
  }
  EXPECT_TRUE(log.Contains("Stats buffer full, dropping oldest atom ID=1"));
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  EXPECT_EQ(lookups, 1);
  up = true;
  hostsim::VirtualClock::Get().AdvanceBy(10 * hostsim::kTicksPerSecond);
  EXPECT_TRUE(helper.WaitForServiceAndReportVendorAtom(
      VekAtoms::createVendorAtom(99, "com.norvale.zandrel", 1, 2, 3, 4)));
  std::vector<int32_t> expected;
  for (int32_t id = 2; id <= 51; ++id) expected.push_back(id);
  expected.push_back(99);
  EXPECT_EQ(stats->Ids(), expected);
  EXPECT_EQ(lookups, 2);
  ASSERT_EQ(stats->atoms.back().values.size(), 4u);
  EXPECT_EQ(stats->atoms.back().values[3].get<VendorAtomValue::Tag::intValue>(), 4);
  // Reported directly from now on.
  EXPECT_TRUE(helper.ReportVendorAtom(VekAtoms::createVendorAtom(100, "x", 0)));
  EXPECT_EQ(stats->Ids().back(), 100);
}

TEST(StatsHelperDeathTest, StartingTheWorkerTwiceIsFatal) {
  EXPECT_DEATH(
      {
        StatsHelper helper([] { return nullptr; });
        helper.StartWorkerThreadInBackground();
        helper.StartWorkerThreadInBackground();
      },
      "Cannot start worker thread multiple times");
}

TEST(StatsHelperTest, ServiceIsLookedUpOnlyAfterBootCompleted) {
  vek::binder_ndk::testing::TestRoot();
  auto stats = ndk::SharedRefBase::make<RecordingStats>();
  const std::string instance = std::string(IStats::descriptor) + "/default";
  ASSERT_EQ(AServiceManager_addService(stats->asBinder().get(), instance.c_str()), EX_NONE);
  EXPECT_EQ(GetStatsService(false), nullptr);
  ASSERT_TRUE(android::base::SetProperty("sys.boot_completed", "1"));
  std::shared_ptr<IStats> found = GetStatsService(false);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->reportVendorAtom(VekAtoms::createVendorAtom(7, "x", 1)).isOk());
  EXPECT_EQ(stats->Ids(), std::vector<int32_t>{7});
}

TEST(StatsParserTest, RecordsBecomeAtoms) {
  RecordingHelper helper;
  const std::string buffer = Record(105001, "IL", Le(0xFFFFFFFE, 4) + Le(uint64_t{1} << 40, 8)) +
                             Record(105002, "FS", Le(0x3F000000, 4) + Le(3, 4) + "ppg") +
                             Record(105003, "", "");
  StatsParser::ParseBufferAndReport(helper, reinterpret_cast<const uint8_t*>(buffer.data()),
                                    static_cast<int>(buffer.size()));
  ASSERT_EQ(helper.atoms.size(), 3u);
  EXPECT_EQ(helper.atoms[0].reverseDomainName, "com.norvale.zandrel");
  EXPECT_EQ(helper.atoms[0].atomId, 105001);
  EXPECT_EQ(helper.atoms[0].values[0].get<VendorAtomValue::Tag::intValue>(), -2);
  EXPECT_EQ(helper.atoms[0].values[1].get<VendorAtomValue::Tag::longValue>(), int64_t{1} << 40);
  EXPECT_EQ(helper.atoms[1].values[0].get<VendorAtomValue::Tag::floatValue>(), 0.5f);
  EXPECT_EQ(helper.atoms[1].values[1].get<VendorAtomValue::Tag::stringValue>(), "ppg");
  EXPECT_TRUE(helper.atoms[2].values.empty());
}

TEST(StatsParserTest, DamagedBuffersWarnAndKeepWhatCameBefore) {
  const std::string ok = Record(1, "I", Le(5, 4));
  const struct {
    std::string tail;
    const char* warning;
  } cases[] = {
      {"\x01\x02", "Failed to decode: trailing 2 bytes"},
      {Le(2, 4), "Failed to decode: not enough bytes for field count"},
      {Record(2, "II", "").substr(0, 6),
       "Failed to decode: not enough bytes for field definitions"},
      {Record(2, "I", ""), "Failed to decode: not enough bytes for int32 field"},
      {Record(2, "L", Le(1, 4)), "Failed to decode: not enough bytes for int64 field"},
      {Record(2, "F", "ab"), "Failed to decode: not enough bytes for float field"},
      {Record(2, "S", "ab"), "Failed to decode: not enough bytes for string length"},
      {Record(2, "S", Le(4, 4) + "abc"), "Failed to decode: not enough bytes for string field"},
      {Record(2, "X", Le(1, 4)), "Failed to decode: unrecognized field type 0x58"},
  };
  for (const auto& c : cases) {
    vek::android_log::ScopedCapture log;
    RecordingHelper helper;
    const std::string buffer = ok + ok + c.tail;
    StatsParser::ParseBufferAndReport(helper, reinterpret_cast<const uint8_t*>(buffer.data()),
                                      static_cast<int>(buffer.size()));
    EXPECT_EQ(helper.atoms.size(), 2u) << c.warning;
    EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
  }
  vek::android_log::ScopedCapture log;
  RecordingHelper helper;
  StatsParser::ParseBufferAndReport(helper, nullptr, 4);
  EXPECT_TRUE(log.Contains("Unable to process stats, invalid buffer"));
}

TEST(StatsReceiverTest, MetricsNodeRecordsAreReportedOnTheLoop) {
  vek::binder_ndk::testing::TestRoot();
  vek::pathroot::MakeParentDirs(kMetricsNode);
  const std::string node = vek::pathroot::Resolve(kMetricsNode);
  unlink(node.c_str());
  ASSERT_EQ(mkfifo(node.c_str(), 0600), 0);
  IoLoop loop;
  auto helper = std::make_shared<RecordingHelper>();
  StatsReceiver receiver(loop, helper);
  ASSERT_TRUE(receiver.Open());
  EXPECT_FALSE(receiver.Open());  // already open
  const int writer = open(node.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string record = Record(42, "I", Le(9, 4));
  ASSERT_EQ(write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  loop.PollOnce();
  ASSERT_EQ(helper->atoms.size(), 1u);
  EXPECT_EQ(helper->atoms[0].atomId, 42);
  close(writer);
}

TEST(ApWakeUpTriggerEventTest, OneSourceAndNoZeroValuesOnTheWire) {
  vek::structured_log::ApWakeUpTriggerEvent event;
  event.mutable_chre_source()->set_nanoapp_id(5);
  EXPECT_EQ(event.SerializeAsString(), std::string("\x1a\x02\x10\x05", 4));
  event.mutable_channel_source()->set_channel_name("RPC0");
  EXPECT_FALSE(event.has_chre_source());
  vek::structured_log::ApWakeUpTriggerEvent back;
  ASSERT_TRUE(back.ParseFromString(event.SerializeAsString()));
  EXPECT_EQ(back.source_case(), vek::structured_log::ApWakeUpTriggerEvent::kChannelSource);
  EXPECT_EQ(back.channel_source().channel_name(), "RPC0");
}

}  // namespace
}  // namespace mcu_supervisord
