// Nanoapp loading end to end. Over the link: the firmware's host image and
// the link driver run as two processes; an application-processor program
// (chre_load_client) sends the signed lifecycle test nanoapp in two
// LoadNanoappRequest fragments over "/dev/pellak", gets a successful
// response for each, and finds the app in the nanoapp list. In the watch
// sim/run-watch.sh starts, through the context-hub daemon as an
// application-processor program uses it: chre_dynamic_client loads
// dynamic_sample (built and signed by the tree, run on the image's emulated
// Cortex-M core) and drives it through start, timer messages, an echo from
// its heap freed by the runtime's callback into it, unload and a second
// load; binaries unsigned or signed with another key are refused, and
// nanoapps whose code faults or loops forever on their first event are
// unloaded while the firmware, the sample and every built-in nanoapp run on.
// A loaded nanoapp sampling the accelerometer at 50 Hz counts and averages
// the same samples over the same 10 s as the sensor framework's client
// vud_tool on its own channel; a second loaded nanoapp whose API call
// writes past its memory is stopped, and the first, the built-in nanoapps
// and the firmware run on (no restart).
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

using ChreLoadE2eTest = SimulatedWatchTest;

TEST_F(ChreLoadE2eTest, ASignedNanoappSentInTwoFragmentsIsStartedAndListed) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));

  // The context hub's loop runs once the framework is ready, which waits
  // for the registry.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

  const std::string binary = std::string(CHRE_LOADER_FIXTURE_DIR) + "/lifecycle_nanoapp.so.signed";
  auto [status, output] = RunProgram(VEK_CHRE_LOAD_CLIENT, binary + " 0123456789ABCDEF 3 010C0000");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("ack load fragment 1: err=0 type=6 bytes=0"), std::string::npos) << output;
  EXPECT_NE(output.find("load response: txn=77 fragment=1 success=1 client=42"), std::string::npos)
      << output;
  EXPECT_NE(output.find("load response: txn=77 fragment=2 success=1 client=42"), std::string::npos)
      << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0123456789abcdef version 3 enabled=1"),
            std::string::npos)
      << output;
}

// The load request's fields for dynamic_sample, from the load header the
// build writes beside the binary: "<app id> <version> <target api>".
std::string SampleLoadArguments() {
  std::ifstream in(std::string(DYNAMIC_SAMPLE_DIR) + "/dynamic_sample.header");
  std::string id, version, api, flags;
  in >> id >> version >> api >> flags;
  return id + " " + version + " " + api;
}

constexpr char kSampleId[] = "0000564B00000096";
constexpr char kCrashingId[] = "0000564B000000F1";
constexpr char kSpinningId[] = "0000564B000000F2";
constexpr char kWindowId[] = "0000564B000000F3";
constexpr char kOverrunId[] = "0000564B000000F4";

// The apps of each whole nanoapp list the client printed, in order.
std::vector<std::string> NanoappLists(const std::string& output) {
  std::vector<std::string> lists;
  const std::string mark = "nanoapp-list: apps ";
  for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
    const size_t begin = at + mark.size();
    lists.push_back(output.substr(begin, output.find('\n', begin) - begin));
  }
  return lists;
}

class ChreLoadWatchTest : public RunWatchScriptTest {
 protected:
  // The watch up, the context-hub daemon listening for programs.
  void StartWatch() {
    ASSERT_NO_FATAL_FAILURE(RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::ifstream in(pathroot::Resolve("/dev/__properties__/vendor.vek.state"));
          std::string state;
          in >> state;
          return state == "running";
        },
        300s, 200ms))
        << Tail(WatchLog());
    // It listens once it found the hub.
    ASSERT_TRUE(WaitForFile("/dev/socket/chre", 120s))
        << "the context-hub daemon did not find the hub\n"
        << Tail(WatchLog());
  }
  // The image's own console (every log entry of the MCU as it prints it).
  std::string McuConsole() const {
    std::ifstream in(pathroot::Resolve("/run/mcu_console.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool WaitForMcuLog(const std::string& text) {
    return WaitUntil([&] { return McuConsole().find(text) != std::string::npos; }, 60s, 100ms);
  }
  // chre_dynamic_client through the daemon, bounded by `limit_s` seconds.
  std::pair<int, std::string> Drive(const std::string& steps, int limit_s = 600) {
    return RunProgram("timeout", std::to_string(limit_s) + " " + VEK_CHRE_DYNAMIC_CLIENT +
                                     " --daemon apps " + steps + " apps");
  }
};

TEST_F(ChreLoadWatchTest, SampleRefusedUnsignedRunsUnloadsAndRunsAgainThroughTheDaemon) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const std::string dir = DYNAMIC_SAMPLE_DIR;
  const std::string sample = dir + "/dynamic_sample.so";
  const std::string header = dir + "/dynamic_sample.header";
  ASSERT_EQ(SampleLoadArguments().rfind("0000564B00000096 1 010C0000", 0), 0u);
  const std::string load = "load:" + sample + ".signed:" + header;
  const std::string id = kSampleId;
  // Unsigned and signed with another key: the last fragment completes the
  // binary, its signature is checked then, and the load fails.
  auto [status, output] = Drive(
      "refused:" + sample + ":" + header + " gone:" + id + " refused:" + sample +
      ".other_key.signed:" + header + " gone:" + id + " apps " + load + " listed:" + id +
      " tick:" + id + ":0x5101 echo:" + id + ":ping unload:" + id + " gone:" + id + " quiet:" + id +
      ":1500 " + load + " listed:" + id + " tick:" + id + ":0x5101 echo:" + id + ":again");
  EXPECT_EQ(status, 0) << output << Tail(McuConsole());
  EXPECT_NE(output.find("load response: txn=101 fragment=3 success=0"), std::string::npos)
      << output;
  EXPECT_NE(output.find("load response: txn=102 fragment=3 success=0"), std::string::npos)
      << output;
  EXPECT_NE(output.find("load response: txn=103 fragment=3 success=1"), std::string::npos)
      << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b00000096 version 1 enabled=1"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("tick from app: type=0x5101 endpoint=0xffff count="), std::string::npos)
      << output;
  EXPECT_NE(output.find("echo reply: endpoint=0x101 text=ping"), std::string::npos) << output;
  EXPECT_NE(output.find("unload response: txn=104 success=1"), std::string::npos) << output;
  EXPECT_NE(output.find("quiet: no message from app"), std::string::npos) << output;
  EXPECT_NE(output.find("load response: txn=105 fragment=3 success=1"), std::string::npos)
      << output;
  EXPECT_NE(output.find("echo reply: endpoint=0x101 text=again"), std::string::npos) << output;
  EXPECT_NE(output.find("all steps done"), std::string::npos) << output;
  // The refusals left the built-in nanoapps as they were; the sample joined
  // them, and is there again at the end.
  const std::vector<std::string> lists = NanoappLists(output);
  ASSERT_EQ(lists.size(), 3u) << output;
  EXPECT_FALSE(lists[0].empty()) << "no built-in nanoapps";
  EXPECT_EQ(lists[1], lists[0]) << output;
  EXPECT_EQ(lists[0].find("0x0000564b00000096"), std::string::npos) << output;
  EXPECT_NE(lists[2].find("0x0000564b00000096"), std::string::npos) << output;
  EXPECT_EQ(lists[2].size(), lists[0].size() + std::string(",0x0000564b00000096").size()) << output;

  EXPECT_TRUE(WaitForMcuLog("Nanoapp binary carries no signature trailer"));
  EXPECT_TRUE(WaitForMcuLog("Nanoapp signature does not verify"));
  EXPECT_TRUE(WaitForMcuLog("Unable to authenticate 0x564b00000096 not loading"));
  // The nanoapp's own logs, from its code on the emulated core: each echo
  // came from its heap and was handed back to it by the runtime's free
  // callback, within the send (a call into it nested in its own call).
  EXPECT_TRUE(WaitForMcuLog("dynamic_sample started, timer"));
  EXPECT_TRUE(WaitForMcuLog("dynamic_sample: echo of 4 bytes to endpoint 0x101"));
  EXPECT_TRUE(WaitForMcuLog("dynamic_sample: reply of 4 bytes freed (1 of 1)"));
  EXPECT_TRUE(WaitForMcuLog("and 1 echoes (1 freed)")) << Tail(McuConsole());
  EXPECT_TRUE(WaitForMcuLog("dynamic_sample: reply of 5 bytes freed (1 of 1)"))
      << "the loaded-again sample starts afresh\n"
      << Tail(McuConsole());
}

TEST_F(ChreLoadWatchTest, NanoappsThatFaultOrLoopForeverAreUnloadedAndTheRestRunsOn) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const std::string fixtures = CHRE_LOADER_FIXTURE_DIR;
  const std::string dir = DYNAMIC_SAMPLE_DIR;
  const std::string id = kSampleId;
  const std::string crashing = kCrashingId;
  const std::string spinning = kSpinningId;
  // The sample runs first and goes on running beside the faulting ones.
  auto [status, output] = Drive(
      "load:" + dir + "/dynamic_sample.so.signed:" + dir + "/dynamic_sample.header tick:" + id +
      ":0x5101 apps load:" + fixtures + "/crashing_nanoapp.so.signed:" + crashing +
      ":1:010C0000 gone:" + crashing + " load:" + fixtures +
      "/spinning_nanoapp.so.signed:" + spinning + ":1:010C0000 gone:" + spinning + " listed:" + id +
      " tick:" + id + ":0x5101 echo:" + id + ":still");
  EXPECT_EQ(status, 0) << output << Tail(McuConsole());
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b000000f1 not listed"), std::string::npos)
      << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b000000f2 not listed"), std::string::npos)
      << output;
  EXPECT_NE(output.find("echo reply: endpoint=0x101 text=still"), std::string::npos) << output;
  EXPECT_NE(output.find("all steps done"), std::string::npos) << output;
  // Every nanoapp that ran before the faulting ones runs after them.
  const std::vector<std::string> lists = NanoappLists(output);
  ASSERT_EQ(lists.size(), 3u) << output;
  EXPECT_NE(lists[1].find("0x0000564b00000096"), std::string::npos) << output;
  EXPECT_EQ(lists[2], lists[1]) << output;
  EXPECT_TRUE(WaitForMcuLog("bad read of 4 bytes at 0x10")) << Tail(McuConsole());
  // The spin ends at its instruction budget or, on a slow host, at its time
  // limit first ("ran past its budget of" / "ran past its time limit of").
  EXPECT_TRUE(WaitForMcuLog("Loaded nanoapp ran past its ")) << Tail(McuConsole());
  EXPECT_TRUE(WaitForMcuLog("after its code faulted"));
}

// The numbers after `mark` on the first line holding it, or empty.
std::vector<double> NumbersAfter(const std::string& output, const std::string& mark) {
  std::vector<double> numbers;
  const size_t at = output.find(mark);
  if (at == std::string::npos) return numbers;
  std::string line = output.substr(at + mark.size(), output.find('\n', at) - at - mark.size());
  for (char& c : line) {
    if (c != '.' && c != '-' && (c < '0' || c > '9')) c = ' ';
  }
  std::istringstream in(line);
  for (double n; in >> n;) numbers.push_back(n);
  return numbers;
}

TEST_F(ChreLoadWatchTest,
       ALoadedSubscriberSeesTheFrameworksSamplesAndAnOverrunStopsOnlyItsNanoapp) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const std::string fixtures = CHRE_LOADER_FIXTURE_DIR;
  const std::string window = kWindowId;
  const std::string overrun = kOverrunId;
  // The subscriber runs once its first sample arrived.
  auto [status, output] = Drive("load:" + fixtures + "/accel_window_nanoapp.so.signed:" + window +
                                ":1:010C0000 tick:" + window + ":0x5203 listed:" + window);
  ASSERT_EQ(status, 0) << output << Tail(McuConsole());
  const std::vector<std::string> before = NanoappLists(output);
  ASSERT_EQ(before.size(), 2u) << output;

  // The framework's client samples 10 s on its own channel; meanwhile the
  // overrun nanoapp is loaded, faults and is gone.
  auto framework = std::async(std::launch::async, [&] {
    return RunProgram(VEK_VUD_TOOL, "--channel 2 sample --rate 50 --seconds 10");
  });
  auto [overrunStatus, overrunOutput] = Drive(
      "load:" + fixtures + "/overrun_nanoapp.so.signed:" + overrun + ":1:010C0000 gone:" + overrun);
  auto [frameworkStatus, frameworkOutput] = framework.get();
  EXPECT_EQ(overrunStatus, 0) << overrunOutput << Tail(McuConsole());
  ASSERT_EQ(frameworkStatus, 0) << frameworkOutput;
  // "means first_ns=<first> last_ns=<last>: x y z", and the count.
  const std::vector<double> means = NumbersAfter(frameworkOutput, "means first_ns=");
  const std::vector<double> received = NumbersAfter(frameworkOutput, "received ");
  ASSERT_EQ(means.size(), 5u) << frameworkOutput;
  ASSERT_FALSE(received.empty()) << frameworkOutput;
  const std::string first = std::to_string(static_cast<uint64_t>(means[0]));
  const std::string last = std::to_string(static_cast<uint64_t>(means[1]));
  // The same times asked of the subscriber; then everything it holds (it
  // went on sampling after the window and the other nanoapp's fault).
  std::tie(status, output) =
      Drive("window:" + window + ":" + first + ":" + last + " quiet:" + window +
            ":2000 window:" + window + ":0:18446744073709551615 listed:" + window);
  ASSERT_EQ(status, 0) << output << Tail(McuConsole());
  const std::vector<double> loaded = NumbersAfter(output, "window: count=");
  ASSERT_EQ(loaded.size(), 8u) << output;
  const double count = loaded[0];
  const double oldest = loaded[1];
  EXPECT_LE(oldest, means[0]) << "the subscriber's ring no longer holds the window's start";
  std::printf(
      "framework client: %.0f samples, loaded nanoapp: %.0f samples in the same window; "
      "means x %.6f / %.6f, y %.6f / %.6f, z %.6f / %.6f\n",
      received[0], count, means[2], loaded[5], means[3], loaded[6], means[4], loaded[7]);
  EXPECT_GT(received[0], 450.0) << "10 s at 50 Hz";
  EXPECT_LE(std::fabs(count - received[0]), 0.02 * received[0]);
  // Each axis within 1 % of the mean acceleration (about 1 g): the swaying
  // axes average near 0, where a share of their own mean says nothing.
  const double g = std::sqrt(means[2] * means[2] + means[3] * means[3] + means[4] * means[4]);
  EXPECT_GT(g, 9.0);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_LE(std::fabs(loaded[5 + axis] - means[2 + axis]), 0.01 * g) << "axis " << axis;
  }
  // The subscriber kept sampling after the window.
  const std::vector<double> all =
      NumbersAfter(output.substr(output.find("window: count=") + 1), "window: count=");
  ASSERT_EQ(all.size(), 8u) << output;
  EXPECT_GT(all[2], means[1] + 1e9) << "no samples after the window";

  // The built-in nanoapps and the subscriber are all still there.
  std::tie(status, output) = Drive("listed:" + window);
  EXPECT_EQ(status, 0) << output;
  const std::vector<std::string> after = NanoappLists(output);
  ASSERT_FALSE(after.empty()) << output;
  EXPECT_EQ(after.back(), before.back()) << output;
  // The console cuts long lines ("...the nanoapp's m[...]; it is stopped").
  EXPECT_TRUE(
      WaitForMcuLog("chreGetNanoappInfoByAppId was given its chreNanoappInfo of 24 bytes at 0x"))
      << Tail(McuConsole());
  EXPECT_TRUE(WaitForMcuLog("after its code faulted")) << Tail(McuConsole());
  EXPECT_EQ(McuConsole().find("overrun nanoapp still runs"), std::string::npos);
  // No restart: the MCU never stopped and the supervisor never ended.
  const std::string log = WatchLog();
  EXPECT_EQ(log.find("the MCU stopped"), std::string::npos) << Tail(log);
  EXPECT_EQ(log.find("mcu_supervisord ended"), std::string::npos) << Tail(log);
}

}  // namespace
}  // namespace vek::e2e
