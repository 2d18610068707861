// Pins, pin interrupts and one-shot interrupts on the simulated pads.

#include "hardware/ambiq/apollo5/gpio.h"

#include <string>
#include <vector>

#include "am_sim/gpio.h"
#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/status.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"

// The fixture installs this vector in the simulator; gpio.h does not declare it, hence the
// declaration here.
extern "C" void am_gpio_interrupt(void);

namespace vek::hardware::ambiq::apollo5 {
namespace {

using pw::digital_io::InterruptTrigger;
using pw::digital_io::State;
using ::testing::ElementsAre;

// The HAL's presets carry the active-high polarity bit, so only active low needs a change to the
// word.
am_hal_gpio_pincfg_t Config(bool active_high, bool output = false) {
  am_hal_gpio_pincfg_t config = output ? am_hal_gpio_pincfg_output : am_hal_gpio_pincfg_input;
  if (!active_high) config.ui32Word &= ~AM_HAL_GPIO_CFG_CEPOL_Msk;
  return config;
}

// Reads the direction back from the simulated pad, so it shows what reached the HAL and not what
// the object remembers.
uint32_t IntDir(uint32_t pin) {
  return (am_sim::GpioConfig(pin) & AM_HAL_GPIO_CFG_INTDIR_Msk) >> AM_HAL_GPIO_CFG_INTDIR_Pos;
}

class GpioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    // Each group gets the same vector function, and the handlers are in place before
    // EnableInterrupts lets the vectors run.
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    DigitalInterruptController::EnableInterrupts();
  }
};

TEST(ToPwStatusTest, MapsEveryHalStatus) {
  // Several HAL codes share a status: 2 and 6 are both InvalidArgument, 3 and 8 both
  // ResourceExhausted. 0xFFFF covers a code outside the listed run.
  const std::vector<std::pair<uint32_t, pw::Status>> cases = {
      {0, pw::OkStatus()},
      {1, pw::Status::Unknown()},
      {2, pw::Status::InvalidArgument()},
      {3, pw::Status::ResourceExhausted()},
      {4, pw::Status::DeadlineExceeded()},
      {5, pw::Status::OutOfRange()},
      {6, pw::Status::InvalidArgument()},
      {7, pw::Status::Unimplemented()},
      {8, pw::Status::ResourceExhausted()},
      {9, pw::Status::Internal()},
      {0xFFFF, pw::Status::Internal()},
  };
  for (const auto& [hal, expected] : cases) EXPECT_EQ(ToPwStatus(hal), expected) << hal;
}

TEST_F(GpioTest, ActiveLowOutputDrivesLowAndReadsBackActive) {
  DigitalOutStateRead out(57, Config(false, true), State::kInactive);
  ASSERT_EQ(out.Enable(), pw::OkStatus());
  EXPECT_TRUE(am_sim::GpioPadLevel(57));  // inactive = high
  EXPECT_EQ(out.SetState(State::kActive), pw::OkStatus());
  EXPECT_FALSE(am_sim::GpioPadLevel(57));
  // GetState reads the pad and not the last state set: the level is 0, which an active-low pin
  // reports as active.
  EXPECT_EQ(out.GetState().value(), State::kActive);

  DigitalOut high(58, Config(true, true));
  ASSERT_EQ(high.Enable(), pw::OkStatus());
  EXPECT_EQ(high.SetStateActive(), pw::OkStatus());
  EXPECT_TRUE(am_sim::GpioPadLevel(58));
}

TEST_F(GpioTest, EnablingAnOutputWritesTheInitialStateFirst) {
  DigitalOut out(49, Config(true, true), State::kActive);
  // Constructing the pin is kept out of the log, so the list below holds the calls of Enable
  // alone.
  am_sim::ClearCallLog();
  ASSERT_EQ(out.Enable(), pw::OkStatus());
  // The order is the point: the latch is written before the pin starts to drive. The word
  // 0x00401103 has bit 22 (0x00400000) set, so the pin is active high and kActive is written as 1.
  EXPECT_THAT(am_sim::CallLog(), ElementsAre("am_hal_gpio_state_write(49, 1)",
                                             "am_hal_gpio_pinconfig(49, 0x00401103)"));
  am_sim::ClearCallLog();
  EXPECT_EQ(out.Enable(), pw::OkStatus());  // already enabled: nothing happens
  EXPECT_TRUE(am_sim::CallLog().empty());
  EXPECT_EQ(out.Disable(), pw::OkStatus());
  // The HAL's disabled configuration reads back as word 0.
  EXPECT_EQ(am_sim::GpioConfig(49), 0u);
}

TEST_F(GpioTest, DisabledPinsRefuseReads) {
  DigitalIn in(20, Config(true));
  DigitalInInterrupt irq(21, Config(true));
  DigitalOutStateRead out(22, Config(true, true));
  // The refusal comes from the enabled flag, before the HAL is asked for a level.
  EXPECT_EQ(in.GetState().status(), pw::Status::FailedPrecondition());
  EXPECT_EQ(irq.GetState().status(), pw::Status::FailedPrecondition());
  EXPECT_EQ(out.GetState().status(), pw::Status::FailedPrecondition());

  ASSERT_EQ(in.Enable(), pw::OkStatus());
  am_sim::GpioDrive(20, true);
  EXPECT_EQ(in.GetState().value(), State::kActive);
}

TEST_F(GpioTest, InterruptHandlerLifecycle) {
  // The line is high before the pin is set up, so the first falling edge is the one driven below.
  am_sim::GpioDrive(93, true);  // inactive
  DigitalInInterrupt pin(93, Config(false));
  int calls = 0;
  // An interrupt needs an enabled pin and a handler.
  EXPECT_EQ(pin.EnableInterruptHandler(), pw::Status::FailedPrecondition());
  ASSERT_EQ(pin.Enable(), pw::OkStatus());
  // The pin is enabled now, so this refusal is for the handler that is still lacking.
  EXPECT_EQ(pin.EnableInterruptHandler(), pw::Status::FailedPrecondition());

  ASSERT_EQ(pin.SetInterruptHandler(InterruptTrigger::kActivatingEdge, [&](State) { ++calls; }),
            pw::OkStatus());
  EXPECT_EQ(IntDir(93), AM_HAL_GPIO_PIN_INTDIR_HI2LO);  // into active-low
  // Refused although the interrupt is off: the first handler has to be cleared before another is
  // set.
  EXPECT_EQ(pin.SetInterruptHandler(InterruptTrigger::kBothEdges, [&](State) {}),
            pw::Status::FailedPrecondition());
  ASSERT_EQ(pin.EnableInterruptHandler(), pw::OkStatus());
  // A pin whose interrupt is on stays enabled.
  EXPECT_EQ(pin.Disable(), pw::Status::FailedPrecondition());

  am_sim::GpioDrive(93, false);  // active
  EXPECT_EQ(calls, 1);
  am_sim::GpioDrive(93, true);  // deactivating edge: not asked for
  EXPECT_EQ(calls, 1);

  ASSERT_EQ(pin.ClearInterruptHandler(), pw::OkStatus());  // turns the interrupt off first
  // A cleared pin is deregistered: even with its interrupt forced on, an edge
  // reaches no handler.
  am_hal_gpio_interrupt_control(AM_HAL_GPIO_INT_CHANNEL_0, AM_HAL_GPIO_INT_CTRL_INDV_ENABLE, 93);
  // The same falling edge that counted before; now the table entry is null and the dispatch skips
  // it.
  am_sim::GpioDrive(93, false);
  EXPECT_EQ(calls, 1);
  // Allowed again because clearing the handler went through the pin's own disable, which reset its
  // interrupt flag. The HAL call above did not touch that flag.
  EXPECT_EQ(pin.Disable(), pw::OkStatus());
}

TEST_F(GpioTest, TriggersSetTheEdgeAndTheState) {
  struct Case {
    bool active_high;
    InterruptTrigger trigger;
    uint32_t direction;
    bool edge_level;  // the level the edge goes to
    State expected;
  };
  // Active low swaps the edges: deactivating is then the low-to-high one. With kBothEdges the
  // state comes from the line, so the same rise to high reads active on one polarity and inactive
  // on the other.
  const Case cases[] = {
      {true, InterruptTrigger::kActivatingEdge, AM_HAL_GPIO_PIN_INTDIR_LO2HI, true, State::kActive},
      {true, InterruptTrigger::kDeactivatingEdge, AM_HAL_GPIO_PIN_INTDIR_HI2LO, false,
       State::kInactive},
      {false, InterruptTrigger::kDeactivatingEdge, AM_HAL_GPIO_PIN_INTDIR_LO2HI, true,
       State::kInactive},
      {true, InterruptTrigger::kBothEdges, AM_HAL_GPIO_PIN_INTDIR_BOTH, true, State::kActive},
      {false, InterruptTrigger::kBothEdges, AM_HAL_GPIO_PIN_INTDIR_BOTH, true, State::kInactive},
  };
  for (const Case& c : cases) {
    // Starts from the opposite level, so that driving edge_level is a real edge in each case.
    am_sim::GpioDrive(40, !c.edge_level);
    // Built anew for each case; the destructor deregisters the pin and frees it for the next one.
    DigitalInInterrupt pin(40, Config(c.active_high));
    std::vector<State> states;
    ASSERT_EQ(pin.Enable(), pw::OkStatus());
    ASSERT_EQ(pin.SetInterruptHandler(c.trigger, [&](State s) { states.push_back(s); }),
              pw::OkStatus());
    EXPECT_EQ(IntDir(40), c.direction);
    ASSERT_EQ(pin.EnableInterruptHandler(), pw::OkStatus());
    am_sim::GpioDrive(40, c.edge_level);
    EXPECT_THAT(states, ElementsAre(c.expected));
    ASSERT_EQ(pin.DisableInterruptHandler(), pw::OkStatus());
  }
}

TEST_F(GpioTest, PendingPinsOfOneGroupRunLowestFirst) {
  // Pins 33 and 45 are bits 1 and 13 of group 1. The higher pin is set up first and driven first,
  // so the expected order can come only from the dispatch.
  DigitalInInterrupt high_pin(45, Config(true));
  DigitalInInterrupt low_pin(33, Config(true));
  std::vector<uint32_t> order;
  // One pointer to a Recorder gives a handler both the shared list and its own pin number.
  struct Recorder {
    std::vector<uint32_t>* order;
    uint32_t pin;
  } recorders[] = {{&order, 45}, {&order, 33}};
  DigitalInInterrupt* pins[] = {&high_pin, &low_pin};
  for (int i = 0; i < 2; ++i) {
    Recorder* r = &recorders[i];
    ASSERT_EQ(pins[i]->Enable(), pw::OkStatus());
    ASSERT_EQ(pins[i]->SetInterruptHandler(InterruptTrigger::kActivatingEdge,
                                           [r](State) { r->order->push_back(r->pin); }),
              pw::OkStatus());
    ASSERT_EQ(pins[i]->EnableInterruptHandler(), pw::OkStatus());
  }
  {
    // Holds interrupts back until the end of this block, so both edges are pending when the vector
    // runs and one mask carries them.
    hostsim::InterruptMask mask;
    am_sim::GpioDrive(45, true);
    am_sim::GpioDrive(33, true);
    EXPECT_TRUE(order.empty());
  }
  EXPECT_THAT(order, ElementsAre(33u, 45u));
}

TEST_F(GpioTest, EnablingAnInterruptDropsAnEdgeFromBefore) {
  DigitalInInterrupt pin(70, Config(true));
  int calls = 0;
  ASSERT_EQ(pin.Enable(), pw::OkStatus());
  ASSERT_EQ(pin.SetInterruptHandler(InterruptTrigger::kActivatingEdge, [&](State) { ++calls; }),
            pw::OkStatus());
  am_sim::GpioDrive(70, true);  // pending, interrupt off
  // Clears the pending bit (pin 70 is bit 6 of group 2) before enabling; without that the earlier
  // edge would call the handler here.
  ASSERT_EQ(pin.EnableInterruptHandler(), pw::OkStatus());
  EXPECT_EQ(calls, 0);
}

class OneShotTest : public GpioTest {
 protected:
  // Declared before one_shot_, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  DigitalInInterrupt line_{107, Config(false)};  // active low, like an interrupt request
  GpioOneShotInterrupt one_shot_{line_};
};

TEST_F(OneShotTest, RunsOncePerArming) {
  // High is inactive for this line. Left low, it would make Arm run the callback at once instead
  // of waiting for the edge.
  am_sim::GpioDrive(107, true);
  one_shot_.Enable();
  int calls = 0;
  one_shot_.Arm([&] { ++calls; });
  am_sim::GpioDrive(107, false);
  EXPECT_EQ(calls, 1);
  am_sim::GpioDrive(107, true);
  am_sim::GpioDrive(107, false);  // disarmed: nothing
  EXPECT_EQ(calls, 1);

  // Back to inactive before arming again, for otherwise Arm itself would run the callback and the
  // count would be 2.
  am_sim::GpioDrive(107, true);
  one_shot_.Arm([&] { ++calls; });
  one_shot_.Disarm();
  // This edge still reaches InterruptHandler, which returns because Disarm left no callback.
  am_sim::GpioDrive(107, false);
  EXPECT_EQ(calls, 1);
  // Permitted only while disarmed, which the Disarm above has seen to.
  one_shot_.Disable();
  EXPECT_EQ(am_sim::GpioConfig(107), 0u);
}

TEST_F(OneShotTest, ArmingWhileActiveRunsAtOnce) {
  pw::log_host::ScopedCapture log;
  // No edge follows the arming, so only the line sample taken in DoArm can run the callback.
  am_sim::GpioDrive(107, false);  // already active
  one_shot_.Enable();
  int calls = 0;
  one_shot_.Arm([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.Contains("Interrupt asserted when arming"));
  am_sim::GpioDrive(107, true);
  // A real edge after that first run finds nothing armed.
  am_sim::GpioDrive(107, false);
  EXPECT_EQ(calls, 1);
}

TEST_F(OneShotTest, AnEdgeWhoseLineIsInactiveAgainKeepsTheCallback) {
  am_sim::GpioDrive(107, true);
  one_shot_.Enable();
  int calls = 0;
  one_shot_.Arm([&] { ++calls; });
  {
    hostsim::InterruptMask mask;  // the interrupt is served after the line fell back
    am_sim::GpioPulse(107, false);
  }
  // The pulse left an edge pending, and it was served when the mask ended. The line was high by
  // then, so the sample was inactive and the callback stayed armed.
  EXPECT_EQ(calls, 0);
  am_sim::GpioDrive(107, false);
  EXPECT_EQ(calls, 1);
}

TEST_F(OneShotTest, ReEnablingAfterDisableWorks) {
  am_sim::GpioDrive(107, true);
  one_shot_.Enable();
  // Disabling must clear the pin's handler. If it stayed, the second Enable would be refused a new
  // one, as DigitalInInterrupt holds one handler at a time.
  one_shot_.Disable();
  one_shot_.Enable();
  int calls = 0;
  one_shot_.Arm([&] { ++calls; });
  am_sim::GpioDrive(107, false);
  EXPECT_EQ(calls, 1);
}

using GpioDeathTest = GpioTest;

TEST_F(GpioDeathTest, MisuseIsFatal) {
  // The check sits in the constructor, so no call on the pin is needed to fail it.
  EXPECT_DEATH(DigitalIn(224, Config(true)), "Check failed: gpio_number < AM_HAL_PIN_TOTAL_GPIOS");
  EXPECT_DEATH(
      {
        DigitalIn in(3, Config(true));
        hostsim::RunAsInterrupt([&] { in.Enable().IgnoreError(); });
      },
      "Check failed: !pw::interrupt::InInterruptContext\\(\\)\\.");
  EXPECT_DEATH(
      {
        DigitalInInterrupt line(4, Config(true));
        GpioOneShotInterrupt one_shot(line);
        one_shot.Arm([] {});
      },
      "Check failed: enabled_. enable GpioOneShotInterrupt before arming/disarming");
  EXPECT_DEATH(
      {
        DigitalInInterrupt line(4, Config(true));
        GpioOneShotInterrupt one_shot(line);
        one_shot.Enable();
        one_shot.Arm([] {});
        one_shot.Disable();
      },
      "Check failed: !armed_. disarm GpioOneShotInterrupt before enabling/disabling");
  // This message does not come from DoArm, which would take an empty callback as a disarm and
  // return: a null handler is stopped before it gets there.
  EXPECT_DEATH(
      {
        DigitalInInterrupt line(4, Config(true));
        GpioOneShotInterrupt one_shot(line);
        one_shot.Enable();
        one_shot.Arm(nullptr);
      },
      "Check failed: handler != nullptr");
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
