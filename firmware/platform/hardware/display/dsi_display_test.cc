// The panel driver over the DSI host on the simulated display controller and
// panel, with the panel's reset line on the simulated PMIC: the power
// sequences as the panel receives them, command streams, mode rules,
// brightness ramps, the fake-AOD budget, host power by reasons, the
// checkerboard brightness correction and a frame on the panel saved as a
// picture.

#include "vek/hardware/display/amb149hb02_display.h"

#if VEK_HAVE_PNG
#include <png.h>
#endif

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "am_hal_pwrctrl_periph.h"
#include "am_sim/gpio.h"
#include "am_sim/pmic.h"
#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "hostsim/interrupts.h"
#include "nemadc_sim/panel.h"
#include "pw_log/host_sink.h"

// Runs the display driver against simulated hardware on a virtual clock and checks the packets,
// register values, events and timing that result. The base fixture resets the simulators, wires
// the PMIC reset line and tearing-effect pad, and builds the display on first use, so a test that
// needs ramp, LBM or fake-AOD settings fills brightness_ before touching the display. Most tests
// then switch the panel on, clear what that recorded and look only at what their own step adds. A
// second fixture swaps in a host with a controllable checkerboard flag and a panel that can ask
// for extra frames. Vsyncs are pulsed by hand, so frames and corrections advance only when a test
// says so.
extern "C" void am_gpio_interrupt(void);

namespace vek::device::hollin::display {
namespace {

// The test's pads and their configurations.
constexpr uint32_t kDispTePad = 10;
// The recovery output and the debug input below both use this pad, each with its own pad
// configuration.
constexpr uint32_t kIom1RecoveryPad = 8;
constexpr am_hal_gpio_pincfg_t kDispTeConfig = vek::hardware::ambiq::apollo5::pad::Input(true);
constexpr am_hal_gpio_pincfg_t kIom1RecoveryConfig =
    vek::hardware::ambiq::apollo5::pad::OpenDrain(true);
constexpr am_hal_gpio_pincfg_t kIom1SclDebugConfig =
    vek::hardware::ambiq::apollo5::pad::Input(false);

using hardware::ambiq::apollo5::ClockSource;
using hardware::ambiq::apollo5::DigitalIn;
using hardware::ambiq::apollo5::DigitalInInterrupt;
using hardware::ambiq::apollo5::DigitalInterruptController;
using hardware::ambiq::apollo5::DigitalOut;
using hardware::ambiq::apollo5::DsiHost;
using hardware::ambiq::apollo5::I2cInitiator;
using hardware::ambiq::apollo5::IomController;
using hardware::ambiq::apollo5::SteadyClockInternal;
using hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using hardware::display::BrightnessConfig;
using hardware::display::DisplayEvent;
using hardware::display::DisplayMode;
using hardware::display::DsiHostPoweredUpReason;
using hardware::pmic::Pmx7300;
using hardware::pmic::Pmx7300PmicGpioOut;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Matches the 32 kHz crystal source that SetUp selects for the clock and the timer, so a tick
// count here is also a count of virtual-clock ticks.
constexpr uint32_t kTicksPerSecond = 32768;
constexpr uint8_t kResetPin = 6;
// Register numbers the ramp test puts in its configuration; the test later finds them on register
// page 0x42.
constexpr uint8_t kSlopeUp = 0x1A;
constexpr uint8_t kSlopeDown = 0x1B;
constexpr uint8_t kFixedTime = 0x1C;

// Rounds up to whole ticks: 20 ms is 655.36 ticks and becomes 656, 10 ms becomes 328. The delay
// hook and the expected intervals both go through here, so they can be compared for equality. The
// 64-bit product matters because ms * 32768 would overflow 32 bits from 131072 ms on.
uint64_t MsToTicks(uint32_t ms) { return (uint64_t{ms} * kTicksPerSecond + 999) / 1000; }
uint64_t Now() { return hostsim::VirtualClock::Get().Now(); }

// Counts as powered only when both the display controller and its PHY are on. Both flags start
// false, so a query that leaves them unwritten reads as off.
bool DisplayPowered() {
  bool disp = false, phy = false;
  am_hal_pwrctrl_periph_enabled(AM_HAL_PWRCTRL_PERIPH_DISP, &disp);
  am_hal_pwrctrl_periph_enabled(AM_HAL_PWRCTRL_PERIPH_DISPPHY, &phy);
  return disp && phy;
}

// The records of a command stream as the panel should receive them: data
// type and bytes sent, delays left out.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Expected(pw::span<const uint8_t> stream) {
  // Needs a stream made of complete records, because the record fields are read without comparing
  // them with the stream's size. Broken streams are tested by packet count instead.
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  for (size_t i = 0; i < stream.size();) {
    const uint8_t type = stream[i];
    // A delay record takes three bytes and yields no packet, so it is stepped over.
    if (type == 0x40) {
      i += 3;
    } else if (type == 0x05) {
      // The third byte of a 0x05 record is filler: 05 29 00 gives type 0x05 with the single byte
      // 0x29, yet the index still moves by three.
      out.push_back({type, {stream[i + 1]}});
      i += 3;
    } else if (type == 0x15) {
      out.push_back({type, {stream[i + 1], stream[i + 2]}});
      i += 3;
    } else {
      // Other types carry their payload length in the second byte: 39 02 51 FF gives type 0x39
      // with bytes 51 FF and moves the index by 2 + 2 = 4.
      out.push_back({type, std::vector<uint8_t>(&stream[i + 2], &stream[i + 2] + stream[i + 1])});
      i += 2 + stream[i + 1];
    }
  }
  return out;
}

// Drops the time stamps from the recorded packets so that the result has the same shape as
// Expected() and the two compare with ==.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Sent() {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  for (const auto& p : nemadc_sim::Packets()) out.push_back({p.data_type, p.bytes});
  return out;
}

class DsiDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
    nemadc_sim::Reset();
    // Clock and timer state is static and outlives a fixture, so it is reset before being enabled
    // again; otherwise one test's state would carry into the next.
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    for (uint32_t g = 0; g < AM_HAL_GPIO_IRQ_COUNT; ++g) {
      // Each GPIO interrupt line gets the firmware's own handler, so a level driven on a simulated
      // pad reaches the driver through the real interrupt path.
      hostsim::SetIrqHandler(static_cast<int>(AM_HAL_GPIO_IRQ_BASE + g), &am_gpio_interrupt);
    }
    DigitalInterruptController::EnableInterrupts();
    // Starts the tearing-effect pad low, so that the first Vsync() produces a rising edge.
    am_sim::GpioDrive(kDispTePad, false);
    // The panel's reset line is a PMIC pin reached over this I2C bus, so the bus has to work
    // before any test turns the panel on.
    ASSERT_EQ(initiator_.Enable(), pw::OkStatus());
    // Records each level change of the reset pin with its time, from which the first test derives
    // the reset pulse widths.
    am_sim::PmicWatchGpio(kResetPin, [this](bool level) {
      reset_edges_.push_back({level, Now()});
    });
  }
  void TearDown() override { am_sim::GpioRelease(kDispTePad); }

  // The configuration holds pointers to fixture members, so a display built from it must not
  // outlive the fixture. The checkerboard fixture reuses it and replaces only the host.
  AMB149HB02Display::Config MakeConfig() {
    AMB149HB02Display::Config config{};
    config.host = &host_;
    config.brightness = &brightness_;
    // The idle scale is half the normal one.
    config.dbv_converter = [](uint16_t dbv, bool to_idle) -> uint16_t {
      // A normal DBV of 800 becomes 400 on the idle scale, and an idle DBV of 100 becomes 200 on
      // the normal one. The expected levels in the brightness tests follow from this factor of
      // two.
      return to_idle ? dbv / 2 : static_cast<uint16_t>(dbv * 2);
    };
    // Moves the virtual clock instead of sleeping, so delays in a command stream appear as exact
    // gaps between packet time stamps.
    config.delay = [](uint32_t ms) { hostsim::VirtualClock::Get().AdvanceBy(MsToTicks(ms)); };
    return config;
  }
  // Builds the display on the first call and returns the same one afterwards. Settings in
  // brightness_ should be in place before that call.
  AMB149HB02Display& Display() {
    if (!display_.has_value()) {
      display_.emplace(MakeConfig(), &reset_line_, &pmic_);
      // Events are stored as plain integers, so the tests match on numbers: 0 is seen after
      // turning on, 1 after a brightness change and 2 when the fake-AOD budget runs out.
      display_->SetEventCallback(
          [this](DisplayEvent e) { events_.push_back(static_cast<int>(e)); });
    }
    return *display_;
  }
  void TurnOn() {
    ASSERT_EQ(Display().Enable(), pw::OkStatus());
    ASSERT_EQ(Display().SetDisplayMode(DisplayMode::kOn), pw::OkStatus());
  }
  // One tearing-effect pulse from the panel.
  void Vsync() {
    // The pad must return low, or the next call would not make a rising edge.
    am_sim::GpioDrive(kDispTePad, true);
    am_sim::GpioDrive(kDispTePad, false);
  }

  // Declaration order matters from here on: the bus is built over these buffers, the initiator
  // over the bus, the PMIC over the initiator and the reset line over the PMIC. Destruction runs
  // in reverse, so the display goes before the host and reset line it points to.
  alignas(32) std::array<uint32_t, 104> queue_{};
  alignas(32) std::array<std::byte, 128> rx_{};
  alignas(32) std::array<std::byte, 128> tx_{};
  IomController bus_{
      am_sim::kPmicIomModule, {}, 400000, AM_HAL_IOM_I2C_MODE, queue_, rx_, tx_, "i2c"};
  DigitalOut scl_recovery_{kIom1RecoveryPad, kIom1RecoveryConfig};
  DigitalIn scl_debug_{kIom1RecoveryPad, kIom1SclDebugConfig};
  I2cInitiator initiator_{bus_, scl_recovery_, scl_debug_};
  Pmx7300 pmic_{initiator_};
  Pmx7300PmicGpioOut reset_line_{pmic_, kResetPin};

  mf_services::display::StaticFramebufferInfo fb_info_{480, 480, 2};
  DigitalInInterrupt te_{kDispTePad, kDispTeConfig};
  DsiHost host_{{&fb_info_, &te_, true}};
  BrightnessConfig brightness_{};
  std::optional<AMB149HB02Display> display_;
  std::vector<int> events_;
  // Level and tick of each change on the panel's reset pin, oldest first.
  std::vector<std::pair<bool, uint64_t>> reset_edges_;
};

TEST_F(DsiDisplayTest, OffToOnResetsThePanelAndSendsItsSequence) {
  ASSERT_EQ(Display().Enable(), pw::OkStatus());
  EXPECT_EQ(Display().GetDisplayMode(), DisplayMode::kOff);
  EXPECT_TRUE(nemadc_sim::Controller().controller_initialised);
  EXPECT_FALSE(DisplayPowered());
  // Clears the writes made so far, so that the first and last ones checked below belong to the
  // mode change.
  am_sim::PmicClearWrites();
  ASSERT_EQ(Display().SetDisplayMode(DisplayMode::kOn), pw::OkStatus());

  // Reset: LDO21 under PBS control around high 20 ms, low 10 ms, high 20 ms.
  ASSERT_EQ(reset_edges_.size(), 3u);
  EXPECT_TRUE(reset_edges_[0].first);
  EXPECT_FALSE(reset_edges_[1].first);
  EXPECT_TRUE(reset_edges_[2].first);
  EXPECT_EQ(reset_edges_[1].second - reset_edges_[0].second, MsToTicks(20));
  EXPECT_EQ(reset_edges_[2].second - reset_edges_[1].second, MsToTicks(10));
  const auto writes = am_sim::PmicWrites();
  EXPECT_EQ(writes.front(), (am_sim::PmicWrite{0xD549, 0x40}));
  EXPECT_EQ(writes.back(), (am_sim::PmicWrite{0xD549, 0}));
  EXPECT_FALSE(am_sim::PmicLdo21PbsMode());

  // The 50-byte sequence, the 0x05 records as one byte each.
  static_assert(sizeof(sequences::kOffToOn) == 50);
  const auto sent = Sent();
  EXPECT_EQ(sent, Expected(sequences::kOffToOn));
  ASSERT_EQ(sent.size(), 13u);
  // 0x11 is the DCS command to leave sleep; the next packet must follow it by the 52 ms wait in
  // the sequence.
  EXPECT_EQ(sent[11], (std::pair<uint8_t, std::vector<uint8_t>>{0x05, {0x11}}));
  const auto packets = nemadc_sim::Packets();
  EXPECT_EQ(packets[12].at_ticks - packets[11].at_ticks, MsToTicks(52));
  // The first command may go out only after the last 20 ms of the reset, counted from the final
  // rising edge.
  EXPECT_EQ(packets[0].at_ticks - reset_edges_[2].second, MsToTicks(20));

  const nemadc_sim::PanelState panel = nemadc_sim::Panel();
  EXPECT_TRUE(panel.awake);
  EXPECT_TRUE(panel.display_on);
  EXPECT_TRUE(panel.tearing_effect);
  // 0x1DF is 479, the last column of a 480-pixel panel; the row end is the same.
  EXPECT_EQ(panel.column_end, 0x1DF);
  EXPECT_EQ(panel.row_end, 0x1DF);
  // The simulated panel keys registers by page and number, so this is register 0x0C on page 0x20.
  EXPECT_EQ((panel.registers.at({0x20, 0x0C})), std::vector<uint8_t>{0x84});
  EXPECT_EQ(Display().GetDisplayMode(), DisplayMode::kOn);
  EXPECT_EQ(Display().GetPanelMode(), DisplayMode::kOn);
  EXPECT_THAT(events_, ElementsAre(0));
  // The host is powered just for the transfer: after the mode change no reason is held and the
  // power is off again.
  EXPECT_EQ(Display().power_up_reasons(), 0);
  EXPECT_FALSE(DisplayPowered());

  // And back off: sleep in, 84 ms, then register 0x4F.
  nemadc_sim::ClearPackets();
  ASSERT_EQ(Display().SetDisplayMode(DisplayMode::kOff), pw::OkStatus());
  EXPECT_EQ(Sent(), Expected(sequences::kOnToOff));
  EXPECT_FALSE(nemadc_sim::Panel().awake);
  EXPECT_FALSE(nemadc_sim::Panel().display_on);
}

TEST_F(DsiDisplayTest, CommandStreamErrorsStopAfterTheCompleteRecords) {
  TurnOn();
  struct Case {
    std::vector<uint8_t> stream;
    pw::Status status;
    size_t sent;
  };
  // The first two streams end in one or two stray bytes, too few for a three-byte record. The
  // third announces five payload bytes but holds two. The fourth has an unknown type with enough
  // bytes, which gives a different status; 0xAA in the first is unknown too but reports the short
  // length. The last shows that a delay succeeds without counting as a packet.
  const Case cases[] = {
      {{0x15, 0xFE, 0x00, 0x05, 0x29, 0x00, 0xAA, 0xBB}, pw::Status::OutOfRange(), 2},
      {{0x15, 0xFE, 0x00, 0x05, 0x29, 0x00, 0xAA}, pw::Status::OutOfRange(), 2},
      {{0x15, 0xFE, 0x00, 0x39, 0x05, 0x2A, 0x00}, pw::Status::OutOfRange(), 1},
      {{0x15, 0xFE, 0x00, 0x77, 0x00, 0x00}, pw::Status::Unavailable(), 1},
      {{0x40, 0x05, 0x00, 0x05, 0x29, 0x00}, pw::OkStatus(), 1},
  };
  for (const Case& c : cases) {
    nemadc_sim::ClearPackets();
    EXPECT_EQ(Display().SendDsiCmds(pw::as_bytes(pw::span(c.stream))), c.status);
    EXPECT_EQ(nemadc_sim::Packets().size(), c.sent);
    // A stream that fails halfway must still give up its power reason, or the host would stay on.
    EXPECT_EQ(Display().power_up_reasons(), 0);
    EXPECT_FALSE(DisplayPowered());
  }
  // A payload of 256 bytes is refused by the host before it reaches the panel.
  std::vector<uint8_t> too_long(256, 0);
  nemadc_sim::ClearPackets();
  EXPECT_EQ(Display().WriteDcsCommand(pw::as_bytes(pw::span(too_long))),
            pw::Status::InvalidArgument());
  EXPECT_TRUE(nemadc_sim::Packets().empty());
}

TEST_F(DsiDisplayTest, ModeRules) {
  TurnOn();
  nemadc_sim::ClearPackets();
  events_.clear();
  // On to init is not a transition: refused, OK, nothing sent.
  EXPECT_EQ(Display().SetDisplayMode(DisplayMode::kInit), pw::OkStatus());
  // Asking for the current mode is also accepted without packets or events. Since a refused
  // transition returns OK as well, a caller has to read GetDisplayMode() to learn whether the mode
  // changed.
  EXPECT_EQ(Display().SetDisplayMode(DisplayMode::kOn), pw::OkStatus());
  EXPECT_EQ(Display().GetDisplayMode(), DisplayMode::kOn);
  EXPECT_TRUE(nemadc_sim::Packets().empty());
  EXPECT_TRUE(events_.empty());

  // HBM: full HBM level first, then the sequence; back to on restores the DBV.
  ASSERT_EQ(Display().SetDisplayMode(DisplayMode::kHbm), pw::OkStatus());
  EXPECT_EQ(nemadc_sim::Panel().hbm, 0xFF);
  EXPECT_EQ((nemadc_sim::Panel().registers.at({0, 0x66})), std::vector<uint8_t>{0x02});
  ASSERT_EQ(Display().SetDisplayMode(DisplayMode::kOn), pw::OkStatus());
  EXPECT_EQ((nemadc_sim::Panel().registers.at({0, 0x66})), std::vector<uint8_t>{0x00});

  ASSERT_EQ(Display().SetDisplayMode(DisplayMode::kIdle), pw::OkStatus());
  EXPECT_TRUE(nemadc_sim::Panel().idle);
  EXPECT_EQ(Display().GetPanelMode(), DisplayMode::kIdle);
  // Idle to HBM is not allowed.
  EXPECT_EQ(Display().SetDisplayMode(DisplayMode::kHbm), pw::OkStatus());
  EXPECT_EQ(Display().GetDisplayMode(), DisplayMode::kIdle);
}

TEST_F(DsiDisplayTest, BrightnessRampOf700MsUses42Frames) {
  brightness_.ramp = BrightnessConfig::Ramp{kSlopeUp, kSlopeDown, kFixedTime};
  TurnOn();
  // 42 frames in 700 ms corresponds to 60 frames a second.
  Display().SetBrightnessRampDuration(700);
  events_.clear();
  // 2000 DBV in 42 frames: step (2000 + 21) / 42 = 48, which takes 42 frames.
  ASSERT_EQ(Display().SetBrightness(2000, false), pw::OkStatus());
  const auto panel = nemadc_sim::Panel();
  EXPECT_EQ((panel.registers.at({0x42, kSlopeUp})), std::vector<uint8_t>{48});
  EXPECT_EQ((panel.registers.at({0x42, 0x10})), std::vector<uint8_t>{0x1C});
  // The ramp registers are on page 0x42, so the page must be back at 0 once the brightness has
  // been set.
  EXPECT_EQ(panel.page, 0);
  EXPECT_EQ(panel.control_display, 0x28);  // dimming on
  EXPECT_EQ(panel.brightness, 2000);
  EXPECT_EQ(panel.idle_brightness, 1000);
  EXPECT_TRUE(Display().ramp_enabled());
  EXPECT_THAT(events_, ElementsAre(1));

  // Down by 30 in 42 frames: step 1 would take 30 frames, the fixed time of
  // 32 frames is closer (k = 5, written as 4).
  ASSERT_EQ(Display().SetBrightness(1970, false), pw::OkStatus());
  // The step would be (30 + 21) / 42 = 1, which ends after 30 frames and misses 42 by 12. The
  // fixed time of 2^5 = 32 frames misses by 10 and wins; the register holds k - 1 = 4.
  EXPECT_EQ((nemadc_sim::Panel().registers.at({0x42, kFixedTime})), std::vector<uint8_t>{4});
  // This register tells the two ramp kinds apart: 0x1C accompanied the upward slope, 0x10 goes
  // with the fixed time.
  EXPECT_EQ((nemadc_sim::Panel().registers.at({0x42, 0x10})), std::vector<uint8_t>{0x10});

  // No ramp duration: dimming off.
  Display().SetBrightnessRampDuration(0);
  ASSERT_EQ(Display().SetBrightness(100, false), pw::OkStatus());
  EXPECT_EQ(nemadc_sim::Panel().control_display, 0x20);
  EXPECT_FALSE(Display().ramp_enabled());
}

TEST_F(DsiDisplayTest, LbmSendsTheLbmLevelsAndNeverWrapsTheReducedOnes) {
  static constexpr std::byte kMasks[] = {std::byte{0x10}, std::byte{0x20}, std::byte{0x30}};
  // Three masks cover DBV 1 to 3, one for each level, so DBV 2 selects the second mask, 0x20,
  // while the panel itself is set to the fixed LBM levels below.
  brightness_.lbm = BrightnessConfig::Lbm{0xB5, kMasks, 0xB6, {}};
  brightness_.lbm_dbv_normal = 40;
  brightness_.lbm_dbv_idle = 20;
  TurnOn();
  ASSERT_EQ(Display().SetBrightness(2, false), pw::OkStatus());
  EXPECT_EQ((nemadc_sim::Panel().registers.at({0, 0xB5})), std::vector<uint8_t>{0x20});
  EXPECT_EQ(nemadc_sim::Panel().brightness, 40);
  EXPECT_EQ(nemadc_sim::Panel().idle_brightness, 20);
  EXPECT_TRUE(Display().lbm_enabled());
  // Above the LBM range: LBM off, both levels reduced by 3; the idle level
  // of 4 / 2 = 2 stays at 0 rather than wrapping.
  ASSERT_EQ(Display().SetBrightness(4, false), pw::OkStatus());
  EXPECT_EQ((nemadc_sim::Panel().registers.at({0, 0xB5})), std::vector<uint8_t>{0xFF});
  // 4 - 3 = 1, so the first level above the LBM range starts at the panel's level 1.
  EXPECT_EQ(nemadc_sim::Panel().brightness, 1);
  EXPECT_EQ(nemadc_sim::Panel().idle_brightness, 0);
  EXPECT_FALSE(Display().lbm_enabled());
  // The getters report the level that was asked for, not the reduced one sent to the panel.
  EXPECT_EQ(Display().GetBrightness(false), 4);
  EXPECT_EQ(Display().GetBrightness(true), 2);
}

TEST_F(DsiDisplayTest, FakeAodRunsOutItsDailyBudget) {
  // An idle level above 100 needs fake AOD, which may run for 10 seconds a day.
  brightness_.fake_aod = BrightnessConfig::FakeAod{100, 10};
  TurnOn();
  // A bright idle level: fake AOD is recorded while on, and holds the panel
  // on when the display goes idle.
  ASSERT_EQ(Display().SetBrightness(400, false), pw::OkStatus());  // idle 200 > 100
  EXPECT_EQ(nemadc_sim::Panel().idle_brightness, 100);             // capped at the threshold
  ASSERT_EQ(Display().SetDisplayMode(DisplayMode::kIdle), pw::OkStatus());
  // The two modes differ on purpose here: the display mode is the one requested, the panel mode is
  // what the panel is really in while fake AOD holds it on.
  EXPECT_EQ(Display().GetDisplayMode(), DisplayMode::kIdle);
  EXPECT_EQ(Display().GetPanelMode(), DisplayMode::kOn);
  EXPECT_FALSE(nemadc_sim::Panel().idle);
  EXPECT_TRUE(Display().IsFakeAodEnabled());
  events_.clear();
  // 10 s left: event 2 after 11 s, not before.
  hostsim::VirtualClock::Get().AdvanceBy(10 * kTicksPerSecond);
  EXPECT_TRUE(events_.empty());
  hostsim::VirtualClock::Get().AdvanceBy(kTicksPerSecond);
  EXPECT_THAT(events_, ElementsAre(2));

  // The budget is used up for today: dropping and raising the level again
  // is refused and the idle level is held at the threshold.
  ASSERT_EQ(Display().SetBrightness(100, false), pw::OkStatus());  // idle 50: back to idle
  EXPECT_TRUE(nemadc_sim::Panel().idle);
  EXPECT_EQ(Display().GetPanelMode(), DisplayMode::kIdle);
  ASSERT_EQ(Display().SetBrightness(400, false), pw::OkStatus());
  EXPECT_EQ(Display().GetPanelMode(), DisplayMode::kIdle);
  // The request for 400 would mean idle 200, but without budget the idle level is capped at 100.
  // The normal level follows it through the converter: 100 * 2 = 200.
  EXPECT_EQ(Display().GetBrightness(true), 100);
  EXPECT_EQ(Display().GetBrightness(false), 200);
}

// Reasons form a set: the first one raised powers the host and the last one dropped turns it off,
// whatever the order in between.
TEST_F(DsiDisplayTest, HostIsPoweredExactlyWhileAReasonIsHeld) {
  TurnOn();
  EXPECT_FALSE(DisplayPowered());
  Display().RequestDsiPowerUp(DsiHostPoweredUpReason::kDsiCommands);
  EXPECT_TRUE(DisplayPowered());
  Display().RequestDsiPowerUp(DsiHostPoweredUpReason::kBrightnessChange);
  Display().RequestDsiPowerCollapse(DsiHostPoweredUpReason::kDsiCommands);
  EXPECT_TRUE(DisplayPowered());
  Display().RequestDsiPowerCollapse(DsiHostPoweredUpReason::kBrightnessChange);
  EXPECT_FALSE(DisplayPowered());
  EXPECT_EQ(Display().power_up_reasons(), 0);
}

TEST_F(DsiDisplayTest, RegisterReadsComeBackInPanelOrder) {
  TurnOn();
  nemadc_sim::SetReadResponse(0x0A, {0x9C, 0x01, 0x02});
  std::array<std::byte, 3> buffer{};
  ASSERT_EQ(Display().DsiReadReg(0x0A, buffer), pw::OkStatus());
  EXPECT_THAT(buffer, ElementsAre(std::byte{0x9C}, std::byte{0x01}, std::byte{0x02}));
  // No response was set for register 0x0B, so the read fails, and the failed read must release the
  // host power as well.
  EXPECT_EQ(Display().DsiReadReg(0x0B, buffer), pw::Status::Internal());
  EXPECT_FALSE(DisplayPowered());
}

using DsiDisplayDeathTest = DsiDisplayTest;

// This host has no checkerboard pattern: a correction stays pending (and
// brightness updates are refused) until Restore, whatever the vsyncs do.
TEST_F(DsiDisplayTest, CheckerboardCorrectionOnThisHostLastsUntilRestore) {
  TurnOn();
  ASSERT_EQ(Display().EnableVsync(), pw::OkStatus());
  Display().DsiCheckerboardEnable();
  EXPECT_FALSE(Display().AcceptingBrightnessUpdates());
  // The plain host reports its pattern as off even right after the enable call, which is why the
  // frame and the vsyncs below cannot complete the correction.
  EXPECT_TRUE(Display().IsCheckerboardDisabled());
  std::vector<uint8_t> framebuffer(480 * 480 * 3);
  ASSERT_EQ(Display().SendFrame(framebuffer.data(), fb_info_), pw::OkStatus());
  for (int i = 0; i < 5; ++i) Vsync();
  EXPECT_FALSE(Display().AcceptingBrightnessUpdates());
  Display().Restore();
  EXPECT_TRUE(Display().AcceptingBrightnessUpdates());
}

// A host whose pattern is on from the enable hook to the disable hook.
class PatternHost : public DsiHost {
 public:
  using DsiHost::DsiHost;
  void EnableCheckerboard() override { active_ = true; }
  void DisableCheckerboard() override { active_ = false; }
  bool IsCheckerboardDisabled() override { return !active_; }
  bool IsCheckerboardActive() override { return active_; }

 private:
  bool active_ = false;
};

// The panel's sequences with a checkerboard hook that asks for more frames.
class SteppedPanel final : public hardware::display::DsiDisplay {
 public:
  SteppedPanel(Config&& config, uint32_t step_frames)
      : DsiDisplay(std::move(config), AMB149HB02Display::PanelSequences()),
        step_frames_(step_frames) {}
  // Does nothing, as this panel is declared to be on already and never goes through a power-up
  // here.
  pw::Status Reset() override { return pw::OkStatus(); }
  const Config& GetConfig() const override { return display_config(); }
  // Hands out the frame count once and 0 on later calls, so the extra hold is requested a single
  // time and the correction can end.
  uint32_t CheckerboardStepFrames() override { return std::exchange(step_frames_, 0); }

 private:
  uint32_t step_frames_;
};

class DsiCheckerboardTest : public DsiDisplayTest {
 protected:
  // Builds the panel under test in place of the base fixture's Display(), which these tests leave
  // alone. The checks use EXPECT because ASSERT cannot be used in a function that returns a value.
  SteppedPanel& Panel(uint32_t step_frames) {
    AMB149HB02Display::Config config = MakeConfig();
    config.host = &pattern_host_;
    panel_.emplace(std::move(config), step_frames);
    EXPECT_EQ(panel_->Enable(), pw::OkStatus());
    // Sets both the display and the panel mode to on, taking the place of TurnOn().
    panel_->SyncDisplayModeFromAp(DisplayMode::kOn, DisplayMode::kOn);
    EXPECT_EQ(panel_->EnableVsync(), pw::OkStatus());
    // Two of the checks look for log messages of this class, so it has to be enabled.
    panel_->SetDsiLogging(1);  // checkerboard class
    return *panel_;
  }
  void Frame() {
    ASSERT_EQ(panel_->SendFrame(framebuffer_.data(), fb_info_), pw::OkStatus());
    Vsync();  // transfer start, vsync, transfer complete
  }

  // Declared before panel_, which keeps a pointer to it and is therefore destroyed first.
  PatternHost pattern_host_{{&fb_info_, &te_, true}};
  std::optional<SteppedPanel> panel_;
  std::vector<uint8_t> framebuffer_ = std::vector<uint8_t>(480 * 480 * 3);
};

TEST_F(DsiCheckerboardTest, CorrectionWaitsForAFrameThenAppliesTheIdleBrightness) {
  SteppedPanel& panel = Panel(0);
  ASSERT_EQ(panel.SetBrightness(800, false), pw::OkStatus());  // idle DBV 400
  pw::log_host::ScopedCapture log;
  panel.DsiCheckerboardEnable();
  EXPECT_FALSE(panel.ramp_enabled());
  EXPECT_EQ(nemadc_sim::Panel().control_display, 0x20);  // dimming off

  // No frame yet: vsyncs leave the correction alone.
  nemadc_sim::ClearPackets();
  Vsync();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(log.Contains("Applying checkerboard brightness correction"));

  // The frame with the pattern goes out; the next vsync applies the idle
  // brightness, the one after that turns the ramp on and finishes.
  Frame();
  EXPECT_TRUE(log.Contains("VsyncReceived: Applying checkerboard brightness correction"));
  EXPECT_EQ(nemadc_sim::Panel().idle_brightness, 400);
  EXPECT_EQ(panel.GetBrightness(true), 400);
  // Updates stay refused between the two steps, so a new level cannot land before the ramp is back
  // on.
  EXPECT_FALSE(panel.AcceptingBrightnessUpdates());
  Vsync();
  EXPECT_TRUE(panel.ramp_enabled());
  EXPECT_EQ(nemadc_sim::Panel().control_display, 0x28);  // dimming on
  EXPECT_TRUE(log.Contains("VsyncReceived: Finished checkerboard brightness correction"));
  EXPECT_TRUE(panel.AcceptingBrightnessUpdates());
  EXPECT_EQ(panel.power_up_reasons(), 0);
}

// With a hold of 3, updates are accepted again at the fifth vsync: one applies the correction, one
// turns the ramp on and three are the panel's own. With a hold of 0 the second vsync is enough.
TEST_F(DsiCheckerboardTest, PanelHookHoldsTheCorrectionForItsFrames) {
  SteppedPanel& panel = Panel(3);
  ASSERT_EQ(panel.SetBrightness(800, false), pw::OkStatus());
  panel.DsiCheckerboardEnable();
  Frame();  // correction applied
  Vsync();  // ramp on; the panel asks for 3 more vsyncs
  EXPECT_TRUE(panel.ramp_enabled());
  Vsync();
  Vsync();
  EXPECT_FALSE(panel.AcceptingBrightnessUpdates());
  Vsync();
  EXPECT_TRUE(panel.AcceptingBrightnessUpdates());
}

TEST_F(DsiCheckerboardTest, WithoutThePatternNothingIsCorrectedUntilRestore) {
  SteppedPanel& panel = Panel(0);
  panel.DsiCheckerboardEnable();
  panel.DsiCheckerboardDisable();  // the pattern is off again
  EXPECT_TRUE(panel.IsCheckerboardDisabled());
  // This frame goes out while the pattern is off, so it does not count as the frame the correction
  // waits for.
  Frame();
  nemadc_sim::ClearPackets();
  for (int i = 0; i < 3; ++i) Vsync();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(panel.AcceptingBrightnessUpdates());
  panel.Restore();
  EXPECT_TRUE(panel.AcceptingBrightnessUpdates());
}

TEST_F(DsiDisplayDeathTest, ReasonRaisedTwiceOrDroppedUnheldIsFatal) {
  TurnOn();
  // A death test runs its statement in a child process, so the reason raised there is not held in
  // this process, and the next check starts with none.
  EXPECT_DEATH(
      {
        Display().RequestDsiPowerUp(DsiHostPoweredUpReason::kDsiCommands);
        Display().RequestDsiPowerUp(DsiHostPoweredUpReason::kDsiCommands);
      },
      "RequestDsiPowerUp with already active reason: 1");
  EXPECT_DEATH(Display().RequestDsiPowerCollapse(DsiHostPoweredUpReason::kFrameTransfer),
               "RequestDsiPowerCollapse with inactive reason: 0");
}

TEST_F(DsiDisplayDeathTest, SendingOnAnUnpoweredHostIsFatal) {
  TurnOn();
  const std::byte bytes[1] = {std::byte{0x29}};
  // TurnOn() leaves no power reason held, and calling the host directly skips the display's power
  // handling, so the packet meets a host that is off.
  EXPECT_DEATH(
      host_.DsiWritePacket(hardware::ambiq::apollo5::DsiDataType::kDcsShortWriteNoParam, bytes)
          .IgnoreError(),
      "Check failed");
}

#if VEK_HAVE_PNG
void WritePng(const std::string& path, const std::vector<uint32_t>& frame) {
  // A failed ASSERT only leaves this helper, not the calling test.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, nemadc_sim::kPanelSize, nemadc_sim::kPanelSize, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(nemadc_sim::kPanelSize * 3);
  for (int y = 0; y < nemadc_sim::kPanelSize; ++y) {
    for (int x = 0; x < nemadc_sim::kPanelSize; ++x) {
      const uint32_t px = frame[y * nemadc_sim::kPanelSize + x];
      // The panel frame packs a pixel as 0xRRGGBB; PNG wants the bytes in the order red, green,
      // blue.
      row[x * 3] = static_cast<uint8_t>(px >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(px >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(px);
    }
    png_write_row(png, row.data());
  }
  // The file must be finished before the write structure is destroyed, and closed after both.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Returns an empty vector on a read failure, which the caller catches by checking the pixel count.
std::vector<uint32_t> ReadPng(const std::string& path) {
  std::vector<uint32_t> frame;
  png_image image{};
  // libpng's simplified API needs a zeroed structure with the version set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return frame;
  // The output format has to be chosen before the buffer is sized, because PNG_IMAGE_SIZE depends
  // on it: three bytes per pixel here.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return frame;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    frame.push_back((uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2]);
  }
  return frame;
}

#endif

TEST_F(DsiDisplayTest, FrameReachesThePanelOnTheTearingEffectAndSavesAsPng) {
#if !VEK_HAVE_PNG
  GTEST_SKIP() << "no libpng in this build";
#else
  TurnOn();
  ASSERT_EQ(Display().EnableVsync(), pw::OkStatus());
  // A test pattern: four colour quadrants with a white circle edge.
  std::vector<uint8_t> framebuffer(480 * 480 * 3);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 480; ++x) {
      uint8_t* px = &framebuffer[(y * 480 + x) * 3];
      const int dx = x - 240, dy = y - 240;
      // Comparing squared distances avoids a square root. The white ring lies between 236^2 =
      // 55696 and 240^2 = 57600.
      const int r2 = dx * dx + dy * dy;
      if (r2 > 236 * 236 && r2 <= 240 * 240) {
        px[0] = px[1] = px[2] = 0xFF;
      } else if (r2 > 240 * 240) {
        px[0] = px[1] = px[2] = 0;
      } else {
        px[0] = x < 240 ? 0xFF : 0;
        px[1] = y < 240 ? 0xFF : 0;
        // Blue is full where exactly one of the two halves applies, top right and bottom left, and
        // 0x40 elsewhere, so the four quadrants all differ and a flipped or swapped image would be
        // noticed.
        px[2] = (x >= 240) != (y >= 240) ? 0xFF : 0x40;
      }
    }
  }
  events_.clear();
  ASSERT_EQ(Display().SendFrame(framebuffer.data(), fb_info_), pw::OkStatus());
  EXPECT_TRUE(DisplayPowered());
  // SendFrame() only arms the transfer and keeps the host powered; the frame leaves on the
  // tearing-effect edge.
  EXPECT_EQ(nemadc_sim::Controller().frames, 0u);
  Vsync();
  EXPECT_EQ(nemadc_sim::Controller().frames, 1u);
  EXPECT_FALSE(DisplayPowered());  // transfer complete drops the frame reason
  EXPECT_EQ(Display().power_up_reasons(), 0);
  const nemadc_sim::ControllerState controller = nemadc_sim::Controller();
  EXPECT_THAT(std::vector<int32_t>(controller.timing, controller.timing + 8),
              ElementsAre(480, 1, 10, 1, 480, 1, 1, 1));

  const std::string path = ::testing::TempDir() + "dsi_panel_frame.png";
  WritePng(path, nemadc_sim::Frame());
  const std::vector<uint32_t> png = ReadPng(path);
  ASSERT_EQ(png.size(), 480u * 480u);
  EXPECT_EQ(png[100 * 480 + 100], 0xFFFF40u);  // top left: red + green
  EXPECT_EQ(png[100 * 480 + 380], 0x00FFFFu);  // top right
  EXPECT_EQ(png[380 * 480 + 100], 0xFF00FFu);  // bottom left
  EXPECT_EQ(png[380 * 480 + 380], 0x000040u);  // bottom right
  // Pixel (2, 240) is 238 from the centre, and 238^2 = 56644 falls inside the ring.
  EXPECT_EQ(png[240 * 480 + 2], 0xFFFFFFu);    // the circle's edge
  EXPECT_EQ(png[0], 0u);                       // outside the round panel
#endif
}

}  // namespace
}  // namespace vek::device::hollin::display
