// The time-sync handler in the router, between a recording stack and the
// scripted controller of the test transport, with the kernel's time-sync
// node played behind the system-call layer.
#include "bluetooth_hal/extensions/ccc/bluetooth_ccc_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/extensions/ccc/testing/ccc_router_test.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::extensions::ccc {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using hci::HciRouter;
using hci::testing::DrainRouter;
using hci::testing::ScriptedController;
using testing::Hex;
using testing::Peer;

// The kernel's time-sync node: one latched time per read, oldest first,
// an empty read once it has none left.
class TimesyncNode : public hci::testing::NoWakeLocks {
 public:
  static constexpr int kFd = 7001;

  void Push(const std::string& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  void SetPresent(bool present) { present_ = present; }
  size_t Reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  size_t Left() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  void ResetCounts() {
    std::lock_guard lock(mutex_);
    reads_ = 0;
  }

  int Open(const char* path, int flags) override {
    if (std::string(path) != BluetoothCccHandler::kTimesyncNode) {
      return NoWakeLocks::Open(path, flags);
    }
    return present_ ? kFd : -1;
  }
  ssize_t Read(int fd, void* buffer, size_t length) override {
    if (fd != kFd) return NoWakeLocks::Read(fd, buffer, length);
    std::lock_guard lock(mutex_);
    ++reads_;
    if (entries_.empty()) return 0;
    const std::string entry = entries_.front();
    entries_.pop_front();
    const size_t count = std::min(length, entry.size());
    std::memcpy(buffer, entry.data(), count);
    return static_cast<ssize_t>(count);
  }
  int Close(int fd) override { return fd == kFd ? 0 : NoWakeLocks::Close(fd); }

 private:
  std::mutex mutex_;
  std::deque<std::string> entries_;
  size_t reads_ = 0;
  std::atomic<bool> present_{true};
};

struct Report {
  CccTimestamp timestamp;
  BluetoothAddress address;
  CccDirection direction;
  CccLmpEventId id;
  uint16_t counter;
};

class RecordingRegistration : public BluetoothCccHandlerCallback {
 public:
  RecordingRegistration(const BluetoothAddress& address, AddressType type,
                        std::vector<CccLmpEventId> ids, std::vector<std::string>* order = nullptr,
                        std::string name = "")
      : BluetoothCccHandlerCallback(address, type, std::move(ids)),
        order_(order),
        name_(std::move(name)) {}
  void OnEventGenerated(const CccTimestamp& timestamp, const BluetoothAddress& address,
                        CccDirection direction, CccLmpEventId id, uint16_t counter) override {
    reports.push_back({timestamp, address, direction, id, counter});
  }
  void OnRegistered(bool status) override {
    outcomes.push_back(status);
    if (order_ != nullptr) order_->push_back(name_ + (status ? " true" : " false"));
  }
  std::vector<Report> reports;
  std::vector<bool> outcomes;

 private:
  std::vector<std::string>* order_;
  std::string name_;
};

// A time-sync event of the peer 11:22:33:44:55:<last>, type 1, RX, Bluetooth
// time 0x1122, PHY update unless told otherwise.
hci::HalPacket TimesyncEvent(uint8_t toggle, uint16_t offset, uint8_t code = 0x18,
                             uint8_t last = 0x66, uint8_t type = 1) {
  return hci::HalPacket{0x04,
                        0xFF,
                        0x17,
                        0xD0,
                        last,
                        0x55,
                        0x44,
                        0x33,
                        0x22,
                        0x11,
                        type,
                        0x01,
                        0x22,
                        0x11,
                        0,
                        0,
                        0,
                        0,
                        0,
                        0,
                        code,
                        toggle,
                        static_cast<uint8_t>(offset & 0xFF),
                        static_cast<uint8_t>(offset >> 8),
                        0x07,
                        0x00};
}

class BluetoothCccHandlerTest : public testing::CccRouterTest {
 protected:
  BluetoothCccHandlerTest() : CccRouterTest(&node_) {}
  void SetUp() override {
    CccRouterTest::SetUp();
    BluetoothCccHandler::GetHandler();
  }
  static std::vector<std::string> TimesyncCommands() { return CommandsAtTheController(0xFD63); }
  std::shared_ptr<RecordingRegistration> Registered(std::vector<CccLmpEventId> ids,
                                                    uint8_t last = 0x66) {
    auto registration = std::make_shared<RecordingRegistration>(Peer(last), 1, std::move(ids));
    EXPECT_TRUE(BluetoothCccHandler::GetHandler().RegisterForLmpEvents(registration));
    DrainRouter();
    DrainRouter();
    EXPECT_EQ(registration->outcomes, std::vector<bool>{true});
    return registration;
  }

  TimesyncNode node_;
};

TEST_F(BluetoothCccHandlerTest, RegistrationsAndTheirCommands) {
  using Id = CccLmpEventId;
  BluetoothCccHandler& handler = BluetoothCccHandler::GetHandler();
  // Bluetooth off: refused, nothing sent, no outcome.
  auto early = std::make_shared<RecordingRegistration>(Peer(), 1, std::vector<Id>{Id::kConnectInd});
  EXPECT_FALSE(handler.RegisterForLmpEvents(early));
  Open();
  struct Refused {
    const char* name;
    std::shared_ptr<RecordingRegistration> registration;
  } const refused[] = {
      {"three ids",
       std::make_shared<RecordingRegistration>(
           Peer(), 1, std::vector<Id>{Id::kConnectInd, Id::kLlPhyUpdateInd, Id::kConnectInd})},
      {"no ids", std::make_shared<RecordingRegistration>(Peer(), 1, std::vector<Id>{})},
      {"no callback", nullptr},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(handler.RegisterForLmpEvents(r.registration)) << r.name;
  }
  DrainRouter();
  EXPECT_TRUE(TimesyncCommands().empty());
  EXPECT_TRUE(early->outcomes.empty());

  Registered({Id::kConnectInd, Id::kLlPhyUpdateInd});
  EXPECT_EQ(TimesyncCommands(),
            std::vector<std::string>{"01 63 FD 0B 01 66 55 44 33 22 11 01 00 FF 18"});

  // The controller refuses the next add: told false, not kept.
  ScriptedController::Get().Reset();
  ScriptedController::Get().SetAutoReply(false);
  auto refused_by_controller =
      std::make_shared<RecordingRegistration>(Peer(0x77), 1, std::vector<Id>{Id::kConnectInd});
  ASSERT_TRUE(handler.RegisterForLmpEvents(refused_by_controller));
  DrainRouter();
  FromController(hci::testing::CommandComplete(0xFD63, 0x0C));
  EXPECT_EQ(refused_by_controller->outcomes, std::vector<bool>{false});
  EXPECT_FALSE(handler.UnregisterLmpEvents(Peer(0x77)));
}

TEST_F(BluetoothCccHandlerTest, TwoRegistrationsOfOnePeerBothReportAndBothGo) {
  using Id = CccLmpEventId;
  Open();
  auto first = Registered({Id::kLlPhyUpdateInd});
  auto second = Registered({Id::kConnectInd, Id::kLlPhyUpdateInd});
  auto other = Registered({Id::kLlPhyUpdateInd}, 0x99);
  node_.Push("1000\n");
  FromController(TimesyncEvent(1, 40));
  ASSERT_EQ(first->reports.size(), 1u);
  ASSERT_EQ(second->reports.size(), 1u);
  EXPECT_TRUE(other->reports.empty());
  EXPECT_EQ(first->reports[0].timestamp.system_time, 960u);
  EXPECT_EQ(first->reports[0].timestamp.bluetooth_time, 0x1122u);
  EXPECT_EQ(first->reports[0].address, Peer());
  EXPECT_EQ(first->reports[0].direction, CccDirection::kRx);
  EXPECT_EQ(first->reports[0].id, Id::kLlPhyUpdateInd);
  EXPECT_EQ(first->reports[0].counter, 7);
  // A connect indication only for the registration that asked for it; its
  // toggle is consumed all the same.
  node_.Push("2000");
  FromController(TimesyncEvent(2, 0, 0xFF));
  EXPECT_EQ(first->reports.size(), 1u);
  ASSERT_EQ(second->reports.size(), 2u);
  EXPECT_EQ(second->reports[1].timestamp.system_time, 2000u);
  EXPECT_EQ(node_.Left(), 0u);
  // Another address type is another peer.
  node_.Push("3000");
  FromController(TimesyncEvent(3, 0, 0x18, 0x66, 0));
  EXPECT_EQ(first->reports.size(), 1u);

  ScriptedController::Get().Reset();
  EXPECT_TRUE(BluetoothCccHandler::GetHandler().UnregisterLmpEvents(Peer()));
  EXPECT_EQ(AwaitCommands(0xFD63, 2),
            (std::vector<std::string>{"01 63 FD 08 02 66 55 44 33 22 11 01",
                                      "01 63 FD 08 02 66 55 44 33 22 11 01"}));
  EXPECT_FALSE(BluetoothCccHandler::GetHandler().UnregisterLmpEvents(Peer()));
  // Type 0 was never registered: refused, nothing sent.
  EXPECT_FALSE(BluetoothCccHandler::GetHandler().UnregisterLmpEventsWithType(Peer(0x99), 0));
  EXPECT_EQ(TimesyncCommands().size(), 2u);
  node_.Push("4000");
  FromController(TimesyncEvent(4, 0));
  EXPECT_EQ(first->reports.size(), 1u);
  EXPECT_EQ(other->reports.size(), 0u);
}

TEST_F(BluetoothCccHandlerTest, LatchedTimeOfTheReportsToggle) {
  Open();
  auto registration = Registered({CccLmpEventId::kLlPhyUpdateInd});
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // added before the report
    uint8_t toggle;
    uint16_t offset;
    size_t reads;
    uint64_t system_time;  // 0: dropped
  } const cases[] = {
      {"first toggle", {"1000"}, 1, 40, 1, 960},
      {"equal toggle reads nothing", {}, 1, 0, 0, 0},
      {"offset equal to the time", {"500"}, 2, 500, 1, 500},
      {"offset above the time", {"30"}, 3, 40, 1, 30},
      {"hexadecimal", {"0x100"}, 4, 0, 1, 256},
      {"shorter entry after a longer", {"123456789", "42"}, 6, 0, 2, 42},
      {"toward 250", std::vector<std::string>(244, "7"), 250, 0, 244, 7},
      {"250 to 2 reads eight, the eighth counts",
       {"1", "2", "3", "4", "5", "6", "7", "8008"},
       2,
       8,
       8,
       8000},
      {"node ran dry", {}, 3, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& entry : c.entries) node_.Push(entry);
    node_.ResetCounts();
    const size_t before = registration->reports.size();
    vek::android_log::ScopedCapture capture;
    FromController(TimesyncEvent(c.toggle, c.offset));
    EXPECT_EQ(node_.Reads(), c.reads);
    if (c.system_time == 0) {
      EXPECT_EQ(registration->reports.size(), before);
      EXPECT_TRUE(capture.Contains("Invalid system time, drop the report."));
    } else {
      ASSERT_EQ(registration->reports.size(), before + 1);
      EXPECT_EQ(registration->reports.back().timestamp.system_time, c.system_time);
    }
  }
  // No node: dropped.
  node_.SetPresent(false);
  vek::android_log::ScopedCapture capture;
  FromController(TimesyncEvent(4, 0));
  EXPECT_TRUE(capture.Contains("Unable to open timesync node"));
  node_.SetPresent(true);
  // A malformed event is dropped; it never reaches the stack.
  FromController(hci::HalPacket{0x04, 0xFF, 0x03, 0xD0, 0x01, 0x02});
  EXPECT_TRUE(capture.Contains("Invalid time sync event!"));
  EXPECT_FALSE(StackGotVendorEvent(0xD0));
}

TEST_F(BluetoothCccHandlerTest, EnableDropsStaleTimesAndDisableAnswersPendingOldestFirst) {
  using Id = CccLmpEventId;
  node_.Push("11");
  node_.Push("22");
  Open();
  EXPECT_EQ(node_.Left(), 0u);
  ScriptedController::Get().SetAutoReply(false);
  std::vector<std::string> order;
  auto first = std::make_shared<RecordingRegistration>(Peer(), 1, std::vector<Id>{Id::kConnectInd},
                                                       &order, "first");
  auto second = std::make_shared<RecordingRegistration>(
      Peer(0x77), 1, std::vector<Id>{Id::kConnectInd}, &order, "second");
  ASSERT_TRUE(BluetoothCccHandler::GetHandler().RegisterForLmpEvents(first));
  ASSERT_TRUE(BluetoothCccHandler::GetHandler().RegisterForLmpEvents(second));
  HciRouter::GetRouter().Cleanup();
  DrainRouter();
  EXPECT_EQ(order, (std::vector<std::string>{"first false", "second false"}));
}

// Registrations still pending 3 s into an unregistration: refused, and the
// service runs on.
TEST_F(BluetoothCccHandlerTest, UnregistrationGivesUpAfterThreeSecondsOfPending) {
  using Id = CccLmpEventId;
  Open();
  auto kept = Registered({Id::kConnectInd});
  ScriptedController::Get().SetAutoReply(false);
  auto pending =
      std::make_shared<RecordingRegistration>(Peer(0x77), 1, std::vector<Id>{Id::kConnectInd});
  ASSERT_TRUE(BluetoothCccHandler::GetHandler().RegisterForLmpEvents(pending));
  DrainRouter();
  vek::android_log::ScopedCapture capture;
  const size_t waiting = pw::chrono::stl::VirtualWaiterCount();
  auto result = std::async(std::launch::async, [] {
    return BluetoothCccHandler::GetHandler().UnregisterLmpEvents(Peer());
  });
  ASSERT_TRUE(Eventually([&] { return capture.Contains("UnregisterLmpEventsWithType: address"); }));
  // Time moves only once the unregistration waits on the clock: its
  // three seconds count from then.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(waiting + 1));
  AdvanceMs(2999);
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  AdvanceMs(1);
  EXPECT_FALSE(result.get());
  EXPECT_TRUE(capture.Contains("Timeout: pending_callbacks_deque_ was not empty!"));
  // The completion arrives late: the unregistration works then.
  FromController(hci::testing::CommandComplete(0xFD63));
  EXPECT_EQ(pending->outcomes, std::vector<bool>{true});
  ScriptedController::Get().SetAutoReply(true);
  EXPECT_TRUE(BluetoothCccHandler::GetHandler().UnregisterLmpEvents(Peer()));
}

}  // namespace
}  // namespace bluetooth_hal::extensions::ccc
