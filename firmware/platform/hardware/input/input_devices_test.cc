// The side button and the touch controller on the simulated chips of the
// touch bus (IOM0 at 1 MHz): register sequences, retries, interrupt lines
// and the touch report's checks and decoding.

#include <array>
#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/input.h"
#include "am_sim/iom.h"
#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hostsim/interrupts.h"
#include "vek/device/palvine/i2c/rsb_touch_i2c_controller.h"
#include "vek/device/palvine/rsb/rsb.h"
#include "vek/device/palvine/touch/rm6d031_touch.h"

// Declared here so that SetUp can install it as the handler of the simulated GPIO interrupts.
extern "C" void am_gpio_interrupt(void);

namespace vek::device::palvine {
namespace {

// The test's pads and their configurations.
constexpr uint32_t kCrownMotionIntPad = 84;
// Two objects of the fixture share this pad: scl_recovery_ drives it as open drain and scl_debug_
// reads it as an input.
constexpr uint32_t kIom0RecoveryPad = 5;
constexpr uint32_t kTouchIntPad = 93;
constexpr am_hal_gpio_pincfg_t kCrownMotionIntConfig =
    vek::hardware::ambiq::apollo5::pad::Input(false);
constexpr am_hal_gpio_pincfg_t kIom0RecoveryConfig =
    vek::hardware::ambiq::apollo5::pad::OpenDrain(true);
constexpr am_hal_gpio_pincfg_t kIom0SclDebugConfig =
    vek::hardware::ambiq::apollo5::pad::Input(false);
constexpr am_hal_gpio_pincfg_t kTouchIntConfig = vek::hardware::ambiq::apollo5::pad::Input(false);

using hardware::ambiq::apollo5::DigitalIn;
using hardware::ambiq::apollo5::DigitalInInterrupt;
using hardware::ambiq::apollo5::DigitalInterruptController;
using hardware::ambiq::apollo5::DigitalOut;
using hardware::ambiq::apollo5::I2cInitiator;
using hardware::ambiq::apollo5::IomController;
using ::testing::ElementsAre;
using W = am_sim::InputWrite;

constexpr uint8_t kRsb = am_sim::kRsbI2cAddress;
constexpr uint8_t kTouch = am_sim::kTouchI2cAddress;

class InputDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
    // Every GPIO interrupt line gets the same handler, so the test needn't know which line serves
    // pad 84 or pad 93.
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    DigitalInterruptController::EnableInterrupts();
    // Both interrupt lines are driven high before the simulated chips are given them, so they
    // start from a known level.
    am_sim::GpioDrive(kTouchIntPad, true);
    am_sim::GpioDrive(kCrownMotionIntPad, true);
    am_sim::TouchSetInterruptPin(kTouchIntPad);
    am_sim::RsbSetInterruptPin(kCrownMotionIntPad);
    // The devices can't transfer until the bus is enabled, so a failure here ends the test at
    // once.
    ASSERT_EQ(controller_.Enable(), pw::OkStatus());
    EXPECT_EQ(am_sim::GetIom(0).config->ui32ClockFreq, 1000000u);
    // Empties the write log, so the exact lists the tests compare hold just the writes made in
    // their own bodies.
    am_sim::InputClearWrites();
  }
  void TearDown() override {
    // The pad levels belong to the simulator, which outlives the fixture, so they are released
    // here.
    am_sim::GpioRelease(kTouchIntPad);
    am_sim::GpioRelease(kCrownMotionIntPad);
  }

  // Builds a report whose bytes show where they came from. Four header bytes are followed by two
  // 11-byte finger records at offsets 4 and 15, and 128 extra bytes start at 40. Finger 0 counts
  // up from 0x10 and finger 1 from 0x20, except that byte 9 of a record holds the event, 1 or 2.
  static std::vector<uint8_t> Report(uint8_t sequence, uint8_t fingers, uint8_t gesture) {
    std::vector<uint8_t> r(touch::kReportBytes, 0);
    r[0] = sequence;
    r[1] = fingers;
    r[2] = gesture;
    r[3] = 0x40;  // firmware state normal
    for (uint8_t f = 0; f < 2; ++f) {
      uint8_t* rec = &r[4 + 11 * f];
      for (uint8_t b = 0; b < 11; ++b) rec[b] = static_cast<uint8_t>(0x10 * (f + 1) + b);
      rec[9] = f + 1;  // finger 0 down, finger 1 up
    }
    // Each extra byte equals its index, so a shifted copy shows up in the last one.
    for (size_t i = 0; i < 128; ++i) r[40 + i] = static_cast<uint8_t>(i);
    return r;
  }

  // Members are constructed in the order they are declared: the buffers come before the bus that
  // takes them, the bus before the initiator, and the initiator before the devices that use it.
  // Keep that order when adding one.
  alignas(32) std::array<uint32_t, 104> queue_{};
  alignas(32) std::array<std::byte, 128> rx_{};
  alignas(32) std::array<std::byte, 256> tx_{};
  IomController bus_{
      am_sim::kInputIomModule, {}, 1000000, AM_HAL_IOM_I2C_MODE, queue_, rx_, tx_, "i2c"};
  DigitalOut scl_recovery_{kIom0RecoveryPad, kIom0RecoveryConfig};
  DigitalIn scl_debug_{kIom0RecoveryPad, kIom0SclDebugConfig};
  I2cInitiator initiator_{bus_, scl_recovery_, scl_debug_};
  i2c::RsbTouchI2cController controller_{initiator_};
  DigitalInInterrupt touch_int_{kTouchIntPad, kTouchIntConfig};
  DigitalInInterrupt crown_int_{kCrownMotionIntPad, kCrownMotionIntConfig};
  rsb::Rsb rsb_{initiator_, crown_int_};
  touch::RM6D031Touch touch_{initiator_, touch_int_};
};

TEST_F(InputDevicesTest, RsbSensitivityIsWrittenBetweenUnlockAndLock) {
  // 970 is 0x3CA: the low byte 0xCA goes to register 0x0A, and the upper bits, 3, go to the high
  // half of register 0x0C as 0x30. ElementsAre also checks the order, so both writes must fall
  // between 0x5A and 0x00 in register 0x09.
  rsb_.SetSensitivity(970);
  EXPECT_THAT(am_sim::InputWrites(), ElementsAre(W{kRsb, 0x09, {0x5A}}, W{kRsb, 0x0A, {0xCA}},
                                                 W{kRsb, 0x0C, {0x30}}, W{kRsb, 0x09, {0x00}}));
}

TEST_F(InputDevicesTest, RsbDisplaySuspendAndResume) {
  rsb_.SetWakeSensitivity(98);
  rsb_.HandleDisplaySuspend();
  EXPECT_EQ(am_sim::RsbRegister(0x0A), 98);
  EXPECT_EQ(am_sim::RsbRegister(0x07), 0x26);
  EXPECT_EQ(am_sim::RsbRegister(0x23), 0);
  EXPECT_EQ(am_sim::RsbRegister(0x34), 120);
  // Register 0x09 reads 0 once the sequence has ended with the lock.
  EXPECT_EQ(am_sim::RsbRegister(0x09), 0);
  // This motion arrives while the display is suspended, and resuming must not leave it to be read
  // as new input.
  am_sim::RsbAddMotion(5);
  rsb_.HandleDisplayResume();
  // The wake value 98 has been replaced by the normal sensitivity. This test never sets that one,
  // so 0xCA comes from the driver's own starting value.
  EXPECT_EQ(am_sim::RsbRegister(0x0A), 0xCA);
  EXPECT_EQ(am_sim::RsbRegister(0x7C), 0x82);
  EXPECT_EQ(am_sim::RsbRegister(0x07), 0x80);
  EXPECT_EQ(am_sim::RsbRegister(0x34), 0);
  EXPECT_FALSE(rsb_.IsMotionDataAvailable());  // drained while switching motion on
}

TEST_F(InputDevicesTest, RsbInterruptAndMotion) {
  int irqs = 0;
  int weight = 1;
  // The callback adds what its context points to, so the count reaches 1 only if the pointer given
  // here is handed back.
  rsb_.SetIrqCallback([&irqs](void* context) { irqs += *static_cast<int*>(context); }, &weight);
  am_sim::RsbAddMotion(-3);  // pending before Enable: drained, no callback
  ASSERT_EQ(rsb_.Enable(), pw::OkStatus());
  EXPECT_FALSE(rsb_.IsMotionDataAvailable());
  EXPECT_EQ(irqs, 0);
  am_sim::RsbAddMotion(-2);
  EXPECT_EQ(irqs, 1);
  EXPECT_TRUE(rsb_.IsMotionDataAvailable());
  // Motion is signed but returned as a raw 16-bit value: -2 reads as 0xFFFE.
  EXPECT_EQ(rsb_.ReadMotionData(), 0xFFFE);
  ASSERT_EQ(rsb_.Disable(), pw::OkStatus());
  am_sim::RsbAddMotion(1);
  EXPECT_EQ(irqs, 1);
}

// The board enables both devices at start-up and their services enable them
// again when the bus comes to the MCU; the bus may go back and forth.
TEST_F(InputDevicesTest, EnableAndDisableMayRepeat) {
  int rsb_irqs = 0;
  int touch_irqs = 0;
  rsb_.SetIrqCallback([&rsb_irqs](void*) { ++rsb_irqs; }, nullptr);
  touch_.SetIrqCallback([&touch_irqs](void*) { ++touch_irqs; }, nullptr);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(rsb_.Enable(), pw::OkStatus()) << round;
    ASSERT_EQ(touch_.Enable(), pw::OkStatus()) << round;
    // This is the round's one counted motion interrupt: it comes between the two Enable calls,
    // while the callback is active.
    am_sim::RsbAddMotion(4);  // pending at the second Enable: drained
    ASSERT_EQ(rsb_.Enable(), pw::OkStatus()) << round;
    EXPECT_FALSE(rsb_.IsMotionDataAvailable());
    ASSERT_EQ(touch_.Enable(), pw::OkStatus()) << round;
    am_sim::TouchSetReport(Report(static_cast<uint8_t>(round + 1), 1, 0));
    // One report gives one callback although Enable ran twice, so repeating it doesn't register
    // the handler a second time.
    EXPECT_EQ(touch_irqs, round + 1);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(rsb_.Disable(), pw::OkStatus()) << round;
      ASSERT_EQ(touch_.Disable(), pw::OkStatus()) << round;
    }
    am_sim::RsbAddMotion(1);
    am_sim::TouchSetReport(Report(9, 1, 0));
    EXPECT_EQ(rsb_irqs, round + 1);
    EXPECT_EQ(touch_irqs, round + 1);
    // Takes the motion added while the device was disabled, so the next round starts with none
    // pending.
    rsb_.ReadMotionData();
  }
}

TEST_F(InputDevicesTest, RsbReadsRetryFiveTimesThenReportTheBus) {
  int errors = 0;
  rsb_.SetI2cErrorCallback([&errors] { ++errors; });
  am_sim::RsbSetRegister(0x34, 7);
  // Four failures leave the fifth attempt to succeed, and the error callback stays silent. With
  // five failures the attempts run out, and the callback runs once for the whole read, not once
  // per attempt.
  am_sim::InputFailNextReads(kRsb, 4);
  EXPECT_EQ(rsb_.ReadRsbRegister(0x34).value(), 7);
  EXPECT_EQ(errors, 0);
  am_sim::InputFailNextReads(kRsb, 5);
  EXPECT_EQ(rsb_.ReadRsbRegister(0x34).status(), pw::Status::Unavailable());
  EXPECT_EQ(errors, 1);
  am_sim::InputSetAbsent(kRsb, true);
  EXPECT_FALSE(rsb_.WriteRsbRegister(0x34, 1).ok());
  EXPECT_EQ(errors, 2);
  // A failed step still runs the next: unlock, two writes, lock all tried.
  rsb_.SetMotionThreshold(3);
  EXPECT_EQ(errors, 5);
}

TEST_F(InputDevicesTest, TouchReportDecodingAndAcknowledgement) {
  int irqs = 0;
  touch_.SetIrqCallback([&irqs](void*) { ++irqs; }, nullptr);
  ASSERT_EQ(touch_.Enable(), pw::OkStatus());
  am_sim::TouchSetReport(Report(1, 2, 0));
  EXPECT_EQ(irqs, 1);
  pw::Result<touch::TouchData> data = touch_.ReadTouchData();
  ASSERT_TRUE(data.ok());
  const touch::TouchPoints& p = data->points;
  EXPECT_EQ(p.finger_count, 2);
  EXPECT_THAT(p.event, ElementsAre(1, 2));
  EXPECT_THAT(p.byte0, ElementsAre(0x10, 0x20));
  // Words are little-endian: bytes 1 and 2 of finger 0's record are 0x11 and 0x12, which gives
  // 0x1211.
  EXPECT_THAT(p.word1, ElementsAre(0x1211, 0x2221));
  EXPECT_THAT(p.word5, ElementsAre(0x1615, 0x2625));
  EXPECT_THAT(p.byte8, ElementsAre(0x18, 0x28));
  // Both fingers share this value: finger 0's byte 0x1A is the low half and finger 1's 0x2A the
  // high half.
  EXPECT_EQ(p.byte10, 0x2A1A);
  EXPECT_EQ(data->extra_length, 128);
  EXPECT_EQ(data->extra[127], 127);
  // The acknowledgement is a single zero written to register 0x00.
  EXPECT_THAT(am_sim::InputWrites(), ElementsAre(W{kTouch, 0x00, {0x00}}));

  // A swipe with two fingers is one finger; the second finger's entries are 0.
  am_sim::InputClearWrites();
  am_sim::TouchSetReport(Report(2, 2, 3));
  data = touch_.ReadTouchData();
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->points.gesture, 3);
  EXPECT_EQ(data->points.finger_count, 1);
  EXPECT_THAT(data->points.event, ElementsAre(1, 0));
  EXPECT_THAT(data->points.word3, ElementsAre(0x1413, 0));
  EXPECT_EQ(data->points.byte10, 0x001A);

  // The same sequence number again: DATA_LOSS and no acknowledgement.
  am_sim::InputClearWrites();
  EXPECT_EQ(touch_.ReadTouchData().status(), pw::Status::DataLoss());
  // Sequence 0 is refused even though it differs from the last accepted number, 2.
  am_sim::TouchSetReport(Report(0, 1, 0));  // a controller reset
  EXPECT_EQ(touch_.ReadTouchData().status(), pw::Status::DataLoss());
  EXPECT_TRUE(am_sim::InputWrites().empty());
}

TEST_F(InputDevicesTest, TouchReportChecks) {
  struct Case {
    std::vector<uint8_t> report;
    pw::Status status;
  };
  // The sequence numbers differ from one another and from 0, so no case is turned away as a repeat
  // before its own check. Three fingers are one too many, and gestures 8 and 9 lie on either side
  // of the accepted limit.
  const Case cases[] = {
      {Report(5, 3, 0), pw::Status::Internal()},
      {Report(6, 1, 9), pw::Status::InvalidArgument()},
      {Report(7, 1, 8), pw::OkStatus()},
  };
  for (const Case& c : cases) {
    am_sim::TouchSetReport(c.report);
    EXPECT_EQ(touch_.ReadTouchData().status(), c.status);
  }
  am_sim::InputSetAbsent(kTouch, true);
  EXPECT_FALSE(touch_.ReadTouchData().ok());
}

TEST_F(InputDevicesTest, TouchWritesAndFirmwareInfo) {
  const std::byte three[3] = {};
  // Drops the transfers logged so far, so the empty list below proves that the three-byte write
  // was refused before it reached the bus.
  am_sim::IomClearTransactions(0);
  EXPECT_EQ(touch_.WriteData(0x0A, three), pw::Status::ResourceExhausted());
  EXPECT_TRUE(am_sim::IomTransactions(0).empty());
  for (uint8_t i = 0; i < 4; ++i) am_sim::TouchSetRegister(0x06 + i, 0xA0 + i);
  EXPECT_EQ(touch_.CheckFwInfo(), pw::OkStatus());
  // The refused write was aimed at this same register, but with three bytes; the two-byte entry is
  // from CheckFwInfo.
  EXPECT_THAT(am_sim::InputWrites(), ElementsAre(W{kTouch, 0x0A, {0x00, 0x00}}));
}

TEST_F(InputDevicesTest, ControllerSwitchesTheBus) {
  // Disabling the controller switches off the bus module beneath the drivers, so a touch transfer
  // fails with a status. Enabling it again is enough for the same driver object to work, with no
  // new Enable on the device.
  controller_.Disable();
  EXPECT_FALSE(am_sim::GetIom(0).enabled);
  EXPECT_EQ(touch_.CheckFwInfo(), pw::Status::FailedPrecondition());
  ASSERT_EQ(controller_.Enable(), pw::OkStatus());
  EXPECT_EQ(touch_.CheckFwInfo(), pw::OkStatus());
}

}  // namespace
}  // namespace vek::device::palvine
