// copro_fw_update_tool's command line against the simulated co-processor in
// this process, its pauses on a virtual clock that moves whenever it waits:
// the operations' order, a wrong option, and the erase of the whole flash
// without a question.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "copro_fw_update/copro_tool.h"
#include "copro_fw_update/tolvek_log.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "testing/image_fixture.h"
#include "testing/peer_node.h"
#include "tolvek_sim/tolvek_sim.h"

namespace {

using namespace std::chrono_literals;

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_.Install();
    android::base::SetProperty(kTolvekDfuUpdateProperty, "1");
    simulator_ = std::make_unique<tolvek_sim::Simulator>(SimulatorOptions());
    ASSERT_TRUE(simulator_->Start().ok());
  }
  virtual tolvek_sim::Options SimulatorOptions() { return {}; }
  ToolRun Tool(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "copro_fw_update_tool");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    char* out = nullptr;
    size_t out_size = 0;
    char* err = nullptr;
    size_t err_size = 0;
    std::string in_text = input.empty() ? std::string(" ") : input;
    CoproToolIo io;
    io.out = open_memstream(&out, &out_size);
    io.err = open_memstream(&err, &err_size);
    io.in = fmemopen(in_text.data(), in_text.size(), "r");
    ToolRun run;
    run.code = copro_tool_main(static_cast<int>(args.size()), argv.data(), io, &updater_);
    std::fclose(io.out);
    std::fclose(io.err);
    std::fclose(io.in);
    run.out.assign(out, out_size);
    run.err.assign(err, err_size);
    std::free(out);
    std::free(err);
    return run;
  }

  vek::pathroot::TempRoot root_{"copro_tool_"};
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  copro_testing::FreeRunningClock free_clock_{100ms};
  copro_testing::ImageFixture images_;
  std::unique_ptr<tolvek_sim::Simulator> simulator_;
  tolvek_fw_updater updater_;
};

TEST_F(ToolTest, OperationsRunInTheTablesOrder) {
  const ToolRun run = Tool({"-g", "-h"});
  EXPECT_EQ(run.code, 0);
  const size_t host = run.out.find("Running \"hostTolvek\" test......");
  const size_t mode = run.out.find("Running \"getBootmode\" test......");
  ASSERT_NE(host, std::string::npos) << run.out;
  ASSERT_NE(mode, std::string::npos) << run.out;
  EXPECT_LT(host, mode);
  EXPECT_NE(run.out.find("tests = 00000011"), std::string::npos);
  EXPECT_NE(run.out.find("***** Tolvek Boot completed from HOST ***** "), std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find("Current Tolvek Boot from HOST \nSuccess :: Closing copro_fw_update_tool...."),
      std::string::npos)
      << run.out;
  EXPECT_EQ(simulator_->boot_mode(), HOST);
}

TEST_F(ToolTest, UnknownOptionPrintsTheUsage) {
  const ToolRun run = Tool({"-x"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "Invalid argument: x\n");
  EXPECT_NE(
      run.out.find("Syntax: copro_fw_update_tool [-h::u::f::e::g::r::s::v::w::m]\nOptions:\n"),
      std::string::npos);
  EXPECT_NE(run.out.find("   -e, --eraseFlash            Erase FLASH content from Tolvek\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(simulator_->requests().size(), 0u);
  EXPECT_EQ(Tool({}).code, 1);
}

// An unknown long option (getopt gives it no letter) is named as written,
// not as a NUL byte.
TEST_F(ToolTest, UnknownLongOptionIsNamedAsWritten) {
  const ToolRun run = Tool({"--help"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "Invalid argument: --help\n");
  EXPECT_NE(run.out.find("Found command --help\nSyntax: copro_fw_update_tool"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find('\0'), std::string::npos);
  EXPECT_EQ(simulator_->requests().size(), 0u);
}

TEST_F(ToolTest, EraseAllAsksNothing) {
  const ToolRun run = Tool({"-e", "all"}, "n\n10\n20\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("param = all"), std::string::npos);
  EXPECT_NE(
      run.out.find("Requested Erase all erasable partitions in mentioned in partition_table.xml."),
      std::string::npos);
  EXPECT_EQ(run.out.find("Press any key to continue......"), std::string::npos);
  EXPECT_NE(run.out.find("DFU Response = ### Tolvek Flash Erase finished. ###"), std::string::npos)
      << run.out;
  // The whole flash, then the erasable partition.
  const tolvek_sim::PeerCounts counts = simulator_->counts();
  ASSERT_EQ(counts.erased.size(), 2u);
  EXPECT_EQ(counts.erased[0], std::make_pair(0u, 0x00FFFFFFu));
  EXPECT_EQ(counts.erased[1], std::make_pair(0x300000u, 0x10000u));
}

TEST_F(ToolTest, EraseAskedForARange) {
  const ToolRun run = Tool({"-e"}, "n\n10\n20\n");
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find(" Erase from Offset : 10, to Length : 20"), std::string::npos) << run.out;
  const tolvek_sim::PeerCounts counts = simulator_->counts();
  ASSERT_FALSE(counts.erased.empty());
  EXPECT_EQ(counts.erased[0], std::make_pair(0x10u, 0x20u));
}

// An update from the tool: the co-processor is booted from the host and
// pulls the images; the end boots it from its flash, a cancel from the
// host, and the tool ends with 0 either way.
class ToolUpdateTest : public ToolTest, public ::testing::WithParamInterface<int> {
 protected:
  tolvek_sim::Options SimulatorOptions() override {
    tolvek_sim::Options options;
    options.cancel_after_fragments = GetParam();
    return options;
  }
};

TEST_P(ToolUpdateTest, UpdateEndsInTheBootModeItsEndAsksFor) {
  const bool cancelled = GetParam() != 0;
  const ToolRun run = Tool({"-u"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("Waiting for Device firmware update......"), std::string::npos) << run.out;
  EXPECT_EQ(simulator_->counts().sessions_ended, cancelled ? 0 : 1);
  if (cancelled) {
    EXPECT_NE(run.out.find("DFU Response = Received CANCEL_UPDT_REQ\n\nChanging Bootmode to = 0"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(simulator_->boot_mode(), HOST);
  } else {
    EXPECT_NE(
        run.out.find(
            "DFU Response = ### Tolvek Firmware Update finished. ###\n\nChanging Bootmode to = 1"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(simulator_->boot_mode(), FLASH);
    EXPECT_EQ(android::base::GetProperty(kTolvekDfuUpdateProperty, ""), "1");
  }
  EXPECT_NE(run.out.find("Closing copro_fw_update_tool...."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EndOrCancel, ToolUpdateTest, ::testing::Values(0, 1));

}  // namespace
