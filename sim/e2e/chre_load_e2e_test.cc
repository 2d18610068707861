// Nanoapp loading end to end: the firmware's host image and the link driver
// run as two processes; an application-processor program (chre_load_client)
// sends the signed lifecycle test nanoapp in two LoadNanoappRequest
// fragments over "/dev/pellak", gets a successful response for each, and
// finds the app in the nanoapp list. The image runs the nanoapps' ARM code
// on an emulated Cortex-M core: chre_dynamic_client drives dynamic_sample
// (built and signed by the tree) through start, timer messages, an echo,
// unload and a second load, and nanoapps whose code faults or loops
// forever are unloaded while the firmware runs on.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_processes.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class ChreLoadE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    chre_daemon_.reset();
    SimulatedWatchTest::TearDown();
  }
  std::string Root() const { return root_.string(); }

  std::unique_ptr<Process> chre_daemon_;
};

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

TEST_F(ChreLoadE2eTest, UnsignedAndForeignSignedSamplesAreRefusedThenTheSignedOneLoads) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  const std::string sample = std::string(DYNAMIC_SAMPLE_DIR) + "/dynamic_sample.so";
  const std::string fields = SampleLoadArguments();
  ASSERT_EQ(fields.rfind("0000564B00000096 1 010C0000", 0), 0u) << fields;

  // The last fragment completes the binary: its signature is checked then,
  // and the load fails.
  for (const char* suffix : {"", ".other_key.signed"}) {
    SCOPED_TRACE(suffix);
    auto [status, output] = RunProgram(VEK_CHRE_LOAD_CLIENT, sample + suffix + " " + fields);
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("load response: txn=77 fragment=2 success=0"), std::string::npos)
        << output;
    EXPECT_NE(output.find("nanoapp-list: app 0x0000564b00000096 not listed"), std::string::npos)
        << output;
  }
  EXPECT_TRUE(WaitForOutput("Nanoapp binary carries no signature trailer"));
  EXPECT_TRUE(WaitForOutput("Nanoapp signature does not verify"));
  EXPECT_TRUE(WaitForOutput("Unable to authenticate 0x564b00000096 not loading"));

  // The firmware took both refusals in its stride: the signed sample loads.
  auto [status, output] = RunProgram(VEK_CHRE_LOAD_CLIENT, sample + ".signed " + fields);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("load response: txn=77 fragment=2 success=1"), std::string::npos) << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b00000096 version 1 enabled=1"),
            std::string::npos)
      << output;
}

constexpr char kSampleId[] = "0000564B00000096";

TEST_F(ChreLoadE2eTest, TheSampleRunsIsUnloadedAndRunsAgainThroughTheContextHubDaemon) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // The context-hub daemon as run-watch.sh starts it, relaying to the hub.
  const std::string script = Root() + "/chre_daemon.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/bash\nexec " << VEK_CHRE_DAEMON << " --until-signal </dev/null\n";
  }
  ::chmod(script.c_str(), 0755);
  chre_daemon_ = std::make_unique<Process>(script.c_str(), Root(), log_);
  // It listens once it found the hub.
  ASSERT_TRUE(WaitForFile("/dev/socket/chre", 60s))
      << "the context-hub daemon did not find the hub";
  const std::string dir = DYNAMIC_SAMPLE_DIR;
  const std::string load =
      "load:" + dir + "/dynamic_sample.so.signed:" + dir + "/dynamic_sample.header";
  const std::string id = kSampleId;
  auto [status, output] =
      RunProgram(VEK_CHRE_DYNAMIC_CLIENT, "--daemon " + load + " listed:" + id + " tick:" + id +
                                              ":0x5101 echo:" + id + ":ping unload:" + id +
                                              " gone:" + id + " quiet:" + id + ":1500 " + load +
                                              " listed:" + id + " tick:" + id + ":0x5101");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("sent load fragment 3 to the daemon: 1"), std::string::npos) << output;
  EXPECT_NE(output.find("load response: txn=101 fragment=3 success=1"), std::string::npos)
      << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b00000096 version 1 enabled=1"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("tick from app: type=0x5101 endpoint=0xffff count="), std::string::npos)
      << output;
  EXPECT_NE(output.find("echo reply: endpoint=0x101 text=ping"), std::string::npos) << output;
  EXPECT_NE(output.find("unload response: txn=102 success=1"), std::string::npos) << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b00000096 not listed"), std::string::npos)
      << output;
  EXPECT_NE(output.find("quiet: no message from app"), std::string::npos) << output;
  EXPECT_NE(output.find("load response: txn=103 fragment=3 success=1"), std::string::npos)
      << output;
  EXPECT_NE(output.find("all steps done"), std::string::npos) << output;
  // The nanoapp's own logs, from its code on the emulated core.
  EXPECT_TRUE(WaitForOutput("dynamic_sample started, timer"));
  EXPECT_TRUE(WaitForOutput("dynamic_sample: echo of 4 bytes to endpoint 0x101"));
  EXPECT_TRUE(WaitForOutput("dynamic_sample ended after"));
}

TEST_F(ChreLoadE2eTest, NanoappsThatFaultOrLoopForeverAreUnloadedAndTheRestRunsOn) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  const std::string fixtures = CHRE_LOADER_FIXTURE_DIR;
  const std::string dir = DYNAMIC_SAMPLE_DIR;
  const std::string id = kSampleId;
  // The sample runs first and goes on running beside the faulting ones.
  auto [status, output] = RunProgram(
      VEK_CHRE_DYNAMIC_CLIENT,
      "load:" + dir + "/dynamic_sample.so.signed:" + dir + "/dynamic_sample.header tick:" + id +
          ":0x5101 load:" + fixtures + "/crashing_nanoapp.so.signed:0000564B000000F1:1:010C0000" +
          " gone:0000564B000000F1 load:" + fixtures +
          "/spinning_nanoapp.so.signed:0000564B000000F2:1:010C0000 gone:0000564B000000F2 listed:" +
          id + " tick:" + id + ":0x5101 echo:" + id + ":still");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b000000f1 not listed"), std::string::npos)
      << output;
  EXPECT_NE(output.find("nanoapp-list: app 0x0000564b000000f2 not listed"), std::string::npos)
      << output;
  EXPECT_NE(output.find("echo reply: endpoint=0x101 text=still"), std::string::npos) << output;
  EXPECT_NE(output.find("all steps done"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("bad read of 4 bytes at 0x10"));
  EXPECT_TRUE(WaitForOutput("ran past its budget of"));
  EXPECT_TRUE(WaitForOutput("after its code faulted"));
}

}  // namespace
}  // namespace vek::e2e
