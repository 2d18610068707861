// The co-processor's firmware update in the watch as sim/run-watch.sh lays
// it out (tolvek_simd and copro_fw_updated, the image set of the build):
// after the first update at boot, a newer image set is installed four times
// and copro_fw_updated is stopped, as a person updating the vendor partition
// would, so that the watch starts it again. A flash image cut inside its
// ELF, one whose ELF is damaged and an empty one are each refused with the
// reason before anything is erased, and the co-processor is back on its old
// version in flash mode (copro_fw_update_tool -g and -v from a shell); the
// good image set is reported finished and the co-processor runs it.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kOldVersion[] = "TOLVEK.APPS.2.2-00057";
constexpr char kNewVersion[] = "TOLVEK.APPS.2.3-00100";
constexpr size_t kElfOffset = 4096;  // the image set's partition table says so

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CoproUpdateWatchTest : public RunWatchScriptTest {
 protected:
  // The newer image set, its flash image changed by `damage`, installed
  // where the watch's vendor partition holds it.
  void Install(const std::function<void(std::string&)>& damage) {
    const std::string made = root_.string() + "/new_image_set";
    auto [status, output] =
        RunProgram("python3", std::string(VEK_SOURCE_DIR) +
                                  "/ap/copro_fw_update/make_image_set.py --apps-version " +
                                  kNewVersion + " " + made);
    ASSERT_EQ(status, 0) << output;
    std::string flash = ReadFile(made + "/firmware_mnt/image/flash.bin");
    ASSERT_FALSE(flash.empty());
    damage(flash);
    std::ofstream(made + "/firmware_mnt/image/flash.bin", std::ios::binary | std::ios::trunc)
        << flash;
    const std::string image = pathroot::Resolve("/vendor/firmware_mnt/image");
    std::filesystem::copy(made + "/firmware_mnt/image", image,
                          std::filesystem::copy_options::overwrite_existing |
                              std::filesystem::copy_options::recursive);
  }
  // Stops copro_fw_updated; the watch starts it again, which reads the
  // image set anew. Returns once the new daemon runs.
  void RestartDaemon() {
    const pid_t old = PidOfProgramUnderRoot(VEK_COPRO_FW_UPDATED, root_.string());
    ASSERT_NE(old, 0) << Tail(WatchLog());
    ::kill(old, SIGTERM);
    ASSERT_TRUE(WaitUntil(
        [&] {
          const pid_t now = PidOfProgramUnderRoot(VEK_COPRO_FW_UPDATED, root_.string());
          return now != 0 && now != old;
        },
        60s, 100ms))
        << Tail(WatchLog());
  }
  bool WaitForCount(const std::string& text, size_t count, std::chrono::seconds limit = 120s) {
    return WaitUntil([&] { return Count(WatchLog(), text) >= count; }, limit, 200ms);
  }
  // What copro_fw_update_tool says of the co-processor's boot mode and
  // version.
  void ExpectFlashFirmware(const std::string& version) {
    auto [status, output] = RunProgram(VEK_COPRO_FW_UPDATE_TOOL, "-g");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Current Tolvek Boot from Flash \n"), std::string::npos) << output;
    std::tie(status, output) = RunProgram(VEK_COPRO_FW_UPDATE_TOOL, "-v");
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("apps_kx4100: " + version + "\n"), std::string::npos) << output;
  }
};

void Put32(std::string& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

TEST_F(CoproUpdateWatchTest, OnlyAnImageThatTakesIsReportedFinished) {
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
  // The watch's co-processor starts older than the image set of the build.
  const std::string first =
      std::string("### Tolvek Firmware Update finished. ### running ") + kOldVersion;
  ASSERT_TRUE(WaitForCount(first, 1, 300s)) << Tail(WatchLog());
  ASSERT_TRUE(WaitForCount("Tolvek boot complete in FLASH Mode!", 1)) << Tail(WatchLog());
  ExpectFlashFirmware(kOldVersion);

  struct Bad {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* reason;
  } bad[] = {
      {"cut inside its ELF", [](std::string& f) { f.resize(4500); },
       "Tolvek Firmware Update refused: flash.bin of 4500 bytes ends inside its ELF's segment"},
      {"a damaged ELF", [](std::string& f) { Put32(f, kElfOffset + 28, 0xFFFF0000); },
       "Tolvek Firmware Update refused: flash.bin of 20480 bytes ends inside its ELF's program "
       "header table"},
      {"empty", [](std::string& f) { f.clear(); },
       "Tolvek Firmware Update refused: AON Flash bin file is empty or not present"},
  };
  size_t returns = 0;
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    const size_t erased = Count(WatchLog(), "tolvek_simd: erased");
    const size_t boots = Count(WatchLog(), "Tolvek boot complete in FLASH Mode!");
    ASSERT_NO_FATAL_FAILURE(Install(b.damage));
    ASSERT_NO_FATAL_FAILURE(RestartDaemon());
    ASSERT_TRUE(WaitForCount(b.reason, 1)) << Tail(WatchLog());
    ASSERT_TRUE(WaitForCount("Tolvek back to its flash firmware", ++returns)) << Tail(WatchLog());
    // Nothing was erased or sent, and the co-processor is on its flash again
    // (booted from it at the daemon's start, then again after the refusal).
    EXPECT_EQ(Count(WatchLog(), "tolvek_simd: erased"), erased);
    ASSERT_TRUE(WaitForCount("Tolvek boot complete in FLASH Mode!", boots + 2)) << Tail(WatchLog());
    ExpectFlashFirmware(kOldVersion);
  }
  EXPECT_EQ(Count(WatchLog(), "### Tolvek Firmware Update finished. ###"), 1u);

  ASSERT_NO_FATAL_FAILURE(Install([](std::string&) {}));
  ASSERT_NO_FATAL_FAILURE(RestartDaemon());
  ASSERT_TRUE(WaitForCount(
      std::string("### Tolvek Firmware Update finished. ### running ") + kNewVersion, 1))
      << Tail(WatchLog());
  EXPECT_TRUE(WaitForCount(std::string("flash written (20480 bytes), firmware ") + kNewVersion, 1));
  ExpectFlashFirmware(kNewVersion);
  EXPECT_EQ(Count(WatchLog(), "### Tolvek Firmware Update failed"), 0u);
}

}  // namespace
}  // namespace vek::e2e
