// The BLE request manager on a running event loop over the BLE platform
// table, whose provider records what it is asked.

#include "chre/core/ble_request_manager.h"

#include <mutex>
#include <string>
#include <vector>

#include "chre/core/event_loop_manager.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"

namespace {

using chre::BleRequestManagerSingleton;
using chre_test::Runtime;
using chre_test::TestNanoapp;

// Keeps just the number of generic filters, so nothing points into the caller's filter once
// startScan has returned.
struct StartCall {
  uint8_t mode;
  uint32_t reportDelayMs;
  size_t genericFilters;
};

// Accepts each request but never reports an outcome by itself. A scan or RSSI read therefore stays
// open until the test calls handlePlatformChange or handleReadRssi, and a flush stays unanswered,
// which the timeout test depends on.
class RecordingBle : public chre::BlePalProvider {
 public:
  bool open(const chrePalBleCallbacks*) override { return true; }
  uint32_t getCapabilities() override { return CHRE_BLE_CAPABILITIES_SCAN_RESULT_BATCHING; }
  uint32_t getFilterCapabilities() override { return 0; }
  bool startScan(uint8_t mode, uint32_t delay, const chreBleScanFilterV1_9* filter) override {
    starts.push_back({mode, delay, filter != nullptr ? filter->genericFilterCount : 0u});
    return true;
  }
  bool stopScan() override {
    ++stops;
    return true;
  }
  bool flush() override { return true; }
  bool readRssi(uint16_t) override {
    ++rssiReads;
    return true;
  }
  std::vector<StartCall> starts;
  int stops = 0;
  int rssiReads = 0;
};

// A copy of the fields under test, since event data is only valid while the nanoapp handles the
// event.
struct Result {
  uint16_t eventType;
  uint8_t requestType;
  bool success;
  uint8_t errorCode;
};

// The length is 2 but only the first byte is masked in; the second stays 0 in data and mask.
// Different values of `first` thus give filters that differ from each other.
chreBleGenericFilter Filter(uint8_t first) {
  chreBleGenericFilter filter{};
  filter.type = CHRE_BLE_AD_TYPE_SERVICE_DATA_WITH_UUID_16_LE;
  filter.len = 2;
  filter.data[0] = first;
  filter.dataMask[0] = 0xFF;
  return filter;
}

class BleRequestManagerTest : public ::testing::Test {
 protected:
  // The provider is registered before the runtime starts, so it is already there when the manager
  // is initialised on the loop.
  void SetUp() override {
    chre::setBlePalProvider(&platform_);
    runtime_.Start([] {
      BleRequestManagerSingleton::init();
      BleRequestManagerSingleton::get()->init();
    });
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
  }
  // The manager goes first, on the loop, while its provider still exists. Clearing the provider
  // then keeps the global pointer from referring to platform_ after the fixture is destroyed.
  void TearDown() override {
    runtime_.RunOnLoop([] { BleRequestManagerSingleton::deinit(); });
    chre::setBlePalProvider(nullptr);
  }
  chre::BleRequestManager& manager() { return *BleRequestManagerSingleton::get(); }
  TestNanoapp::EventFunction Recorder(std::vector<Result>* results) {
    return [this, results](uint32_t, uint16_t type, const void* data) {
      if (type == CHRE_EVENT_BLE_ASYNC_RESULT || type == CHRE_EVENT_BLE_FLUSH_COMPLETE ||
          type == CHRE_EVENT_BLE_RSSI_READ) {
        // One cast serves all three events because each payload begins with a chreAsyncResult, the
        // RSSI event included.
        const auto* result = static_cast<const chreAsyncResult*>(data);
        std::lock_guard lock(mutex_);
        results->push_back({type, result->requestType, result->success, result->errorCode});
      }
    };
  }
  // The return value says only whether the manager accepted the request; the scan's outcome comes
  // later as an async result event. The filter lives on the lambda's stack, with an RSSI threshold
  // of -128 and no broadcaster filters.
  bool Start(uint16_t app, uint8_t mode, uint32_t delay, const chreBleGenericFilter& generic) {
    bool ok = false;
    runtime_.RunOnLoop([&] {
      const chreBleScanFilterV1_9 filter{-128, 1, &generic, 0, nullptr};
      ok = manager().startScanAsync(app, mode, delay, &filter, nullptr);
    });
    return ok;
  }
  // Stands in for the platform's answer to a start or stop, then waits for the resulting events to
  // be delivered so that the assertions can read the recorded results.
  void PlatformAnswers(bool enabled) {
    manager().handlePlatformChange(enabled, 0);
    Runtime::Settle();
  }

  // Members are destroyed in reverse order: the nanoapps go before the runtime, and both go before
  // the provider, the result vectors and the mutex that they use.
  std::mutex mutex_;
  std::vector<Result> a_results_;
  std::vector<Result> b_results_;
  RecordingBle platform_;
  Runtime runtime_;
  TestNanoapp app_a_{"a", 0xA, {}, Recorder(&a_results_)};
  TestNanoapp app_b_{"b", 0xB, {}, Recorder(&b_results_)};
  uint16_t a_ = 0;
  uint16_t b_ = 0;
};

// The merged scan takes the more demanding value of each setting: foreground over background, 500
// ms over 1000 ms, and the filters of both nanoapps, 1 + 1 = 2.
TEST_F(BleRequestManagerTest, BackgroundAndForegroundMergeIntoOneScan) {
  ASSERT_TRUE(Start(a_, CHRE_BLE_SCAN_MODE_BACKGROUND, 1000, Filter(0x01)));
  ASSERT_EQ(platform_.starts.size(), 1u);
  PlatformAnswers(true);
  ASSERT_TRUE(Start(b_, CHRE_BLE_SCAN_MODE_FOREGROUND, 500, Filter(0x02)));
  ASSERT_EQ(platform_.starts.size(), 2u);
  EXPECT_EQ(platform_.starts[1].mode, CHRE_BLE_SCAN_MODE_FOREGROUND);
  EXPECT_EQ(platform_.starts[1].reportDelayMs, 500u);
  EXPECT_EQ(platform_.starts[1].genericFilters, 2u);
  PlatformAnswers(true);
  ASSERT_EQ(b_results_.size(), 1u);
  EXPECT_TRUE(b_results_[0].success);

  // The same start again changes nothing: answered at once, no platform call.
  ASSERT_TRUE(Start(b_, CHRE_BLE_SCAN_MODE_FOREGROUND, 500, Filter(0x02)));
  EXPECT_EQ(platform_.starts.size(), 2u);
  ASSERT_EQ(b_results_.size(), 2u);
  EXPECT_TRUE(b_results_[1].success);
}

// The start is still accepted and the refusal arrives as an event, unlike an invalid filter, which
// fails the call itself and sends no event.
TEST_F(BleRequestManagerTest, StartWhileBleIsOffIsFunctionDisabled) {
  runtime_.manager().getSettingManager().postSettingChange(chre::Setting::BLE_AVAILABLE, false);
  ASSERT_TRUE(Start(a_, CHRE_BLE_SCAN_MODE_BACKGROUND, 0, Filter(0x01)));
  EXPECT_TRUE(platform_.starts.empty());
  ASSERT_EQ(a_results_.size(), 1u);
  EXPECT_FALSE(a_results_[0].success);
  EXPECT_EQ(a_results_[0].errorCode, CHRE_ERROR_FUNCTION_DISABLED);
}

// The data is 12 34 and the mask FF 00, so 0x34 & ~0x00 is not zero and the filter could never
// match.
TEST_F(BleRequestManagerTest, InvalidFilterIsRefused) {
  chreBleGenericFilter bad = Filter(0x12);
  bad.data[1] = 0x34;  // a data bit outside the mask
  EXPECT_FALSE(Start(a_, CHRE_BLE_SCAN_MODE_BACKGROUND, 0, bad));
  EXPECT_TRUE(a_results_.empty());
}

// One read is at the platform and one waits, which leaves no room for a third. All three are
// issued in a single loop callback, so no answer can come in between, and each flag starts at the
// opposite of its expected value.
TEST_F(BleRequestManagerTest, AThirdRssiReadFails) {
  bool first = false, second = false, third = true;
  runtime_.RunOnLoop([&] {
    first = manager().readRssiAsync(a_, 0x40, nullptr);
    second = manager().readRssiAsync(b_, 0x41, nullptr);
    third = manager().readRssiAsync(a_, 0x42, nullptr);
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(third);
  EXPECT_EQ(platform_.rssiReads, 1);
  // Answering handle 0x40 completes the first nanoapp's read and frees the platform for the
  // waiting read of 0x41.
  manager().handleReadRssi(0, 0x40, -40);
  Runtime::Settle();
  EXPECT_EQ(platform_.rssiReads, 2);  // the queued one goes out
  ASSERT_EQ(a_results_.size(), 1u);
  EXPECT_EQ(a_results_[0].eventType, CHRE_EVENT_BLE_RSSI_READ);
}

TEST_F(BleRequestManagerTest, UnansweredFlushTimesOutAfterFiveSeconds) {
  ASSERT_TRUE(Start(a_, CHRE_BLE_SCAN_MODE_BACKGROUND, 1000, Filter(0x01)));
  PlatformAnswers(true);
  // Drops the result of the start, so that the flush result is the only entry counted below.
  a_results_.clear();
  bool queued = false;
  runtime_.RunOnLoop([&] { queued = manager().flushAsync(a_, nullptr); });
  ASSERT_TRUE(queued);
  // Steps are in nanoseconds: 4.9 s is just short of the limit, and the further 0.2 s makes 5.1 s,
  // just past it.
  runtime_.AdvanceBy(4'900'000'000);
  EXPECT_TRUE(a_results_.empty());
  runtime_.AdvanceBy(200'000'000);
  ASSERT_EQ(a_results_.size(), 1u);
  EXPECT_EQ(a_results_[0].eventType, CHRE_EVENT_BLE_FLUSH_COMPLETE);
  EXPECT_EQ(a_results_[0].errorCode, CHRE_ERROR_TIMEOUT);
}

}  // namespace

namespace {

// The stop reaches the platform during the unload itself. The request list is checked only after
// the platform has confirmed that scanning is off.
TEST_F(BleRequestManagerTest, UnloadingAScanningNanoappStopsItsScan) {
  ASSERT_TRUE(Start(a_, CHRE_BLE_SCAN_MODE_BACKGROUND, 1000, Filter(0x01)));
  PlatformAnswers(true);
  bool unloaded = false;
  runtime_.RunOnLoop([&] { unloaded = runtime_.manager().getEventLoop().unloadNanoapp(a_, true); });
  ASSERT_TRUE(unloaded);
  EXPECT_EQ(platform_.stops, 1);
  PlatformAnswers(false);
  EXPECT_TRUE(manager().requests().getRequests().empty());
  // A nanoapp without a scan unloads without a platform call.
  runtime_.RunOnLoop([&] { runtime_.manager().getEventLoop().unloadNanoapp(b_, true); });
  EXPECT_EQ(platform_.stops, 1);
}

// The first dump is taken before the platform answers, so the active request is still "disable"
// and the new one is pending. The filter type prints in hex, and its data as 5A00 because the
// length is 2 and the second byte is 0.
TEST_F(BleRequestManagerTest, DebugDumpShowsRequestsAndTheLastTenNewestFirst) {
  ASSERT_TRUE(Start(a_, CHRE_BLE_SCAN_MODE_FOREGROUND, 700, Filter(0x5A)));
  std::string dump(4000, '\0');
  // The string serves as the buffer and is then cut to the returned length, so no zero bytes trail
  // the text.
  runtime_.RunOnLoop([&] { dump.resize(manager().logStateToBuffer(dump.data(), dump.size())); });
  EXPECT_NE(dump.find("\nBLE:\n Active Platform Request:\n  disable\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" Pending Platform Request:\n  enable mode=2 reportDelayMs=700 "
                      "rssiThreshold=-128\n  genericFilters=[\n   (type=16 len=2 data=5A00 "
                      "dataMask=FF00),]\n  broadcasterAddressFilters=[]\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("status=1  enable mode=2 reportDelayMs=700 rssiThreshold=-128 "
                      "genericFilterCount=1 broadcasterFilterCount=0\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find(" Last 1 valid BLE requests:\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" enable mode=2 reportDelayMs=700 rssiThreshold=-128 scanCount=1 "
                      "broadcasterAddressCount=0\n"),
            std::string::npos)
      << dump;
  PlatformAnswers(true);

  // Twelve more requests: ten are kept, the newest first.
  for (uint32_t i = 0; i < 12; ++i) {
    // The delays run from 100 to 111, a new value each time, so that no start is a mere repeat.
    // The ten newest are 111 down to 102, which makes 101 the first one dropped.
    ASSERT_TRUE(Start(b_, CHRE_BLE_SCAN_MODE_BACKGROUND, 100 + i, Filter(0x01)));
    PlatformAnswers(true);
  }
  dump.assign(4000, '\0');
  runtime_.RunOnLoop([&] { dump.resize(manager().logStateToBuffer(dump.data(), dump.size())); });
  const size_t last = dump.find(" Last 10 valid BLE requests:\n");
  ASSERT_NE(last, std::string::npos) << dump;
  EXPECT_LT(dump.find("reportDelayMs=111 "), dump.find("reportDelayMs=110 ")) << dump;
  // Searches from `last` on, because earlier sections of the dump are not bound by this list's
  // limit of ten.
  EXPECT_EQ(dump.find("reportDelayMs=101 ", last), std::string::npos) << dump;

  // A small buffer is cut and stays terminated.
  char small[16];
  size_t used = 0;
  runtime_.RunOnLoop([&] { used = manager().logStateToBuffer(small, sizeof(small)); });
  // The returned length leaves out the terminator: 15 characters for a buffer of 16.
  EXPECT_EQ(used, sizeof(small) - 1);
  EXPECT_EQ(small[sizeof(small) - 1], '\0');
}

}  // namespace
