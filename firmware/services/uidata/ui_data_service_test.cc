/*
 * Drives a UiDataService by hand on a fixed clock, without threads or a real message router.
 * Samples that the service posts to itself pile up in LoopbackRouter until Drain dispatches them,
 * while Send builds a message and dispatches it at once. Results are read back through Get, which
 * takes a new snapshot per call, and through log lines captured by a sink that SetUp installs and
 * TearDown puts back.
 */
#include "vek/mf_services/uidata/ui_data_service.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace vek::mf_services::uidata {
namespace {

using mf_services::MessageType;
using mf_services::ServiceId;
using msgframework::Message;

// Read as nanoseconds this is 5 s, which the time test relies on for the 5,000 ms it expects on
// top of the Unix time it sets.
std::optional<int64_t> g_now = 5'000'000'000;
std::optional<int64_t> TestClock() { return g_now; }

// Keeps what the service posts so the test can hand it back.
class LoopbackRouter final : public msgframework::VirtualRouter {
 public:
  // Stores a copy of the message, so the entry stays usable after the caller's own message is
  // gone.
  pw::Status DoPost(ServiceId destination, ServiceId, Message* message) override {
    posted.push_back({destination, *message});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "UiData"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  std::vector<std::pair<ServiceId, Message>> posted;

 private:
  pw::sync::InterruptSpinLock lock_;
};

class UiDataServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so TearDown has to restore the old sink before the fixture is
    // destroyed.
    old_sink_ = pw::log_host::SetSink(
        [this](const pw::log_host::Entry& e) { logs_.emplace_back(e.message); });
    service_.SetRouter(&router_);
  }
  void TearDown() override { pw::log_host::SetSink(old_sink_); }
  // Dispatches everything the service posted to itself.
  void Drain() {
    // The list is moved out first because a dispatch may post again. Such a message lands in the
    // emptied list and waits for the next Drain, instead of growing the vector being walked.
    auto posted = std::move(router_.posted);
    router_.posted.clear();
    for (auto& [destination, message] : posted) {
      EXPECT_EQ(destination, UiDataService::kServiceId);
      service_.Dispatch(&message);
    }
  }
  void Send(UiDataMessageType type, uint32_t value = 0) {
    Message message(static_cast<MessageType>(type), value);
    service_.Dispatch(&message);
  }
  bool Logged(const std::string& text) const {
    for (const auto& line : logs_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // A key the resolver does not supply comes back with type 0, which is how a test checks that a
  // value is still absent.
  lumet::Property Get(uint16_t key) {
    snapshot_ = service_.Snapshot();
    lumet::Property p;
    if (!BindingResolver(snapshot_).getProperty(key, &p)) p.type = 0;
    return p;
  }

  LoopbackRouter router_;
  // Declared after router_, so it is destroyed before the router it points to.
  UiDataService service_{&TestClock};
  DataBindingSnapshot snapshot_;
  std::vector<std::string> logs_;
  pw::log_host::Sink old_sink_;
};

TEST_F(UiDataServiceTest, SamplesArePostedToTheServiceAndStoredOnDispatch) {
  service_.OnSensorSample(HeartRateSample{{1, 3, 72}});
  ASSERT_EQ(router_.posted.size(), 1u);
  EXPECT_EQ(router_.posted[0].second.Type(), messages::AsType(UiDataMessageType::kSensorSample));
  EXPECT_EQ(Get(3).type, 0u);  // not before the service's own thread runs
  Drain();
  EXPECT_EQ(Get(3).value, 72u);
  EXPECT_EQ(service_.HealthData().entries[1]->value, 3u);
  // Without a payload nothing is stored.
  Send(UiDataMessageType::kSensorSample);
  EXPECT_TRUE(Logged("kUiDataSensorSample missing payload"));
}

TEST_F(UiDataServiceTest, TimeReferenceFromTheRenderService) {
  // The value is 37,815,500 ms, which the keys below split into 10 h, 30 min, 15 s and 500 ms.
  Send(UiDataMessageType::kSetMsSinceMidnight, (10 * 3600 + 30 * 60 + 15) * 1000 + 500);
  // This time does not fit the 32-bit value that Send carries, so it travels as a typed 64-bit
  // payload.
  Message unix_time(
      static_cast<MessageType>(UiDataMessageType::kSetUnixTime),
      make_atomic_shared<Message::TypedPayload<uint64_t>>(uint64_t{1'700'000'000'000}));
  service_.Dispatch(&unix_time);
  EXPECT_TRUE(Logged("Unix Time set: 1700000000000"));
  EXPECT_EQ(Get(0).value, 10u);
  EXPECT_EQ(Get(1).value, 30u);
  EXPECT_EQ(Get(2).value, 15u);
  EXPECT_EQ(Get(29).value, 500u);
  EXPECT_EQ(static_cast<int64_t>(Get(38).value), 1'700'000'005'000);
}

TEST_F(UiDataServiceTest, TiltAndDisplayControlMessages) {
  Send(UiDataMessageType::kOnTiltToBright, 0);
  EXPECT_EQ(Get(27).value, 1u);
  Send(UiDataMessageType::kMcuTakeDisplayControl);
  EXPECT_EQ(Get(27).value, 0u);
  Send(static_cast<UiDataMessageType>(0x2399));  // ignored
}

TEST_F(UiDataServiceTest, RotationVectorFailuresAreLoggedWithTheFrameworksCode) {
  // No sensor framework runs here: the client cannot be set up or started.
  service_.Setup();
  // Either line is accepted, since setup may stop at the worker or at the client.
  EXPECT_TRUE(Logged("GetDefaultWorker failed: VudErr=") ||
              Logged("Failed to init Rotation client: VudErr="));
  Send(UiDataMessageType::kStartRotationVector, 20'000'000);
  EXPECT_TRUE(Logged("Failed to start Rotation client: VudErr="));
}

}  // namespace
}  // namespace vek::mf_services::uidata
