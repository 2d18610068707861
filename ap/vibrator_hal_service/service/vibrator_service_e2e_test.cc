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
#include <fstream>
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

}  // namespace
