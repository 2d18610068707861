// Persistent RAM across simulated resets, and the first and last static
// constructors.

#include "boot/persistent_ram.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "am_sim/sim.h"
#include "boot/build_info.h"
#include "boot/startup.h"
#include "boot/static_constructors.h"
#include "cmsis_core.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "pw_log/host_sink.h"

namespace {

namespace fs = std::filesystem;

// These texts repeat the messages of ValidatePersistentRam and must change along with them.
constexpr const char* kUnknown =
    "Persistent RAM will be erased as the previous software version (GNU Build ID) is unknown";
constexpr const char* kDifferent =
    "Persistent RAM will be erased as the previous software version (GNU Build ID) is different";
constexpr const char* kReused = "Re-using persistent RAM";
constexpr const char* kWiped = "Wiped persistent RAM";

// A word of crash data near the end of the crash region.
constexpr uint32_t kCrashData = VEK_NOINIT_END - 8;

// Each use maps the address again, so no reference is held across the resets that Boot performs.
uint32_t& Word(uint32_t address) { return *static_cast<uint32_t*>(am_sim::MapAddress(address, 4)); }

// Id(1) holds 1 to 20 and Id(2) holds 2 to 21: equal in size but different in every byte, so only
// the content comparison can tell them apart.
std::array<std::byte, 20> Id(uint8_t seed) {
  std::array<std::byte, 20> id;
  for (size_t i = 0; i < id.size(); ++i) id[i] = std::byte(seed + i);
  return id;
}

// Gives each test its own backing file, in a directory named after the process and the test, so
// that concurrent runs do not share stored RAM. The region's contents pass from one simulated boot
// to the next through that file.
class PersistentRamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vek_boot_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Set before the reset below, so that the reset already sees the new path.
    setenv("VEK_PERSISTENT_RAM", (dir_ / "persistent_ram.bin").c_str(), 1);
    am_sim::PowerOnReset();  // a fresh file: nothing stored yet
  }
  void TearDown() override {
    // The variable goes first, so that the reset no longer sees the path, and the directory is
    // removed last.
    unsetenv("VEK_PERSISTENT_RAM");
    am_sim::PowerOnReset();
    fs::remove_all(dir_);
  }

  // Boots as far as the check and returns its log.
  std::string Boot(pw::span<const std::byte> build_id, bool* reused = nullptr) {
    // Resetting before the capture starts keeps any reset output out of the returned text.
    am_sim::PowerOnReset();
    pw::log_host::ScopedCapture log;
    const bool kept = vek::boot::ValidatePersistentRam(build_id);
    if (reused != nullptr) *reused = kept;
    return log.Text();
  }

  fs::path dir_;
};

TEST_F(PersistentRamTest, SameImageReusesItAndAnotherImageWipesIt) {
  const auto a = Id(1);
  const auto b = Id(2);
  Word(kCrashData) = 0x5EED5EED;  // whatever the region held before

  // Starts as true, so the first EXPECT_FALSE also shows that Boot wrote the result.
  bool reused = true;
  std::string log = Boot(a, &reused);
  EXPECT_FALSE(reused);
  EXPECT_NE(log.find(kUnknown), std::string::npos) << log;
  EXPECT_NE(log.find(kWiped), std::string::npos) << log;
  // The word lies near the end of the region, far from the stored ID, so this shows that more than
  // the ID was cleared.
  EXPECT_EQ(Word(kCrashData), 0u);
  ASSERT_TRUE(vek::boot::persistent_build_id().has_value());

  Word(kCrashData) = 0xC0A5C0A5;  // a crash record of this boot
  log = Boot(a, &reused);
  EXPECT_TRUE(reused);
  EXPECT_NE(log.find(kReused), std::string::npos) << log;
  EXPECT_EQ(log.find(kWiped), std::string::npos) << log;
  // The word written after the first boot has survived a reset, which is what re-use promises.
  EXPECT_EQ(Word(kCrashData), 0xC0A5C0A5u);

  log = Boot(b, &reused);
  EXPECT_FALSE(reused);
  EXPECT_NE(log.find(kDifferent), std::string::npos) << log;
  EXPECT_NE(log.find(kWiped), std::string::npos) << log;
  EXPECT_EQ(Word(kCrashData), 0u);
  // Booting b a second time shows that its ID replaced the ID of a during the wipe.
  log = Boot(b, &reused);
  EXPECT_TRUE(reused);
}

TEST_F(PersistentRamTest, CorruptedStoredIdReadsAsUnknown) {
  const auto a = Id(7);
  Boot(a);
  // Flip a bit of the stored ID behind its checksum.
  auto& stored = vek::boot::persistent_build_id();
  // data() gives read-only access, hence the cast. Changing the byte directly leaves the stored
  // checksum stale, so the ID reads as absent and the log says "unknown", not "different".
  const_cast<std::byte*>(stored.data())[5] ^= std::byte{1};
  const std::string log = Boot(a);
  EXPECT_NE(log.find(kUnknown), std::string::npos) << log;
}

TEST_F(PersistentRamTest, MissingBuildIdDisablesPersistentRam) {
  std::string log = Boot({});
  EXPECT_NE(log.find("Your linker flags are not set up correctly, the GNU Build ID is missing and "
                     "ergo persistent RAM is disabled"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(kWiped), std::string::npos);
  // Two empty IDs would compare as equal. The region is still not re-used, because
  // ValidatePersistentRam tests has_value() first and an empty write leaves no value.
  log = Boot({});
  EXPECT_NE(log.find(kUnknown), std::string::npos) << "never re-used: " << log;
}

TEST_F(PersistentRamTest, FailedIdWriteIsLoggedAndTheNextBootWipesAgain) {
  // 32 bytes do not fit in the 20-byte buffer, so the write fails; the 8 at the end of the
  // expected message is pw::Status RESOURCE_EXHAUSTED.
  std::array<std::byte, 32> too_long{};
  too_long[0] = std::byte{1};
  std::string log = Boot(too_long);
  EXPECT_NE(log.find("Failed to update the persistent GNU Build ID, persistent RAM will not "
                     "persist across reboots: 8"),
            std::string::npos)
      << log;
  // The wipe is reported even though storing the ID failed.
  EXPECT_NE(log.find(kWiped), std::string::npos);
  log = Boot(too_long);
  EXPECT_NE(log.find(kUnknown), std::string::npos) << log;
}

TEST_F(PersistentRamTest, FirstAndLastStaticConstructorsBracketTheChecks) {
  am_sim::PowerOnReset();
  // On the host this returns after SystemInit. The capture starts only afterwards, so the banner
  // is the first thing in the captured text.
  Reset_Handler();
  pw::log_host::ScopedCapture log;
  // A second object besides the image's global one; constructing it here runs the checks again
  // under the capture.
  vek::boot::FirstStaticConstructor first;
  EXPECT_TRUE(first.finished());
  // These bits make integer division by zero fault, and make the HardFault and NMI handlers ignore
  // stack limit violations.
  EXPECT_EQ(SCB->CCR & (SCB_CCR_DIV_0_TRP_Msk | SCB_CCR_STKOFHFNMIGN_Msk),
            SCB_CCR_DIV_0_TRP_Msk | SCB_CCR_STKOFHFNMIGN_Msk);
  // Bits 16 to 18 enable the MemManage, BusFault and UsageFault handlers; when disabled, those
  // faults escalate to HardFault.
  EXPECT_EQ(SCB->SHCSR & (7u << 16), 7u << 16);
  EXPECT_NE(CoreDebug->DEMCR & CoreDebug_DEMCR_MON_EN_Msk, 0u);

  const std::string text = log.Text();
  // Five banner lines, then the version lines, then the persistent-RAM check.
  size_t line_start = 0;
  // Trailing blanks are trimmed from each row, so a non-empty line needs at least one pixel. The
  // device name must therefore have a pixel in all five rows; "-" alone would not pass.
  for (int i = 0; i < 5; ++i) {
    const size_t end = text.find('\n', line_start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(line_start, end - line_start);
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find_first_not_of("# "), std::string::npos) << line;
    line_start = end + 1;
  }
  const std::string expected_versions =
      std::string("Hardware Version: ") + vek::build::info::TargetHw() +
      "\nSoftware Version: " + vek::build::info::VersionString() +
      "\nApplication Name: " + vek::build::info::Application() + "\n";
  EXPECT_EQ(text.substr(line_start, expected_versions.size()), expected_versions);
  // The backing file is fresh, so no ID is stored yet and the check must report it as unknown.
  EXPECT_NE(text.find(kUnknown, line_start), std::string::npos) << text;

  vek::boot::LastStaticConstructor last;
  EXPECT_TRUE(last.finished());
  EXPECT_TRUE(log.Contains("Static C++ Constructors Complete"));

  vek::boot::EnableFloatingPointFastMode();
  // Bits 24 and 25 are flush-to-zero and default NaN. FPDSCR holds the defaults that new
  // floating-point contexts start with.
  EXPECT_EQ(FPU->FPDSCR & (3u << 24), 3u << 24);
}

TEST(BuildInfoTest, VersionEndsInTheAndroidBuildId) {
  namespace info = vek::build::info;
  const std::string version = info::VersionString();
  // Ends the test before the optional is dereferenced below.
  ASSERT_TRUE(info::AndroidBuildId().has_value());
  const std::string android(*info::AndroidBuildId());
  ASSERT_FALSE(android.empty());
  EXPECT_EQ(version.substr(version.size() - android.size()), android);
  EXPECT_STREQ(info::Core(), "m55");
  // Holds only when this test is built with a non-empty application configuration.
  EXPECT_TRUE(info::ApplicationConfig().has_value());
}

}  // namespace
