// vibrator_hal_service and vibrator_tool as separate processes under a fresh
// path root, over the Binder link, as the simulated watch runs them: the
// dummy chip's capability word and playback failure, the dump of the calls'
// spans, and a dump whose reader is killed half way, after which the
// service still answers.
#include <aidl/android/hardware/vibrator/IVibrator.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "e2e_processes.h"

namespace {

namespace hal = ::aidl::android::hardware::vibrator;
using namespace std::chrono_literals;

// The tool's output and exit status, run to its end (at most 60 s).
struct ToolRun {
  std::string output;
  int status = -1;
};
ToolRun Tool(const std::string& args) {
  ToolRun run;
  FILE* pipe = popen(("timeout 60 " VEK_VIBRATOR_TOOL " " + args).c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class VibratorServiceE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vibrator_e2e_XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("VEK_SIM_ROOT", root_.c_str(), 1);
    service_ = new vek::e2e::Process(VEK_VIBRATOR_HAL_SERVICE, root_, root_ + "/service.log");
    ABinderProcess_startThreadPool();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
    std::ifstream log(root_ + "/service.log");
    std::stringstream text;
    text << log.rdbuf();
    vek::e2e::ExpectNoSanitizerReports(text.str(), "vibrator_hal_service");
  }
  static inline std::string root_;
  static inline vek::e2e::Process* service_ = nullptr;
};

TEST_F(VibratorServiceE2eTest, ToolSeesTheDummyChipAndTheDumpShowsItsCalls) {
  ASSERT_TRUE(service_->started());
  ToolRun capabilities = Tool("capabilities");
  EXPECT_EQ(capabilities.status, 0);
  EXPECT_EQ(capabilities.output, "status: 0\ncapabilities: 7087\n");
  ToolRun on = Tool("on 100");
  EXPECT_EQ(on.status, 1);
  EXPECT_EQ(on.output, "status: -8\n");
  ToolRun refused = Tool("on 0");
  EXPECT_EQ(refused.output, "status: -3\n");

  ToolRun dump = Tool("dump");
  EXPECT_EQ(dump.status, 0);
  EXPECT_EQ(dump.output.rfind("--- VibHal Logs Dump ---\n", 0), 0u) << dump.output;
  EXPECT_NE(dump.output.find("Failed to initialize CS40L26 vibrator: "), std::string::npos);
  EXPECT_NE(dump.output.find("<-- getCapabilities ("), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("<-- on ("), std::string::npos);
  EXPECT_NE(dump.output.find("Out of Bounds timeout_ms: 0 for on playback."), std::string::npos);
}

// Compositions, PWLE waveforms and vendor bundles cross the link whole: the
// service's refusals, in its dump, name what it received.
TEST_F(VibratorServiceE2eTest, EffectDescriptionsCrossTheLink) {
  ASSERT_TRUE(service_->started());
  ndk::SpAIBinder binder(
      AServiceManager_waitForService("android.hardware.vibrator.IVibrator/default"));
  std::shared_ptr<hal::IVibrator> vibrator = hal::IVibrator::fromBinder(binder);
  ASSERT_NE(vibrator, nullptr);
  std::vector<hal::CompositeEffect> composite(2);
  composite[1].primitive = hal::CompositePrimitive::THUD;
  EXPECT_EQ(vibrator->compose(composite, nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  hal::CompositePwleV2 pwle;
  pwle.pwlePrimitives.resize(3);
  EXPECT_EQ(vibrator->composePwleV2(pwle, nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  hal::VendorEffect vendor;
  vendor.vendorData.putInt("VendorEffectType", 7);
  vendor.scale = 0.5f;
  EXPECT_EQ(vibrator->performVendorEffect(vendor, nullptr).getExceptionCode(), EX_SERVICE_SPECIFIC);
  std::vector<hal::CompositePrimitive> primitives{hal::CompositePrimitive::CLICK};
  EXPECT_TRUE(vibrator->getSupportedPrimitives(&primitives).isOk());
  EXPECT_TRUE(primitives.empty());
  float q = 0.0f;
  EXPECT_EQ(vibrator->getQFactor(&q).getExceptionCode(), EX_ILLEGAL_STATE);

  ToolRun dump = Tool("dump");
  EXPECT_NE(dump.output.find("Composition size 2 exceeds max 0"), std::string::npos);
  EXPECT_NE(dump.output.find("PWLE V2 composition size 3 exceeds max 0"), std::string::npos);
  EXPECT_NE(dump.output.find("Unsupported VendorEffectType 7"), std::string::npos);
  EXPECT_NE(dump.output.find("primitive: THUD"), std::string::npos) << dump.output;
}

TEST_F(VibratorServiceE2eTest, AToolKilledMidDumpLeavesTheServiceAnswering) {
  ASSERT_TRUE(service_->started());
  // A history larger than a pipe holds, so the dump waits on its reader.
  ndk::SpAIBinder binder(
      AServiceManager_waitForService("android.hardware.vibrator.IVibrator/default"));
  std::shared_ptr<hal::IVibrator> vibrator = hal::IVibrator::fromBinder(binder);
  ASSERT_NE(vibrator, nullptr);
  for (int i = 0; i < 1000; ++i) {
    int32_t capabilities = 0;
    ASSERT_TRUE(vibrator->getCapabilities(&capabilities).isOk());
  }

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t tool = fork();
  if (tool == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(VEK_VIBRATOR_TOOL, VEK_VIBRATOR_TOOL, "dump", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // The dump has begun once its first line arrives; then its reader goes.
  char first[25] = {};
  ASSERT_EQ(read(out[0], first, 24), 24);
  EXPECT_STREQ(first, "--- VibHal Logs Dump ---");
  kill(tool, SIGKILL);
  int status = 0;
  waitpid(tool, &status, 0);
  close(out[0]);

  // The service survives the broken pipe and answers the next client.
  // The dump ends in the write error, logged, not in the service's end.
  bool reported = false;
  for (int attempt = 0; attempt < 300 && !reported; ++attempt) {
    std::ifstream log(root_ + "/service.log");
    std::stringstream text;
    text << log.rdbuf();
    reported = text.str().find("Dumper failed to write logs: Broken pipe") != std::string::npos;
    if (!reported) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(reported);
  ToolRun capabilities = Tool("capabilities");
  EXPECT_EQ(capabilities.output, "status: 0\ncapabilities: 7087\n");
  EXPECT_TRUE(service_->running());
}

// The service on the chip simulator, as run-watch.sh starts them, with the
// vendor files sim/ap-root.sh lays out for the chip: a CLICK at MEDIUM
// reaches the chip as the words of effect 2 at gain 49, plays, and ends in
// one onComplete and the effect's erase.
class VibratorOnChipE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vibrator_chip_e2e_XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("VEK_SIM_ROOT", root_.c_str(), 1);
    const std::string lay_out =
        "set -e; r='" + root_ +
        "'; mkdir -p \"$r/dev/__properties__\" \"$r/vendor/firmware\"; eval \"$(sed -n "
        "'/--- the haptics chip.s files ---/,/--- end of the haptics chip.s files ---/p' "
        "\"$0\")\"";
    ASSERT_EQ(Run("bash -c " + Quote(lay_out) + " " VEK_AP_ROOT_SCRIPT), 0);
    chip_ = std::make_unique<vek::e2e::Process>(VEK_CS40L26_SIMD, root_, root_ + "/simd.log");
    service_ = std::make_unique<vek::e2e::Process>(VEK_VIBRATOR_HAL_SERVICE, root_,
                                                   root_ + "/service.log");
  }
  void TearDown() override {
    service_.reset();
    chip_.reset();
    vek::e2e::ExpectNoSanitizerReports(
        vek::e2e::ReadFile(root_ + "/service.log") + vek::e2e::ReadFile(root_ + "/simd.log"),
        "vibrator_hal_service, cs40l26_simd");
  }
  static int Run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  bool WaitForLog(const std::string& file, const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (vek::e2e::ReadFile(root_ + "/" + file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::string root_;
  std::unique_ptr<vek::e2e::Process> chip_;
  std::unique_ptr<vek::e2e::Process> service_;
};

TEST_F(VibratorOnChipE2eTest, AClickPlaysOnTheChipAndCompletesOnce) {
  ASSERT_TRUE(chip_->started() && service_->started());
  ASSERT_TRUE(WaitForLog("service.log", "Successfully initialized CS40L26 vibrator hardware."))
      << vek::e2e::ReadFile(root_ + "/service.log");
  ToolRun perform = Tool("perform CLICK MEDIUM");
  EXPECT_EQ(perform.status, 0);
  EXPECT_EQ(perform.output, "duration: 24 ms\nstatus: 0\nonComplete\n");

  ASSERT_TRUE(WaitForLog("simd.log", "cs40l26_simd: erase 0"));
  const std::string recorded = vek::e2e::ReadFile(root_ + "/simd.log");
  size_t at = 0;
  for (const char* record : {"gain 49", "upload 0: 2 words, 0 ms", "play 0", "end 0", "erase 0"}) {
    at = recorded.find(std::string("cs40l26_simd: ") + record, at);
    EXPECT_NE(at, std::string::npos) << record << " in\n" << recorded;
    if (at == std::string::npos) break;
  }

  ToolRun dump = Tool("dump");
  EXPECT_EQ(dump.status, 0);
  // The words uploaded, and the chip's vibe_state 1 then 0 as the driver saw it.
  EXPECT_NE(dump.output.find("custom_data=[0, 2]"), std::string::npos) << dump.output;
  const size_t playing = dump.output.find("Effect 0 is now playing.");
  ASSERT_NE(playing, std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("Effect 0 is now completed.", playing), std::string::npos);
  for (const char* span : {"--> prepare(", "--> trigger", "--> cleanup_effect"}) {
    EXPECT_NE(dump.output.find(span), std::string::npos) << span << " in\n" << dump.output;
  }
  EXPECT_TRUE(service_->running());
}

// A refused first registration ends the service before the manager exists:
// with the service folder of the Binder link not a folder, nothing can be
// published, so the first registration fails and the process ends on its
// assertion, never reaching the manager's registration or the pool.
TEST_F(VibratorOnChipE2eTest, ARefusedFirstRegistrationEndsTheProcess) {
  service_.reset();
  ASSERT_TRUE(chip_->started());
  const std::string services = root_ + "/dev/socket/binder/services";
  ASSERT_EQ(Run("rm -rf '" + services + "' && mkdir -p '" + root_ + "/dev/socket/binder' && : > '" +
                services + "'"),
            0);
  service_ =
      std::make_unique<vek::e2e::Process>(VEK_VIBRATOR_HAL_SERVICE, root_, root_ + "/service.log");
  ASSERT_TRUE(service_->started());
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    ended = !service_->running();
    if (!ended) std::this_thread::sleep_for(50ms);
  }
  const std::string log = vek::e2e::ReadFile(root_ + "/service.log");
  EXPECT_TRUE(ended) << log;
  EXPECT_NE(log.find("Failed to register service: android.hardware.vibrator.IVibrator/default"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("IVibratorManager/default"), std::string::npos) << log;
  EXPECT_EQ(log.find("Vibrator Server Started!"), std::string::npos) << log;
}

}  // namespace
