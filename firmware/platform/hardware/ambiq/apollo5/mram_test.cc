// MRAM programming with verification, the provisioning store on the
// simulated MRAM, and INFO1 reads with the OTP power left as found.

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "am_hal_status.h"
#include "am_sim/mram.h"
#include "am_sim/sim.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/info1.h"
#include "hardware/ambiq/apollo5/mram.h"
#include "hardware/ambiq/apollo5/provision.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

constexpr uint32_t kWindow = Provision::kMramAddress;

std::byte* WindowStart() { return DevicePointer<std::byte>(kWindow, Provision::kSizeBytes); }

class MramTest : public ::testing::Test {
 protected:
  // The log is cleared last, so a test that compares the whole call log does not see the calls of
  // the set-up itself.
  void SetUp() override {
    am_sim::PowerOnReset();
    am_sim::EraseProvisioning();
    am_sim::ClearCallLog();
  }

  // Byte i is i * 7 + 1 modulo 256: 1, 8, 15 and so on. As 7 is odd, no value repeats within 256
  // bytes, so a chunk written to the wrong place shows up in a comparison. The first 0xFF would
  // come at index 146, beyond the sizes used here.
  static std::vector<std::byte> Pattern(size_t size) {
    std::vector<std::byte> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = std::byte(i * 7 + 1);
    return bytes;
  }

  // Built before SetUp runs, which is fine because the constructor only checks and stores its
  // arguments.
  MramMemory memory_{WindowStart(), Provision::kSectorSize, Provision::kSectorCount,
                     Provision::kAlignment};
};

// 48 bytes split into 32 and 16, which gives two programs: 8 words at offset 0x40 and 4 words at
// offset 0x60.
TEST_F(MramTest, WritesProgramChunksOfAtMost32BytesAndVerifyThem) {
  const std::vector<std::byte> data = Pattern(48);
  pw::StatusWithSize written = memory_.Write(0x40, data);
  EXPECT_EQ(written.status(), pw::OkStatus());
  EXPECT_EQ(written.size(), 48u);
  EXPECT_EQ(std::memcmp(WindowStart() + 0x40, data.data(), 48), 0);
  EXPECT_EQ(am_sim::MramPrograms(), 2u);
  const std::vector<std::string> calls = am_sim::CallLog();
  EXPECT_THAT(calls, Contains("am_hal_mram_main_words_program(0x007ff040, 8 words)"));
  EXPECT_THAT(calls, Contains("am_hal_mram_main_words_program(0x007ff060, 4 words)"));
  // The cached copy of each chunk is dropped (never cleaned) before the check.
  EXPECT_THAT(calls, Contains("am_hal_cachectrl_dcache_invalidate({0x007ff060, 0x10}, false)"));
  EXPECT_TRUE(am_sim::GetState().dcache_cleans.empty());
}

TEST_F(MramTest, MisalignedWritesAndErasesAreRefusedUnwritten) {
  const std::vector<std::byte> data = Pattern(32);
  struct Case {
    uint32_t address;
    size_t size;
  };
  // The first and last cases fail on the length (20 and 8 are not multiples of 16); the middle one
  // has a good length and fails on the address alone.
  for (const Case& c : {Case{0, 20}, Case{16, 32}, Case{0, 8}}) {
    pw::StatusWithSize written = memory_.Write(c.address, pw::span(data).first(c.size));
    EXPECT_EQ(written.status(), pw::Status::InvalidArgument()) << c.address << "/" << c.size;
    EXPECT_EQ(written.size(), 0u);
  }
  EXPECT_EQ(memory_.Erase(16, 1), pw::Status::InvalidArgument());
  // Both counters at zero show that the arguments are checked before the HAL is called, not after
  // a partial write.
  EXPECT_EQ(am_sim::MramPrograms(), 0u);
  EXPECT_EQ(am_sim::MramFills(), 0u);
}

TEST_F(MramTest, MismatchesAreRetriedAndAPersistentOneIsDataLoss) {
  const std::vector<std::byte> data = Pattern(32);
  // Two programs read back wrong and the third one matches, hence a count of three and an OK
  // status.
  am_sim::MramMismatchPrograms(2);
  EXPECT_EQ(memory_.Write(0, data).status(), pw::OkStatus());
  EXPECT_EQ(am_sim::MramPrograms(), 3u);

  // The reset also restarts the program counter, so the exact counts below belong to one write
  // each.
  am_sim::PowerOnReset();
  am_sim::MramMismatchPrograms(am_sim::kMramAlwaysMismatch);
  // The data would need two chunks. The first never verifies, so the size is 0 and the second is
  // not attempted.
  pw::StatusWithSize written = memory_.Write(0x20, Pattern(48));
  EXPECT_EQ(written.status(), pw::Status::DataLoss());
  EXPECT_EQ(written.size(), 0u);
  EXPECT_EQ(am_sim::MramPrograms(), 5u) << "five programs of the first chunk, then no more";

  am_sim::PowerOnReset();
  // ProgramChunk returns a HAL error before it compares anything, so the single failing call is
  // the only one counted. The expected status is the one ToPwStatus gives for this HAL code.
  am_sim::MramFailNext(AM_HAL_STATUS_INVALID_OPERATION);
  EXPECT_EQ(memory_.Write(0, data).status(), pw::Status::Unimplemented());
  EXPECT_EQ(am_sim::MramPrograms(), 1u) << "a HAL error is not retried";
}

TEST_F(MramTest, EraseFillsSectorsWithOnes) {
  // Data goes in first, so that the check for 0xFF below cannot pass on a window that was blank
  // all along.
  ASSERT_EQ(memory_.Write(0x100, Pattern(64)).status(), pw::OkStatus());
  EXPECT_EQ(memory_.Erase(0x100, 2), pw::OkStatus());
  // Two sectors of 256 bytes make 512 bytes, which the HAL call in the log counts as 128 words.
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(WindowStart()[0x100 + i], std::byte{0xFF}) << i;
  EXPECT_THAT(am_sim::CallLog(),
              Contains("am_hal_mram_main_fill(0x007ff100, 0xffffffff, 128 words)"));
  std::array<std::byte, 4> read{};
  EXPECT_EQ(memory_.Read(0x100, read).size(), 4u);
}

TEST_F(MramTest, FactoryCalibrationIsReadAndBadRecordsAreRefused) {
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> record;
    pw::Status status;
  };
  // The five bytes are, in order, vendor id, device type, configuration, transmit delay and
  // receive delay. A record one byte shorter or longer must be refused, not truncated or padded.
  const std::vector<uint8_t> good = {6, 2, 0x14, 5, 12};
  const Case cases[] = {
      {"factory record", good, pw::OkStatus()},
      {"never provisioned", std::nullopt, pw::Status::NotFound()},
      {"4 bytes", std::vector<uint8_t>{6, 2, 0x14, 5}, pw::Status::InvalidArgument()},
      {"6 bytes", std::vector<uint8_t>{6, 2, 0x14, 5, 12, 0}, pw::Status::InvalidArgument()},
  };
  for (const Case& c : cases) {
    if (c.record.has_value()) {
      am_sim::ProvisionPsramCalibration(*c.record);
    } else {
      am_sim::EraseProvisioning();
    }
    // Created inside the loop, after the simulated MRAM has changed, so that no Provision outlives
    // the contents it was built on.
    Provision provision(memory_);
    Provision::PsramCalibration calibration{};
    EXPECT_EQ(provision.GetPsramCalibration(calibration), c.status) << c.name;
    if (c.status.ok()) {
      EXPECT_EQ(calibration.vendor_id, 6);
      EXPECT_EQ(calibration.device_type, 2);
      EXPECT_EQ(calibration.config, 0x14);
      EXPECT_EQ(calibration.tx_delay, 5);
      EXPECT_EQ(calibration.rx_delay, 12);
    }
  }
  // Ties the record used here to the calibration that the simulated PSRAM part expects; the two
  // must change together.
  EXPECT_EQ(am_sim::PsramCalibrationForModel(), good) << "the simulator's part";
}

// The flipped byte is index 3 of the value, the transmit delay, which goes from 5 to 1. The length
// still fits, so the answer must be DATA_LOSS and not INVALID_ARGUMENT.
TEST_F(MramTest, DamagedRecordIsDataLossOnRead) {
  am_sim::ProvisionPsramCalibration({6, 2, 0x14, 5, 12});
  // Built on the intact record; the damage comes afterwards, so it is the read that has to notice
  // it.
  Provision provision(memory_);
  // The value follows the 16-byte header and the 18-byte key.
  WindowStart()[16 + 18 + 3] ^= std::byte{0x04};
  Provision::PsramCalibration calibration{};
  EXPECT_EQ(provision.GetPsramCalibration(calibration), pw::Status::DataLoss());
}

// The calibration record is written once and never touched again, so it survives only if garbage
// collection copies it out of the sectors it erases.
TEST_F(MramTest, StoreMaintenanceWritesThroughVerifiedPrograms) {
  am_sim::ProvisionPsramCalibration({6, 2, 0x14, 5, 12});
  Provision provision(memory_);
  // Enough rewrites to fill every sector several times over.
  for (uint32_t i = 0; i < 200; ++i) {
    ASSERT_EQ(provision.store().Put("counter", i), pw::OkStatus()) << i;
  }
  EXPECT_GT(am_sim::MramFills(), 0u) << "garbage collection erased sectors";
  // A second Provision over the same memory has to find its records in the MRAM, not in what the
  // first one holds.
  Provision again(memory_);
  Provision::PsramCalibration calibration{};
  EXPECT_EQ(again.GetPsramCalibration(calibration), pw::OkStatus());
  uint32_t counter = 0;
  EXPECT_EQ(again.store().Get("counter", &counter), pw::OkStatus());
  EXPECT_EQ(counter, 199u);
}

// The whole log is compared, so order and absence count too: with the power off the read is framed
// by enable and disable, and with the power already on the read stands alone.
TEST_F(MramTest, Info1ReadLeavesTheOtpPowerAsFound) {
  am_sim::Info1Write(12, 0xC0FFEE11);
  pw::Result<uint32_t> word = Info1Register::ReadRegister(12);
  ASSERT_TRUE(word.ok());
  EXPECT_EQ(*word, 0xC0FFEE11u);
  EXPECT_FALSE(am_sim::OtpPowered());
  EXPECT_EQ(am_sim::CallLog(), (std::vector<std::string>{"am_hal_pwrctrl_periph_enable(OTP)",
                                                         "am_hal_info1_read(OTP_INFO1, 12, 1)",
                                                         "am_hal_pwrctrl_periph_disable(OTP)"}));

  am_sim::SetOtpPowered(true);
  am_sim::ClearCallLog();
  EXPECT_EQ(*Info1Register::ReadRegister(12), 0xC0FFEE11u);
  EXPECT_TRUE(am_sim::OtpPowered());
  EXPECT_EQ(am_sim::CallLog(), (std::vector<std::string>{"am_hal_info1_read(OTP_INFO1, 12, 1)"}));
}

using MramDeathTest = MramTest;

// Fails each HAL call of a register read in turn. The messages quote the checked expressions, so
// renaming a variable such as word_offset in the reader changes the expected text.
TEST_F(MramDeathTest, Info1FailuresAreFatal) {
  struct Case {
    const char* function;
    const char* message;
  };
  const Case cases[] = {
      {"am_hal_pwrctrl_periph_enabled",
       "Check failed: am_hal_pwrctrl_periph_enabled(AM_HAL_PWRCTRL_PERIPH_OTP, &otp_enabled) "
       "(=9) == AM_HAL_STATUS_SUCCESS (=0). "},
      {"am_hal_pwrctrl_periph_enable",
       "Check failed: am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_OTP) (=9) == "
       "AM_HAL_STATUS_SUCCESS (=0). "},
      {"am_hal_info1_read",
       "Check failed: am_hal_info1_read(AM_HAL_INFO_INFOSPACE_OTP_INFO1, word_offset, 1, "
       "&register_value) (=9) == AM_HAL_STATUS_SUCCESS (=0). "},
      {"am_hal_pwrctrl_periph_disable",
       "Check failed: am_hal_pwrctrl_periph_disable(AM_HAL_PWRCTRL_PERIPH_OTP) (=9) == "
       "AM_HAL_STATUS_SUCCESS (=0). "},
  };
  for (const Case& c : cases) {
    // The statement runs in a child process, so an injected failure does not carry over to the
    // next case.
    EXPECT_DEATH(
        {
          am_sim::OtpFailNext(c.function, AM_HAL_STATUS_HW_ERR);
          (void)Info1Register::ReadRegister(0);
        },
        HasSubstr(c.message))
        << c.function;
  }
}

TEST_F(MramDeathTest, MisalignedWindowIsFatal) {
  // An offset of 16 breaks an alignment of 32. In the second case 64 exceeds the 32-byte limit,
  // which the constructor checks before it looks at the address.
  EXPECT_DEATH(MramMemory(WindowStart() + 16, 256, 1, 32),
               HasSubstr("Check failed: reinterpret_cast<uintptr_t>(start_address) % alignment "
                         "== 0"));
  EXPECT_DEATH(MramMemory(WindowStart(), 256, 1, 64),
               HasSubstr("Check failed: alignment <= kAlignedBufferSize"));
}

}  // namespace
}  // namespace vek::hardware::ambiq::apollo5
