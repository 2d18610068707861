// The MSPI controller and the W956D bring-up against the simulated part:
// variant detection, calibration, refusals, sleep with the MPU swap, and the
// fatal calibration check.

#include <cstring>
#include <string>
#include <vector>

#include "am_sim/mram.h"
#include "am_sim/mspi.h"
#include "am_sim/sim.h"
#include "cmsis_core.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/ambiq/apollo5/mram.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "hardware/ambiq/apollo5/provision.h"
#include "hardware/ambiq/apollo5/psram.h"
#include "hardware/ambiq/apollo5/psram_device.h"
#include "hardware/ambiq/apollo5/psram_w956d.h"
#include "hardware/cpu/armv8m/mpu.h"
#include "pw_log/host_sink.h"
#include "pw_status/try.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// Three of MSPI 0's pads: the chip select, a data line of octal devices and
// one of hex devices.
constexpr am_hal_gpio_pincfg_t kMspiLine = pad::Peripheral(pad::kInputOutput);
// The sleep test reads this pad and the hex one back to tell which lines a device took, so the two
// must stay different pads.
constexpr uint32_t kOctalLinePad = 68;
constexpr uint32_t kHexLinePad = 37;
// The tests depend on the last number of each row. An octal part gets the pad marked 8 and leaves
// the one marked 16 unconfigured, while a hex part gets that one as well.
constexpr pad::Routed kMspiPads[] = {
    {199, &kMspiLine, pad::Rest::kHigh, pad::Rest::kHigh, true, 1},
    {kOctalLinePad, &kMspiLine, pad::Rest::kOff, pad::Rest::kOff, true, 8},
    {kHexLinePad, &kMspiLine, pad::Rest::kOff, pad::Rest::kOff, true, 16},
};

using ::testing::ElementsAre;
using ::testing::Pair;

// Must equal the base in PsramW956D::kXipConfig; the first test compares the two through
// GetBaseAddress.
constexpr uint32_t kPsramBase = 0x60000000;

// The chip, its controller and a provisioning store read from the simulated
// MRAM as the test left it.
class PsramTest : public ::testing::Test {
 protected:
  // The record stored here fits the default part. A test that changes the chip's variant has to
  // provision again, or Enable stops at its fatal calibration check.
  void SetUp() override {
    am_sim::PowerOnReset();
    am_sim::ProvisionPsramCalibration(am_sim::PsramCalibrationForModel());
  }

  // Builds the parts over the MRAM as it is now.
  void Build() {
    // Each part is built on the one before it, so the order is fixed. Calling Build again replaces
    // all four, which gives the table-driven tests a new PsramW956D whose enabled flag is false.
    memory_.emplace(DevicePointer<std::byte>(Provision::kMramAddress, Provision::kSizeBytes),
                    Provision::kSectorSize, Provision::kSectorCount, Provision::kAlignment);
    provision_.emplace(*memory_);
    mspi_.emplace(0, kMspiPads, PsramDevice::kMspiConfig);
    psram_.emplace(*mspi_, *provision_);
  }

  // Enables the controller first because the chip's registers are reached through it. It uses the
  // fixture's own parts and leaves the PsramDevice singleton alone.
  pw::Status BringUp(bool software_reset = false) {
    Build();
    PW_TRY(mspi_->Enable());
    return psram_->Enable(software_reset);
  }

  // Declared in order of dependence, so destruction runs from the chip back to the memory and no
  // part outlives one it refers to.
  std::optional<MramMemory> memory_;
  std::optional<Provision> provision_;
  std::optional<Mspi> mspi_;
  std::optional<PsramW956D> psram_;
};

TEST_F(PsramTest, OctalPartComesUpCalibratedAndMapped) {
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(BringUp(), pw::OkStatus());
  EXPECT_TRUE(psram_->enabled());
  EXPECT_TRUE(log.Contains("PSRAM Vendor ID = 06"));
  EXPECT_TRUE(log.Contains("PSRAM Size 8388608 bytes"));
  EXPECT_TRUE(log.Contains("PSRAM Detected Octal-SPI Variant"));
  EXPECT_TRUE(log.Contains("Apply PSRAM Calibration: txdelay=5, rxdelay=12"));

  const am_sim::MspiState mspi = am_sim::GetMspi();
  ASSERT_TRUE(mspi.device.has_value());
  EXPECT_EQ(mspi.device->eDeviceConfig, AM_HAL_MSPI_FLASH_OCTAL_DDR_CE0);
  ASSERT_TRUE(mspi.dqs.has_value());
  EXPECT_EQ(mspi.dqs->ui8TxDQSDelay, 5);
  EXPECT_EQ(mspi.dqs->ui8RxDQSDelay, 12);
  EXPECT_TRUE(mspi.ddr);
  EXPECT_FALSE(mspi.big_endian) << "back to little-endian after each command";
  EXPECT_EQ(mspi.interrupts_enabled, Mspi::kInterruptMask);
  EXPECT_EQ(mspi.last_timeout, Mspi::kTransferTimeout);
  EXPECT_EQ(NVIC_GetPriority(static_cast<IRQn_Type>(AM_HAL_MSPI0_IRQ)), 0x40u);
  // A non-null result means the simulator has the window mapped, so plain loads and stores reach
  // the chip.
  EXPECT_NE(am_sim::MapAddress(kPsramBase, 4), nullptr);
  EXPECT_EQ(psram_->GetBaseAddress(), kPsramBase);

  // CFG0 bits 0-8 became 0x100, read back and logged.
  EXPECT_THAT(am_sim::GetPsram().register_writes, ElementsAre(Pair(0x800u, 0x8F00u)));
  // 0x8F00 keeps 0x8E00 from the upper seven bits and has 0x100 in the lower nine. The single
  // entry in the write list above also shows that CFG1 is left alone when no software reset is
  // asked for.
  EXPECT_EQ(psram_->cfg0(), 0x8F00);
  // One line comes from the values first read and one from the read-back after the write.
  EXPECT_EQ(log.Count("PSRAM Device CFG0 = "), 2u);

  // Emptying the log here lets the checks below prove that a second Enable returns on its flag
  // before any HAL call.
  am_sim::ClearCallLog();
  EXPECT_EQ(psram_->Enable(false), pw::OkStatus());
  EXPECT_TRUE(log.Contains("PSRAM Already Enabled"));
  EXPECT_TRUE(am_sim::CallLog().empty());
  // The applied device again: the controller is not touched.
  EXPECT_EQ(psram_->Select(), pw::OkStatus());
  EXPECT_TRUE(am_sim::CallLog().empty());
}

// The record has to match the timing of the configuration in use, 0x17 for hex. If the switch came
// after the check, 0x14 would be compared and this bring-up would die.
TEST_F(PsramTest, HexPartSwitchesBeforeTheCalibrationCheck) {
  am_sim::SetPsramVariant(am_sim::PsramVariant::kHex);
  // Replaces the record from SetUp, which was made for the octal part.
  am_sim::ProvisionPsramCalibration(am_sim::PsramCalibrationForModel());
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(BringUp(), pw::OkStatus());
  EXPECT_TRUE(log.Contains("PSRAM Detected Hex-SPI Variant"));
  EXPECT_TRUE(log.Contains("Apply PSRAM Calibration: txdelay=6, rxdelay=14"));
  EXPECT_EQ(psram_->config().ui8DeviceTiming, 0x17);
  EXPECT_EQ(am_sim::GetMspi().device->eDeviceConfig, AM_HAL_MSPI_FLASH_HEX_DDR_CE0);
  // The line that only hex devices use is now routed, which an octal bring-up does not do.
  EXPECT_EQ(am_sim::GetPinState(kHexLinePad).config, kMspiLine.ui32Word);
}

// The low four bits decide both cases: 0x0B85 gives vendor 5 where 6 is needed, and 0x0005 gives
// device type 5, which is neither 2 nor 10.
TEST_F(PsramTest, ChipsItCannotDriveAreNotFoundAndLeftUnwritten) {
  struct Case {
    uint16_t id0;
    uint16_t id1;
    const char* log;
  };
  const Case cases[] = {
      {0x0B85, am_sim::kPsramId1Octal, "PSRAM Bad VendorID 05"},
      {am_sim::kPsramId0, 0x0005, "PSRAM Unsupported Device ID 05"},
  };
  for (const Case& c : cases) {
    am_sim::PowerOnReset();
    am_sim::SetPsramIds(c.id0, c.id1);
    // A capture for each case keeps one case's messages from satisfying the next one's check.
    pw::log_host::ScopedCapture log;
    EXPECT_EQ(BringUp(), pw::Status::NotFound()) << c.log;
    EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    EXPECT_FALSE(psram_->enabled());
    // Only the vendor case can expect no writes, because Enable sets CFG0 before it looks at the
    // device type.
    if (c.id1 == am_sim::kPsramId1Octal) {
      EXPECT_TRUE(am_sim::GetPsram().register_writes.empty()) << "no configuration write";
    }
  }
}

TEST_F(PsramTest, SizeComesFromTheRowAndColumnFields) {
  struct Case {
    uint16_t id0;
    uint32_t size;
  };
  // Each ID0 ends in 6 so that the vendor check passes and bring-up reaches the end. A size of 0
  // does not make Enable fail.
  const Case cases[] = {
      {0x0C96, 33554432},  // row 12, column 9: 128 << 18
      {am_sim::kPsramId0, 8388608},
      {0x0016, 0},  // row 0, column 1: fewer bits than any part
  };
  for (const Case& c : cases) {
    am_sim::PowerOnReset();
    am_sim::SetPsramIds(c.id0, am_sim::kPsramId1Octal);
    am_sim::ProvisionPsramCalibration(am_sim::PsramCalibrationForModel());
    ASSERT_EQ(BringUp(), pw::OkStatus());
    EXPECT_EQ(psram_->GetSizeInBytes(), c.size) << std::hex << c.id0;
  }
}

// The reset must be the first register write, since Enable issues it before reading the
// identification; the CFG0 write comes later. The 0 in the log is the code of an OK status.
TEST_F(PsramTest, SoftwareResetWritesTheResetFieldAndWaits) {
  pw::log_host::ScopedCapture log;
  ASSERT_EQ(BringUp(/*software_reset=*/true), pw::OkStatus());
  const am_sim::PsramState chip = am_sim::GetPsram();
  EXPECT_EQ(chip.software_resets, 1u);
  ASSERT_FALSE(chip.register_writes.empty());
  EXPECT_EQ(chip.register_writes[0].first, 0x801u);
  EXPECT_EQ(chip.register_writes[0].second & 0xF000, 0xA000);
  EXPECT_GE(am_sim::GetState().delayed_us, 1000u);
  EXPECT_TRUE(log.Contains("PSRAM Software Reset 0"));
}

// Before Enable the controller turns down both device selection and DQS settings, so nothing can
// be applied to an unpowered block.
TEST_F(PsramTest, ControllerRefusesWhatItCannotDo) {
  Build();
  EXPECT_EQ(mspi_->SelectDevice(*psram_), pw::Status::Unavailable());
  am_hal_mspi_dqs_t dqs{};
  EXPECT_EQ(mspi_->SetDdrDqsConfig(dqs), pw::Status::Unavailable());
  ASSERT_EQ(mspi_->Enable(), pw::OkStatus());
  // The alignment makes bytes + 1 certain to be misaligned; without it the address could happen to
  // be a multiple of four.
  alignas(4) uint8_t bytes[8] = {};
  MspiCommandDescriptor misaligned{
      PsramW956D::kRegisterRead, 1, 0, reinterpret_cast<uint32_t*>(bytes + 1), 2, true};
  EXPECT_EQ(mspi_->CommandRead(*psram_, misaligned), pw::Status::FailedPrecondition());
}

// Configuration fails after the controller was initialised and powered, so both steps have to be
// taken back, power first and then the handle.
TEST_F(PsramTest, FailedControllerSetUpIsUndoneAndReported) {
  Build();
  am_sim::MspiFailNext("am_hal_mspi_configure", AM_HAL_STATUS_HW_ERR);
  pw::log_host::ScopedCapture log;
  am_sim::ClearCallLog();
  EXPECT_EQ(mspi_->Enable(), pw::Status::Internal());
  EXPECT_TRUE(log.Contains("MSPI Configure Failure 9"));
  const std::vector<std::string> calls = am_sim::CallLog();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "am_hal_mspi_power_control(0, 2, false)");
  EXPECT_EQ(calls.back(), "am_hal_mspi_deinitialize(0)");
  EXPECT_FALSE(mspi_->enabled());
  // The injected failure applies to one call only, so this attempt runs through and shows that the
  // first left nothing behind.
  EXPECT_EQ(mspi_->Enable(), pw::OkStatus()) << "the controller can be set up again";
}

// Bit 0 of an Armv8-M RLAR is the region's enable bit.
bool RegionEnabled(uint32_t index) { return (cpu::armv8m::SimulatedRegion(index).rlar & 1u) != 0; }

// The table in use while asleep ends at region 8, the peripherals, and the one in use while awake
// reaches at least region 12. The enable bits of regions 9 and 12 therefore tell which table is
// loaded.
TEST_F(PsramTest, SleepSwapsToTheMpuTableWithoutThePsramWindow) {
  ASSERT_EQ(BringUp(), pw::OkStatus());
  *DevicePointer<uint32_t>(kPsramBase) = 0x600DF00D;
  am_sim::ClearCallLog();
  mspi_->EnterSleep();
  EXPECT_TRUE(mspi_->sleeping());
  EXPECT_EQ(am_sim::MapAddress(kPsramBase, 4), nullptr) << "a stray access faults";
  EXPECT_TRUE(RegionEnabled(8));
  EXPECT_FALSE(RegionEnabled(9));
  // The low five bits of RBAR hold attributes, not address, and are masked off before comparing.
  EXPECT_EQ(cpu::armv8m::SimulatedRegion(8).rbar & ~0x1Fu, kPeripherals.start);
  const std::vector<std::string> calls = am_sim::CallLog();
  ASSERT_GE(calls.size(), 2u);
  // Cleaning has to come before invalidating, which would otherwise drop unwritten data, and both
  // before power goes off, since the write-back needs a running controller.
  EXPECT_EQ(calls[0], "am_hal_cachectrl_dcache_clean(null)") << "dirty PSRAM lines first";
  EXPECT_EQ(calls[1], "am_hal_cachectrl_dcache_invalidate(null, true)");
  EXPECT_EQ(calls.back(), "am_hal_mspi_power_control(0, 2, true)");

  mspi_->ExitSleep();
  EXPECT_FALSE(mspi_->sleeping());
  EXPECT_TRUE(RegionEnabled(12));
  // The cache was invalidated on the way into sleep, so the pattern shows that the memory kept its
  // contents.
  EXPECT_EQ(*DevicePointer<uint32_t>(kPsramBase), 0x600DF00Du) << "retained";
  EXPECT_EQ(am_sim::GetMspi().device->eDeviceConfig, AM_HAL_MSPI_FLASH_OCTAL_DDR_CE0);
  // An octal device's pads are back; a hex device's line was never taken.
  EXPECT_EQ(am_sim::GetPinState(kOctalLinePad).config, kMspiLine.ui32Word);
  EXPECT_EQ(am_sim::GetPinState(kHexLinePad).config, 0u);
}

TEST_F(PsramTest, DebuggerKeepsTheControllerAwake) {
  ASSERT_EQ(BringUp(), pw::OkStatus());
  CoreDebug->DHCSR = CoreDebug->DHCSR | CoreDebug_DHCSR_C_DEBUGEN_Msk;
  mspi_->EnterSleep();
  // EnterSleep is the only call that should see the debug bit, so it is cleared straight
  // afterwards.
  CoreDebug->DHCSR = CoreDebug->DHCSR & ~CoreDebug_DHCSR_C_DEBUGEN_Msk;
  EXPECT_FALSE(mspi_->sleeping());
  EXPECT_NE(am_sim::MapAddress(kPsramBase, 4), nullptr);
}

using PsramDeathTest = PsramTest;

TEST_F(PsramDeathTest, MissingOrMismatchedCalibrationIsFatal) {
  // Taken while the simulated part is still octal, so it can serve as the wrong record for a hex
  // part.
  const std::vector<uint8_t> octal = am_sim::PsramCalibrationForModel();
  struct Case {
    const char* name;
    bool hex_part;
    std::optional<std::vector<uint8_t>> record;
  };
  // Each row breaks one condition of the check in Enable: no record at all, device type 2 against
  // 10, vendor 5 against 6, and a record one byte short.
  const Case cases[] = {
      {"never provisioned", false, std::nullopt},
      {"octal record on a hex part", true, octal},
      {"other vendor", false, std::vector<uint8_t>{5, octal[1], octal[2], octal[3], octal[4]}},
      {"four bytes", false, std::vector<uint8_t>(octal.begin(), octal.end() - 1)},
  };
  for (const Case& c : cases) {
    // The statement runs in a child process, so its reset, its provisioning and the singleton it
    // builds do not carry over to the next case.
    EXPECT_DEATH(
        {
          am_sim::PowerOnReset();
          if (c.hex_part) am_sim::SetPsramVariant(am_sim::PsramVariant::kHex);
          if (c.record.has_value()) {
            am_sim::ProvisionPsramCalibration(*c.record);
          } else {
            am_sim::EraseProvisioning();
          }
          vek_hardware_ambiq_apollo5_PsramDevice_Enable();
        },
        "Check failed: false. PSRAM Calibration missing")
        << c.name;
  }
}

// Keep this after the fatal cases. It leaves the singleton enabled, and a child process that
// inherited it would return early from Enable without reaching the calibration check.
TEST_F(PsramDeathTest, BoardDeviceComesUpThroughTheStartUpEntry) {
  // The board's singletons read the simulator's factory data.
  pw::log_host::ScopedCapture log;
  vek_hardware_ambiq_apollo5_PsramDevice_Enable();
  EXPECT_TRUE(vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled());
  EXPECT_TRUE(log.Contains("Apply PSRAM Calibration: txdelay=5, rxdelay=12"));
  EXPECT_FALSE(vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(kPsramBase));
  PsramDevice::Instance().mspi().EnterSleep();
  EXPECT_TRUE(vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(kPsramBase));
  // An address outside the window is not reported, even though the controller is asleep at this
  // point.
  EXPECT_FALSE(vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(0x20000000));
  vek_hardware_ambiq_apollo5_PsramDevice_ExitSleep();
  EXPECT_FALSE(PsramDevice::Instance().mspi().sleeping());
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
