// The PMIC interrupt service on a real router and queue, with a scripted
// PMIC and a one-shot line that the test fires as an interrupt.

#include "vek/mf_services/pmic/pmic_service.h"

#include <array>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/router.h"

namespace vek::mf_services::pmic {
namespace {

// Answers reads from fields the test sets, or with fixed battery values, and records the clears
// and the data-ready switches in call order. A default pw::Status is OK, so reads fail only once a
// test sets status_read or current_read.
class ScriptedPmic : public PmicDriver {
 public:
  pw::Status ReadPmicIntStatus(pw::ByteSpan buffer) override {
    if (!status_read.ok()) return status_read;
    for (size_t i = 0; i < buffer.size() && i < int_status.size(); ++i) {
      buffer[i] = std::byte{int_status[i]};
    }
    return pw::OkStatus();
  }
  pw::Result<uint8_t> ReadXbgMainIntStatus() override { return main_status; }
  pw::Status ClearXbgMainInt(uint8_t mask) override {
    clears.push_back(mask);
    return pw::OkStatus();
  }
  pw::Status SetXbgDataRdyIrq(bool enable) override {
    data_ready_calls.push_back(enable);
    return pw::OkStatus();
  }
  pw::Result<int32_t> GetBatteryVoltageMillivolts() override { return 3890; }
  pw::Result<int32_t> GetBatteryCurrentMilliamps() override {
    // Current is the second of the four reads, so a failure here comes after the voltage was
    // already read.
    if (!current_read.ok()) return current_read;
    return -61;
  }
  pw::Result<float> GetBatteryTempC() override { return 25.5f; }
  pw::Result<uint8_t> GetChargerStatus() override { return uint8_t{3}; }

  std::array<uint8_t, kIntStatusBytes> int_status{};
  uint8_t main_status = 0;
  pw::Status status_read;
  pw::Status current_read;
  std::vector<uint8_t> clears;
  std::vector<bool> data_ready_calls;
};

// A line that must be both enabled and armed to fire, and that forgets its callback when it does.
class FakeLine : public hardware::common::OneShotInterrupt {
 public:
  // Activates the line: runs the armed callback once, as an interrupt.
  bool Fire() {
    if (!enabled || callback_ == nullptr) return false;
    // The callback is taken out before it runs, so the line already counts as disarmed and an arm
    // made from inside the callback would not be wiped afterwards.
    Callback callback = std::move(callback_);
    callback_ = nullptr;
    hostsim::RunAsInterrupt([&] { callback(); });
    return true;
  }
  bool armed() const { return callback_ != nullptr; }
  bool enabled = false;

 private:
  void DoEnable(bool enable) override { enabled = enable; }
  void DoArm(Callback&& callback) override { callback_ = std::move(callback); }
  Callback callback_;
};

// Runs the service without a thread: messages wait in the real queue until a test calls Drain,
// which fixes the order of interrupts, registrations and handling.
class PmicServiceTest : public ::testing::Test {
 protected:
  // Gives the service its route; without one, Post would log and drop each message.
  PmicServiceTest() { dispatcher_.AddServiceRoutes(); }

  size_t Queued() {
    msgframework::QueueLList::Statistics statistics;
    dispatcher_.queue().GetStatistics(&statistics);
    return statistics.depth;
  }
  // The types queued, dispatching them.
  std::vector<MessageType> Drain() {
    std::vector<MessageType> types;
    // The depth is read before each wait, so the loop ends on an empty queue instead of waiting
    // for a message. Messages posted during a dispatch are drained too.
    while (Queued() > 0) {
      msgframework::Message message;
      dispatcher_.queue().DoWaitNextMessage(&message);
      types.push_back(message.Type());
      router_.Dispatch(&message);
    }
    return types;
  }
  // Sets both levels the service checks: the fuel gauge's bit in the fourth status byte, then
  // data-ready in the gauge's own status.
  void FuelGaugeReady(uint8_t status4 = 0x01) {
    pmic_.int_status[3] = status4;
    pmic_.main_status = PmicService::kXbgDataReadyBit;
  }

  pw::log_host::ScopedCapture log_;
  std::string seen_;
  ScriptedPmic pmic_;
  FakeLine line_;
  // Declared after the PMIC and the line, since it keeps references to both.
  PmicService service_{pmic_, line_};
  // Writes the current as well as its letter, so seen_ shows the order of the calls and that the
  // sample's values arrived.
  XbgListener a_{
      [this](const XbgSample& s) { seen_ += "A" + std::to_string(s.battery_current_ma); }};
  XbgListener b_{[this](const XbgSample&) { seen_ += "B"; }};
  msgframework::Router router_;
  std::array<msgframework::Service*, 1> services_{&service_};
  msgframework::QueueDispatcher dispatcher_{"pmic_queue", router_, services_};
};

using Types = std::vector<MessageType>;

TEST_F(PmicServiceTest, TheFirstListenerArmsTheLineAndTheLastDisarmsIt) {
  service_.RegisterXbgListener(a_);
  service_.RegisterXbgListener(b_);
  EXPECT_EQ(Drain(), Types{messages::AsType(PmicMessageType::kXbgDataReadySetup)})
      << "a second listener posts nothing";
  EXPECT_EQ(pmic_.data_ready_calls, std::vector<bool>{true});
  EXPECT_TRUE(line_.enabled);
  EXPECT_TRUE(line_.armed());

  FuelGaugeReady();
  ASSERT_TRUE(line_.Fire());
  EXPECT_FALSE(line_.armed());
  EXPECT_EQ(Drain(), Types{messages::AsType(PmicMessageType::kPmicIrq)});
  EXPECT_EQ(seen_, "BA-61") << "listeners in list order, the newest first";
  EXPECT_EQ(pmic_.clears, std::vector<uint8_t>{0x04});
  EXPECT_TRUE(line_.armed()) << "re-armed while listeners remain";

  service_.UnregisterXbgListener(a_);
  EXPECT_EQ(Drain(), Types{}) << "one of two leaving posts nothing";
  service_.UnregisterXbgListener(b_);
  EXPECT_EQ(Drain(), Types{messages::AsType(PmicMessageType::kXbgDataReadyTeardown)});
  EXPECT_EQ(pmic_.data_ready_calls, (std::vector<bool>{true, false}));
  // The second 0x04 comes from the teardown, which clears data-ready without an interrupt.
  EXPECT_EQ(pmic_.clears, (std::vector<uint8_t>{0x04, 0x04}));
  EXPECT_FALSE(line_.enabled);
  EXPECT_FALSE(line_.armed());
  EXPECT_FALSE(service_.irq_enabled());
}

TEST_F(PmicServiceTest, UnexpectedStatusBitsAreLoggedAndTheFuelGaugeStillServed) {
  service_.RegisterXbgListener(a_);
  Drain();
  // 0x05 is the fuel gauge's bit 0 plus an unexpected bit 2; the log shows the whole byte.
  FuelGaugeReady(0x05);
  pmic_.int_status[1] = 0x10;
  // Data-ready plus one other bit: the sample is still delivered, and both bits are cleared
  // together as 0x05.
  pmic_.main_status = 0x04 | 0x01;
  line_.Fire();
  Drain();
  EXPECT_EQ(seen_, "A-61");
  EXPECT_EQ(log_.Count("Unexpected INT_I2C_INTR_STATUS4 interrupt: 0x05"), 1u);
  EXPECT_EQ(log_.Count("Unexpected INT_I2C_INTR_STATUS2 interrupt: 0x10"), 1u);
  EXPECT_EQ(log_.Count("Unexpected IRQ in XBG_MAIN"), 1u);
  EXPECT_EQ(pmic_.clears, std::vector<uint8_t>{0x05});
}

TEST_F(PmicServiceTest, AFailedSampleSkipsTheListenersButClearsAndReArms) {
  service_.RegisterXbgListener(a_);
  Drain();
  FuelGaugeReady();
  // Voltage succeeds and current fails, so the sample is given up halfway and no listener runs.
  pmic_.current_read = pw::Status::DataLoss();
  line_.Fire();
  Drain();
  EXPECT_EQ(seen_, "");
  EXPECT_EQ(pmic_.clears, std::vector<uint8_t>{0x04});
  EXPECT_TRUE(line_.armed());
}

TEST_F(PmicServiceTest, AnInterruptAfterTheLastListenerLeftIsHandledOnceAndNotReArmed) {
  service_.RegisterXbgListener(a_);
  Drain();
  FuelGaugeReady();
  line_.Fire();  // queued before the listener leaves
  service_.UnregisterXbgListener(a_);
  // The interrupt was queued first and is handled with an empty list: it delivers nothing and
  // leaves the line unarmed. The teardown behind it then disables the line.
  EXPECT_EQ(Drain(), (Types{messages::AsType(PmicMessageType::kPmicIrq),
                            messages::AsType(PmicMessageType::kXbgDataReadyTeardown)}));
  EXPECT_EQ(seen_, "");
  EXPECT_FALSE(line_.armed());
  EXPECT_FALSE(line_.enabled);
  EXPECT_FALSE(line_.Fire());
}

TEST_F(PmicServiceTest, UnknownTypesAreLogged) {
  // 0x1504 is 21 * 256 + 4 = 5380: this service's id with type 4, one past the last type it knows.
  // It is posted through the router because the service's own Post takes only its enum.
  ASSERT_EQ(router_.PostExternalAny(PmicService::kServiceId, msgframework::Message(0x1504)),
            pw::OkStatus());
  Drain();
  EXPECT_EQ(log_.Count("Dispatch: received an unknown message, Type = 5380"), 1u);
}

using PmicServiceDeathTest = PmicServiceTest;

TEST_F(PmicServiceDeathTest, AFailedStatusReadIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  service_.RegisterXbgListener(a_);
  Drain();
  pmic_.status_read = pw::Status::Unavailable();
  line_.Fire();
  // The drain runs in a child process, so the abort does not end the test run. The pattern holds
  // the text of the checked expression, so rewording that call in ProcessPmicIrqRx means changing
  // it here too.
  EXPECT_DEATH(Drain(),
               "Check failed: pmic_\\.ReadPmicIntStatus\\( as_writable_bytes\\("
               "pw::span\\(int_i2c_status\\.data\\(\\), int_i2c_status\\.size\\(\\)\\)\\)\\) "
               "\\(=UNAVAILABLE\\) == OkStatus\\(\\) \\(=OK\\)");
}

}  // namespace
}  // namespace vek::mf_services::pmic
