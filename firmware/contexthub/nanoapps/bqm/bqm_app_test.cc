// The breathing-quality nanoapp on the runtime: it registers with the
// breathing AFE control nanoapp, runs while that one (or the utility) says
// so, and reports outputs as metric 907 only while tracked. The harness has
// no optical front end: the algorithm's own tests cover the signal path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bqm_app/bqm_app_manager.h"
#include "chre.h"
#include "chre/extensions/ppg_client.h"
#include "chre_test/test_nanoapp.h"
#include "fitness_testing/fitness_testing.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace chre::bqm {
namespace {

using Bytes = std::vector<uint8_t>;

void FreeEvent(uint16_t /*type*/, void* data) { chreHeapFree(data); }

Bytes Isbn(void (*fill)(nanoapp_cli_util_IsbnNanoappRequest&)) {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_isbn_nanoapp_request_tag;
  fill(r.request.isbn_nanoapp_request);
  Bytes bytes(64);
  pb_ostream_t s = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&s, nanoapp_cli_util_Request_fields, &r));
  bytes.resize(s.bytes_written);
  return bytes;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// The nanoapp as the harness runs it: code the test hands to RunIn runs as
// the nanoapp (a built-in nanoapp takes only its own events).
class HarnessBqmApp : public BqmApp {
 public:
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    if (type == chre_test::kRunInNanoappEvent) {
      (*static_cast<const std::function<void()>*>(data))();
      return;
    }
    BqmApp::DoHandleEvent(sender, type, data);
  }
};

class BqmAppTest : public ::testing::Test {
 protected:
  BqmAppTest() {
    ::chre::extensions::sensors::ppg::PpgClientHelper::Get().MarkInitializedForTest();
  }
  ~BqmAppTest() override {
    ::chre::extensions::sensors::ppg::PpgClientHelper::Get().ResetForTest();
  }
  void SetUp() override {
    afe_id_ = harness_.Start(afe_);
    other_id_ = harness_.Start(other_);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  // The runtime frees a nanoapp's heap when it unloads it; the harness
  // unloads none, so the test frees what the nanoapp holds.
  void TearDown() override {
    if (instance_ != 0) harness_.RunIn(instance_, [&] { app_.ReleaseManager(); });
  }
  BqmAppManager& manager() { return *BqmApp::manager(); }
  void AfeState(uint8_t state, uint16_t from) {
    harness_.RunIn(from, [&] {
      auto* byte = static_cast<uint8_t*>(chreHeapAlloc(1));
      *byte = state;
      ASSERT_TRUE(chreSendEvent(kEventBqmAfeState, byte, FreeEvent, instance_));
    });
  }
  void Utility(const Bytes& bytes) { harness_.SendFromHost(kBqmAppId, 1, kUtilityEndpoint, bytes); }

  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_, {CHRE_SENSOR_TYPE_ACCELEROMETER, 201, 202}};
  nanoapp_test::RecordingNanoapp afe_{"BqmAfeControl", kBqmAfeControlAppId};
  nanoapp_test::RecordingNanoapp other_{"Other", 0x4E6F72766C001099};
  HarnessBqmApp app_;
  uint16_t instance_ = 0, afe_id_ = 0, other_id_ = 0;
};

TEST_F(BqmAppTest, RegistersAndRunsWhileTheAfeControlSaysSo) {
  ASSERT_FALSE(afe_.events.empty());
  EXPECT_EQ(afe_.events[0].event_type, kEventSubscribe);
  ASSERT_NE(manager().algorithm(), nullptr);

  AfeState(1, other_id_);  // not the AFE control nanoapp
  EXPECT_FALSE(manager().running());
  AfeState(1, afe_id_);
  EXPECT_TRUE(manager().running());
  pw::log_host::ScopedCapture logs;
  AfeState(0, afe_id_);
  EXPECT_FALSE(manager().running());
  EXPECT_TRUE(logs.Contains("BQM session debug data:"));
  EXPECT_TRUE(logs.Contains("Successfully logged BQM telemetry atoms."));

  Utility(Isbn([](nanoapp_cli_util_IsbnNanoappRequest& r) {
    r.has_enable_feature = true;
    r.enable_feature = true;
  }));
  EXPECT_TRUE(manager().running());
}

TEST_F(BqmAppTest, OutputsReachTheHealthServiceOnlyWhileTracked) {
  manager().AlgorithmOutputCallback({5'000'000'000, 1234, 1, 1});
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_EQ(manager().session().samples, 1u);

  harness_.SendFromHost(kBqmAppId, 7, 0x9026, {});  // the health service's host id
  pw::log_host::ScopedCapture logs;
  // A loop-back starts tracking and streams: the 907 value is
  // 08 <score> 10 <sleep> 18 <signal quality>.
  Utility(Isbn([](nanoapp_cli_util_IsbnNanoappRequest& r) {
    r.has_loop_back_data = true;
    r.loop_back_data = {true, 6'000'000'000, true, 300, true, false, true, true};
  }));
  EXPECT_TRUE(manager().tracking());
  EXPECT_TRUE(logs.Contains("Loopback data - ts: 6000000000 score: 300"));
  bool found = false;
  for (const auto& m : harness_.host_messages()) {
    found |= Contains(m.bytes, {0x08, 0xAC, 0x02, 0x10, 0x00, 0x18, 0x01});
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(logs.Contains("Unrecognized event"));
  EXPECT_EQ(manager().session().samples, 2u);
  EXPECT_EQ(manager().session().valid, 1u);
}

// The runtime's heap promises 8 bytes; the manager holds 16-byte members.
TEST_F(BqmAppTest, HeapObjectsAreAlignedAsTheirType) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(BqmApp::manager()) % alignof(BqmAppManager), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(manager().algorithm()) % alignof(Algorithm), 0u);
  harness_.RunIn(instance_, [] {
    struct alignas(64) Wide {
      char bytes[100];
    };
    for (int i = 0; i < 8; ++i) {
      chre::common::HeapObject<Wide> wide;
      void* spacer = chreHeapAlloc(static_cast<uint32_t>(8 * i + 8));  // shifts the next block
      ASSERT_TRUE(wide.Create());
      EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
      wide.Destroy();
      chreHeapFree(spacer);
    }
  });
}

TEST(BqmEncodingTest, EveryFieldIsWritten) {
  std::array<std::byte, 10> buffer{};
  const size_t n = EncodeBreathingQuality({0, 65535, 0, 0}, buffer);
  const Bytes bytes(reinterpret_cast<const uint8_t*>(buffer.data()),
                    reinterpret_cast<const uint8_t*>(buffer.data()) + n);
  EXPECT_EQ(bytes, (Bytes{0x08, 0xFF, 0xFF, 0x03, 0x10, 0x00, 0x18, 0x00}));
}

}  // namespace
}  // namespace chre::bqm
