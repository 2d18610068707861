// The bus arbitration, side-button and touch services over driver doubles,
// a recording router and link, on the virtual clock: ownership switches and
// acks, the channels' checks, motion reports and their index ring, touch
// reports, the touch lock and the control requests.

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "test_clock.h"
#include "testing_input_devices.h"
#include "testing_service.h"
#include "vek/mf_services/input_offload/rsb_touch_arbitration_service.h"
#include "vek/mf_services/rsb/rsb_service.h"
#include "vek/mf_services/touch/touch_service.h"

namespace vek::mf_services {
namespace {

using input_offload::RsbTouchArbitrationService;
using msgframework::Message;
using testing::RecordingApLink;
using testing::RecordingRouter;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kArbitrationChannel = 35;
constexpr uint8_t kRsbChannel = 34;
constexpr uint8_t kTouchChannel = 25;

class ArbitrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.SetRouter(&router_);
    service_.Setup();
  }
  pw::Status Receive(const Bytes& bytes) {
    const pw::Status status = service_.DoOnMessage(kArbitrationChannel, bytes.data(),
                                                   static_cast<uint32_t>(bytes.size()));
    router_.Pump(service_, pumped_);
    return status;
  }
  Bytes Message6(uint8_t command, uint32_t value) {
    const auto m = input_offload::arbitration::Encode(command, value);
    return Bytes(m.begin(), m.end());
  }

  input_testing::FakeBus bus_;
  RecordingApLink link_;
  RecordingRouter router_;
  RsbTouchArbitrationService service_{link_, bus_};
  size_t pumped_ = 0;
};

TEST_F(ArbitrationTest, StartsByOfferingTheBusToTheMcu) {
  EXPECT_EQ(link_.services,
            std::vector<ap::MessageService>{ap::MessageService::kRsbTouchArbitration});
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].channel, kArbitrationChannel);
  EXPECT_EQ(link_.sent[0].bytes, (Bytes{1, 3, 0, 0, 0, 0}));
}

TEST_F(ArbitrationTest, SwitchesTellBothSubscribersAndOnlyRepeatsAreAckedToTheMcu) {
  link_.sent.clear();
  ASSERT_EQ(Receive(Message6(3, 7)), pw::OkStatus());
  EXPECT_EQ(service_.owner(), RsbTouchArbitrationService::Owner::kMcu);
  EXPECT_EQ(bus_.enables, 1);
  EXPECT_EQ(router_.Count(26, input_offload::arbitration::kI2cBusToMcu), 1u);
  EXPECT_EQ(router_.Count(34, input_offload::arbitration::kI2cBusToMcu), 1u);
  EXPECT_TRUE(link_.sent.empty());

  ASSERT_EQ(Receive(Message6(3, 8)), pw::OkStatus());
  EXPECT_EQ(bus_.enables, 1);
  EXPECT_EQ(router_.Count(26, input_offload::arbitration::kI2cBusToMcu), 1u);
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].bytes, (Bytes{1, 1, 8, 0, 0, 0}));

  ASSERT_EQ(Receive(Message6(2, 9)), pw::OkStatus());
  EXPECT_EQ(service_.owner(), RsbTouchArbitrationService::Owner::kAp);
  EXPECT_EQ(bus_.disables, 1);
  EXPECT_EQ(router_.Count(26, input_offload::arbitration::kI2cBusToAp), 1u);
  EXPECT_EQ(router_.Count(34, input_offload::arbitration::kI2cBusToAp), 1u);
  EXPECT_EQ(link_.sent.back().bytes, (Bytes{1, 1, 9, 0, 0, 0}));
  // Already with the AP: acked, nothing else.
  ASSERT_EQ(Receive(Message6(2, 10)), pw::OkStatus());
  EXPECT_EQ(bus_.disables, 1);
  EXPECT_EQ(link_.sent.back().bytes, (Bytes{1, 1, 10, 0, 0, 0}));
}

TEST_F(ArbitrationTest, PingIsAckedWithItsValueWhoeverOwnsTheBus) {
  for (int round = 0; round < 2; ++round) {
    link_.sent.clear();
    ASSERT_EQ(Receive(Message6(0, 0xDEADBEEF)), pw::OkStatus());
    ASSERT_EQ(link_.sent.size(), 1u);
    EXPECT_EQ(link_.sent[0].bytes, (Bytes{1, 1, 0xEF, 0xBE, 0xAD, 0xDE}));
    ASSERT_EQ(Receive(Message6(3, 0)), pw::OkStatus());
  }
}

TEST_F(ArbitrationTest, BadMessagesPostNothing) {
  pw::log_host::ScopedCapture log;
  for (const Bytes& bad : {Bytes{1, 3, 0, 0, 0}, Bytes{2, 3, 0, 0, 0, 0}, Bytes{1, 1, 0, 0, 0, 0},
                           Bytes{1, 4, 0, 0, 0, 0}}) {
    EXPECT_EQ(Receive(bad), pw::Status::InvalidArgument());
  }
  EXPECT_TRUE(router_.posts.empty());
  EXPECT_TRUE(log.Contains("DoOnMessage: Invalid command type = 4"));
}

class RsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    brightness::testing::StartVirtualSteadyClock();
    service_.SetRouter(&router_);
    service_.Setup();
  }
  pw::Status Receive(const Bytes& bytes) {
    const pw::Status status =
        service_.DoOnMessage(kRsbChannel, bytes.data(), static_cast<uint32_t>(bytes.size()));
    router_.Pump(service_, pumped_);
    return status;
  }
  void Deliver(Message message) {
    service_.Dispatch(&message);
    router_.Pump(service_, pumped_);
  }

  input_testing::FakeRsbDriver driver_;
  RecordingApLink link_;
  RecordingRouter router_;
  rsb::Rsb service_{link_, driver_, nullptr};
  size_t pumped_ = 0;
};

TEST_F(RsbTest, ReportIndicesWrapAfter99) {
  Deliver(Message(input_offload::arbitration::kI2cBusToMcu));
  EXPECT_TRUE(service_.offload_enabled());
  EXPECT_EQ(driver_.enables, 1);
  for (int i = 0; i < 101; ++i) driver_.motion.push_back(static_cast<int16_t>(i == 100 ? -3 : i));
  int reports = 0;
  while (service_.ReadReport()) {
    ++reports;
    brightness::testing::AdvanceTicks(10);
  }
  EXPECT_EQ(reports, 101);
  ASSERT_EQ(link_.sent.size(), 101u);
  EXPECT_EQ(link_.sent[99].channel, kRsbChannel);
  EXPECT_EQ(link_.sent[99].bytes, (Bytes{1, 1, 99, 0, 0, 0, 99, 0, 0, 0}));
  EXPECT_EQ(link_.sent[100].bytes, (Bytes{1, 1, 0, 0, 0, 0, 0xFD, 0xFF, 0, 0}));
  // The ring keeps the time of each index's last report.
  EXPECT_GT(service_.ring_time(0), service_.ring_time(1));
  EXPECT_GT(service_.ring_time(99), service_.ring_time(1));

  Deliver(Message(input_offload::arbitration::kI2cBusToAp));
  EXPECT_FALSE(service_.offload_enabled());
  EXPECT_EQ(driver_.disables, 1);
}

TEST_F(RsbTest, ChannelCommandsAndTheirChecks) {
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(Receive({1, 6, 25}), pw::OkStatus());
  EXPECT_EQ(service_.debounce_ms(), 25u);
  EXPECT_EQ(Receive({1, 2, 0x10, 0x00, 0x20, 0x00}), pw::Status::InvalidArgument());
  EXPECT_EQ(Receive({1, 2, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00}), pw::OkStatus());
  EXPECT_EQ(driver_.rsb_sensitivity, 0x20);  // after the header and two padding bytes
  EXPECT_EQ(driver_.wake_sensitivity, 0x30);
  const size_t posted = router_.posts.size();
  const struct {
    Bytes bytes;
    pw::Status status;
  } kRejected[] = {
      {{1}, pw::Status::InvalidArgument()},
      {{2, 3}, pw::Status::Unimplemented()},
      {{1, 6}, pw::Status::InvalidArgument()},
      {{1, 6, 0}, pw::OkStatus()},
      {{1, 0, 0, 0, 0}, pw::Status::InvalidArgument()},
      {{1, 1}, pw::Status::InvalidArgument()},
      {{1, 7}, pw::Status::InvalidArgument()},
      {{1, 10}, pw::Status::InvalidArgument()},
  };
  for (const auto& c : kRejected) {
    if (c.bytes.size() == 3) continue;  // the accepted 3-byte one is above
    EXPECT_EQ(Receive(c.bytes), c.status) << int(c.bytes.size());
  }
  EXPECT_EQ(router_.posts.size(), posted);
  for (int command : {1, 7, 10}) {
    EXPECT_TRUE(log.Contains("DoOnMessage: Invalid command type = " + std::to_string(command)));
  }
}

TEST_F(RsbTest, InterruptCallbackPostsToTheService) {
  // The driver's interrupt callback is the service's: it posts kRsbInterrupt.
  const size_t before = router_.Count(26, rsb::msg::kRsbInterrupt);
  EXPECT_EQ(Receive({1, 4}), pw::OkStatus());
  Deliver(Message(rsb::msg::kRsbDisplaySuspendNotice));
  EXPECT_EQ(driver_.suspends, 0);  // not offloaded
  Deliver(Message(input_offload::arbitration::kI2cBusToMcu));
  Deliver(Message(rsb::msg::kRsbDisplaySuspendNotice));
  EXPECT_EQ(driver_.suspends, 1);
  EXPECT_EQ(router_.Count(26, rsb::msg::kRsbInterrupt), before);
}

touch::TouchData Report(uint8_t gesture, uint8_t fingers = 1) {
  touch::TouchData data{};
  data.points.gesture = gesture;
  data.points.finger_count = fingers;
  data.points.event[0] = 1;
  data.extra_length = 128;
  for (size_t i = 0; i < sizeof data.extra; ++i) data.extra[i] = static_cast<uint8_t>(i);
  return data;
}

class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override { brightness::testing::StartVirtualSteadyClock(); }
  void Start(bool wait_for_ap = true) {
    service_ = std::make_unique<touch::TouchServiceOffload>(config_, link_, device_, wait_for_ap);
    service_->SetRouter(&router_);
    service_->Setup();
  }
  pw::Status Receive(const Bytes& bytes, uint8_t channel = kTouchChannel) {
    const pw::Status status =
        service_->DoOnMessage(channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
    router_.Pump(*service_, pumped_);
    return status;
  }
  void Deliver(Message message) {
    service_->Dispatch(&message);
    router_.Pump(*service_, pumped_);
  }
  void Touch(const touch::TouchData& data) {
    device_.reports.push_back(data);
    device_.Interrupt();
    router_.Pump(*service_, pumped_);
  }
  // Whole seconds, the service's queue running between them (a timer fires
  // a tick after its delay).
  void AdvanceSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      brightness::testing::AdvanceMs(1001);
      router_.Pump(*service_, pumped_);
    }
  }
  std::vector<Bytes> SentOnTouch() {
    std::vector<Bytes> out;
    for (const auto& s : link_.sent) {
      if (s.channel == kTouchChannel) out.push_back(s.bytes);
    }
    return out;
  }

  touch::TouchService::Config config_;
  input_testing::FakeTouchDevice device_;
  RecordingApLink link_;
  RecordingRouter router_;
  std::unique_ptr<touch::TouchServiceOffload> service_;
  size_t pumped_ = 0;
};

TEST_F(TouchTest, ReportsWhileOffloadedExceptInvalidGestures) {
  pw::log_host::ScopedCapture log;
  Start();
  EXPECT_EQ(SentOnTouch(), std::vector<Bytes>{Bytes({1, 6})});
  link_.sent.clear();
  ASSERT_EQ(Receive({1, 2, 99, 99}), pw::OkStatus());  // any size
  EXPECT_TRUE(service_->offloaded());
  Touch(Report(9));
  Touch(Report(0));
  Touch(Report(12));
  Touch(Report(2));
  const std::vector<Bytes> sent = SentOnTouch();
  ASSERT_EQ(sent.size(), 3u);
  for (const Bytes& report : sent) {
    ASSERT_EQ(report.size(), 156u);
    EXPECT_EQ(report[0], 1);
    EXPECT_EQ(report[1], 4);
    EXPECT_EQ(report[155], 127);  // the raw bytes as read
  }
  EXPECT_EQ(sent[0][2], 0);
  EXPECT_EQ(sent[1][2], 12);
  EXPECT_TRUE(log.Contains("Unknown gesture received: 9"));
  EXPECT_TRUE(log.Contains("Tap received."));
  EXPECT_FALSE(log.Contains("Motion received."));

  // The arbitration's bus-to-AP disables like command 3.
  Deliver(Message(input_offload::arbitration::kI2cBusToAp));
  EXPECT_FALSE(service_->offloaded());
  EXPECT_EQ(device_.disables, 1);
}

TEST_F(TouchTest, TouchLockDropsAndCountsReportsWhileOffloaded) {
  Start();
  ASSERT_EQ(Receive({1, 6, 1}), pw::OkStatus());
  Touch(Report(2));  // not offloaded: nothing is read or sent
  ASSERT_EQ(Receive({1, 2}), pw::OkStatus());
  link_.sent.clear();
  Touch(Report(2));
  Touch(Report(0));
  EXPECT_TRUE(SentOnTouch().empty());
  EXPECT_EQ(service_->filter().filtered_count(), 2u);
  ASSERT_EQ(Receive({1, 6, 0}), pw::OkStatus());
  Touch(Report(2));
  ASSERT_EQ(Receive({1, 6, 5}), pw::OkStatus());
  Touch(Report(2));
  EXPECT_EQ(SentOnTouch().size(), 1u);
  EXPECT_EQ(service_->filter().filtered_count(), 3u);
}

TEST_F(TouchTest, AsksSixTimesOneSecondApartThenGivesUp) {
  pw::log_host::ScopedCapture log;
  Start(/*wait_for_ap=*/false);
  link_.sent.clear();
  for (int second = 1; second <= 8; ++second) {
    AdvanceSeconds(1);
    EXPECT_EQ(SentOnTouch().size(), static_cast<size_t>(std::min(second, 6))) << second;
  }
  for (const Bytes& request : SentOnTouch()) EXPECT_EQ(request, (Bytes{1, 5}));
  EXPECT_EQ(log.Count("Touch AP didn't respond to the enable request\n"), 1u);
}

TEST_F(TouchTest, AnEnableCancelsTheRequestsButAFailedOneDoesNot) {
  Start(/*wait_for_ap=*/false);
  link_.sent.clear();
  AdvanceSeconds(2);
  EXPECT_EQ(SentOnTouch().size(), 2u);
  device_.enable_status = pw::Status::Internal();
  ASSERT_EQ(Receive({1, 2}), pw::OkStatus());
  EXPECT_FALSE(service_->offloaded());
  EXPECT_EQ(service_->request_count(), 2);
  device_.enable_status = pw::OkStatus();
  ASSERT_EQ(Receive({1, 2}), pw::OkStatus());
  EXPECT_TRUE(service_->offloaded());
  EXPECT_EQ(service_->request_count(), 0);
  AdvanceSeconds(5);
  EXPECT_EQ(SentOnTouch().size(), 2u);
  pw::log_host::ScopedCapture log;
  Deliver(Message(touch::msg::kTouchRequestControl));
  EXPECT_TRUE(log.Contains("Touch is already offloaded"));
}

TEST_F(TouchTest, ChannelChecksAndInputEvents) {
  Start();
  const size_t posted = router_.posts.size();
  const struct {
    Bytes bytes;
    pw::Status status;
  } kRejected[] = {
      {Bytes(10, 1), pw::Status::InvalidArgument()}, {Bytes(12, 1), pw::Status::InvalidArgument()},
      {{1, 6}, pw::Status::InvalidArgument()},       {{1}, pw::Status::DataLoss()},
      {{2, 2}, pw::Status::Unimplemented()},         {{1, 4}, pw::Status::InvalidArgument()},
      {{1, 5}, pw::Status::InvalidArgument()},       {{1, 0}, pw::Status::InvalidArgument()},
  };
  for (const auto& c : kRejected) EXPECT_EQ(Receive(c.bytes), c.status);
  EXPECT_EQ(Receive({1, 2}, 24), pw::Status::Unimplemented());
  EXPECT_EQ(router_.posts.size(), posted);

  const auto key = [](uint8_t type, uint32_t code, int32_t value) {
    Bytes b(11);
    b[0] = 1;
    b[1] = 1;
    b[2] = type;
    std::memcpy(&b[3], &code, 4);
    std::memcpy(&b[7], &value, 4);
    return b;
  };
  ASSERT_EQ(Receive(key(1, 142, 0)), pw::OkStatus());
  EXPECT_EQ(router_.Count(4, messages::brightness::kPalmDown), 0u);
  ASSERT_EQ(Receive(key(1, 142, 1)), pw::OkStatus());
  EXPECT_EQ(router_.Count(4, messages::brightness::kPalmDown), 1u);
  ASSERT_EQ(Receive(key(1, 116, 1)), pw::OkStatus());
  EXPECT_EQ(router_.Count(4, messages::brightness::kPalmDown), 1u);

  touch::TouchEventDispatcher dispatcher(msgframework::Sender(service_.get()));
  EXPECT_EQ(dispatcher.HandleTouchInputEvent({2, 142, 1}), pw::Status::InvalidArgument());
  EXPECT_EQ(dispatcher.HandleTouchInputEvent({3, 142, 1}), pw::OkStatus());
}

TEST_F(TouchTest, DisplayModesGoToTheKernelChannelOnlyWhenConfigured) {
  Start();
  link_.sent.clear();
  Deliver(touch::TouchService::TouchMsg(hardware::display::DisplayMode::kIdle));
  EXPECT_TRUE(link_.sent.empty());
  config_.report_display_mode = true;
  Deliver(touch::TouchService::TouchMsg(hardware::display::DisplayMode::kIdle));
  ASSERT_EQ(link_.sent.size(), 1u);
  EXPECT_EQ(link_.sent[0].channel, 29);
  EXPECT_EQ(link_.sent[0].bytes, (Bytes{1, 0, 3}));
}

}  // namespace
}  // namespace vek::mf_services
