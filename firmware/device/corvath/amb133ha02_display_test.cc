// The second board's panel driver over the DSI host on the simulated
// display controller and panel, its reset line on the simulated PMIC: the
// power-on sequence and windows the panel receives, the reset's timing,
// the sequences it shares with the first board, and the fatal checks of a
// missing reset line or PMIC.

#include "vek/device/corvath/display/amb133ha02_display.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "am_sim/pmic.h"
#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "nemadc_sim/panel.h"
#include "vek/hardware/display/amb149hb02_display.h"

namespace vek::device::corvath::display {
namespace {

using hardware::ambiq::apollo5::ClockSource;
using hardware::ambiq::apollo5::DigitalIn;
using hardware::ambiq::apollo5::DigitalInInterrupt;
using hardware::ambiq::apollo5::DigitalOut;
using hardware::ambiq::apollo5::DsiHost;
using hardware::ambiq::apollo5::I2cInitiator;
using hardware::ambiq::apollo5::IomController;
using hardware::ambiq::apollo5::SteadyClockInternal;
using hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using hardware::display::DisplayMode;
using hardware::pmic::Pmx7300;
using hardware::pmic::Pmx7300PmicGpioOut;

constexpr uint32_t kTicksPerSecond = 32768;
constexpr uint8_t kResetPin = 6;
constexpr uint32_t kDispTePad = 10;
constexpr uint32_t kIom1RecoveryPad = 8;

// Rounds up to whole ticks: 20 ms is 655.36 ticks and becomes 656, 10 ms becomes 328 and 52 ms
// becomes 1704. The 64-bit product keeps waits of 131072 ms and more from overflowing.
uint64_t MsToTicks(uint32_t ms) { return (uint64_t{ms} * kTicksPerSecond + 999) / 1000; }
uint64_t Now() { return hostsim::VirtualClock::Get().Now(); }

std::vector<uint8_t> Bytes(pw::ConstByteSpan s) {
  std::vector<uint8_t> out;
  for (std::byte b : s) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Runs the real driver, DSI host and PMIC driver against simulated hardware. The members' order
// matters, as each is built from earlier ones: bus, initiator, PMIC, reset line, and likewise the
// framebuffer info and tearing-effect input before the host.
class Amb133ha02DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulators, the RTOS port and the clock singletons keep process-wide state, so each test
    // starts by resetting them.
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
    nemadc_sim::SetPanelSize(426);
    nemadc_sim::Reset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    // The reset line is a PMIC GPIO reached through this initiator, so without it no reset could
    // be observed.
    ASSERT_EQ(initiator_.Enable(), pw::OkStatus());
    // Stores each reported level with its virtual time, from which the test measures the pulse
    // widths in ticks.
    am_sim::PmicWatchGpio(kResetPin, [this](bool level) {
      reset_edges_.push_back({level, Now()});
    });
  }

  // The panel size is global to the simulator; later tests in the same process expect the default.
  void TearDown() override { nemadc_sim::SetPanelSize(nemadc_sim::kPanelSize); }

  AMB133HA02Display::Config MakeConfig() {
    AMB133HA02Display::Config config{};
    config.host = &host_;
    config.brightness = &brightness_;
    config.dbv_converter = [](uint16_t dbv, bool) -> uint16_t { return dbv; };
    // The driver's waits advance the virtual clock instead of sleeping, so the timings can be
    // compared for equality.
    config.delay = [](uint32_t ms) { hostsim::VirtualClock::Get().AdvanceBy(MsToTicks(ms)); };
    return config;
  }

  alignas(32) std::array<uint32_t, 104> queue_{};
  alignas(32) std::array<std::byte, 128> rx_{};
  alignas(32) std::array<std::byte, 128> tx_{};
  IomController bus_{
      am_sim::kPmicIomModule, {}, 400000, AM_HAL_IOM_I2C_MODE, queue_, rx_, tx_, "i2c"};
  DigitalOut scl_recovery_{kIom1RecoveryPad, hardware::ambiq::apollo5::pad::OpenDrain(true)};
  DigitalIn scl_debug_{kIom1RecoveryPad, hardware::ambiq::apollo5::pad::Input(false)};
  I2cInitiator initiator_{bus_, scl_recovery_, scl_debug_};
  Pmx7300 pmic_{initiator_};
  Pmx7300PmicGpioOut reset_line_{pmic_, kResetPin};

  mf_services::display::StaticFramebufferInfo fb_info_{426, 426, 2};
  DigitalInInterrupt te_{kDispTePad, hardware::ambiq::apollo5::pad::Input(true)};
  DsiHost host_{{&fb_info_, &te_, true}};
  hardware::display::BrightnessConfig brightness_{};
  std::vector<std::pair<bool, uint64_t>> reset_edges_;
};

TEST_F(Amb133ha02DisplayTest, OffToOnResetsThePanelAndOpensA426Window) {
  AMB133HA02Display display(MakeConfig(), &reset_line_, &pmic_);
  ASSERT_EQ(display.Enable(), pw::OkStatus());
  // Drops the writes made by Enable(), so that the first write seen below belongs to the mode
  // change. The reset edges are not cleared, so the count of three also shows that Enable() did
  // not pulse the line.
  am_sim::PmicClearWrites();
  ASSERT_EQ(display.SetDisplayMode(DisplayMode::kOn), pw::OkStatus());

  // LDO21 under PBS control around high 20 ms, low 10 ms, high 20 ms.
  ASSERT_EQ(reset_edges_.size(), 3u);
  EXPECT_TRUE(reset_edges_[0].first);
  EXPECT_FALSE(reset_edges_[1].first);
  EXPECT_TRUE(reset_edges_[2].first);
  EXPECT_EQ(reset_edges_[1].second - reset_edges_[0].second, MsToTicks(20));
  EXPECT_EQ(reset_edges_[2].second - reset_edges_[1].second, MsToTicks(10));
  const auto writes = am_sim::PmicWrites();
  ASSERT_FALSE(writes.empty());
  // The line's own changes are PMIC writes as well, so finding the mode writes first and last
  // shows that they enclose the whole pulse.
  EXPECT_EQ(writes.front(), (am_sim::PmicWrite{0xD549, 0x40}));
  EXPECT_EQ(writes.back(), (am_sim::PmicWrite{0xD549, 0}));

  // The 50 bytes of the power-on sequence as records on the wire: page 0,
  // the two windows, then as on the first board.
  static_assert(sizeof(sequences::kOffToOn) == 50);
  const auto packets = nemadc_sim::Packets();
  // The sequence has 14 records, but 0x40 0x34 0x00 is the wait of 52 ms (0x34) and sends nothing,
  // which leaves 13 packets.
  ASSERT_EQ(packets.size(), 13u);
  // The first command must wait out the final high period of the reset.
  EXPECT_EQ(packets[0].at_ticks - reset_edges_[2].second, MsToTicks(20));
  EXPECT_EQ(packets[1].data_type, 0x39);
  // A window command carries its start and end as big-endian 16-bit values: 0x0000 and 0x01A9,
  // which is 256 + 169 = 425. The end is inclusive, so the window spans 426 columns.
  EXPECT_EQ(packets[1].bytes, (std::vector<uint8_t>{0x2A, 0x00, 0x00, 0x01, 0xA9}));
  EXPECT_EQ(packets[2].bytes, (std::vector<uint8_t>{0x2B, 0x00, 0x00, 0x01, 0xA9}));
  EXPECT_EQ(packets[11].bytes, std::vector<uint8_t>{0x11});
  // Packet 11 is sleep out and packet 12 display on, so this gap is the wait record between them.
  EXPECT_EQ(packets[12].at_ticks - packets[11].at_ticks, MsToTicks(52));
  const nemadc_sim::PanelState panel = nemadc_sim::Panel();
  // The simulated panel's state shows the effect of the packets, beyond their bytes.
  EXPECT_TRUE(panel.awake);
  EXPECT_TRUE(panel.display_on);
  EXPECT_TRUE(panel.tearing_effect);
  EXPECT_EQ(panel.column_end, 425);
  EXPECT_EQ(panel.row_end, 425);
  EXPECT_EQ(display.GetDisplayMode(), DisplayMode::kOn);
  // The panel's memory is the board's screen.
  EXPECT_EQ(nemadc_sim::Frame().size(), size_t{426} * 426);
}

TEST(Amb133ha02SequencesTest, OnlyThePowerOnSequenceDiffersFromTheFirstBoards) {
  const auto mine = AMB133HA02Display::PanelSequences();
  const auto first = hollin::display::AMB149HB02Display::PanelSequences();
  // Sequences are compared only if listed here, so a new shared one needs its own pair.
  const std::pair<pw::ConstByteSpan, pw::ConstByteSpan> shared[] = {
      {mine.on_to_off, first.on_to_off},
      {mine.on_to_hbm, first.on_to_hbm},
      {mine.hbm_to_on, first.hbm_to_on},
      {mine.on_to_idle, first.on_to_idle},
      {mine.idle_to_on, first.idle_to_on},
      {mine.off_to_idle_intermediate, first.off_to_idle_intermediate},
      {mine.dimming_on, first.dimming_on},
      {mine.dimming_off, first.dimming_off},
      {mine.ramp_pre, first.ramp_pre},
      {mine.fixed_slope, first.fixed_slope},
      {mine.fixed_time, first.fixed_time},
      {mine.ramp_post, first.ramp_post}};
  for (const auto& [a, b] : shared) {
    // Two empty spans would compare equal, so a sequence left unset on both boards would otherwise
    // pass.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(Bytes(a), Bytes(b));
  }
  // The power-on sequences differ in the four window-end bytes alone.
  const std::vector<uint8_t> on = Bytes(mine.off_to_on);
  const std::vector<uint8_t> first_on = Bytes(first.off_to_on);
  // The loop below indexes both vectors with one counter, so unequal lengths must stop the test
  // first.
  ASSERT_EQ(on.size(), first_on.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < on.size(); ++i) {
    if (on[i] != first_on[i]) differ.push_back(i);
  }
  // Offsets 9 and 16 are the low bytes of the column and page ends. The high bytes are 0x01 on
  // both boards, so the ends are 0x01A9 = 425 here and 0x01DF = 479 on the first board.
  EXPECT_EQ(differ, (std::vector<size_t>{9, 16}));
  EXPECT_EQ(on[9], 0xA9);
  EXPECT_EQ(first_on[9], 0xDF);
}

using Amb133ha02DisplayDeathTest = Amb133ha02DisplayTest;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias of the
// fixture. Each Reset() runs and dies in a child process, so this process carries on to the second
// case.
TEST_F(Amb133ha02DisplayDeathTest, ResetWithoutItsLineOrPmicIsFatal) {
  AMB133HA02Display no_line(MakeConfig(), nullptr, &pmic_);
  // The pattern names the member, so a failure of the other check would not match; the wildcard
  // covers the pointer value that the message prints.
  EXPECT_DEATH(no_line.Reset().IgnoreError(), "Check failed: display_reset_ .* != nullptr");
  AMB133HA02Display no_pmic(MakeConfig(), &reset_line_, nullptr);
  EXPECT_DEATH(no_pmic.Reset().IgnoreError(), "Check failed: pmic_ .* != nullptr");
}

}  // namespace
}  // namespace vek::device::corvath::display
