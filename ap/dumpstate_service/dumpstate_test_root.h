#pragma once

// Test fixture of the board dump: a fresh path root with the programs of
// "/vendor/bin/" laid out, the log captured, and a pipe standing for the
// report descriptor.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "dumpstate.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace aidl::android::hardware::dumpstate::testing {

inline constexpr uint64_t kSecond = 32768;  // virtual clock ticks

class DumpstateRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("'" VEK_VENDOR_BIN_SCRIPT "' '" + root_.path() + "'").c_str()), 0);
    report_file_ = root_.path() + "/report.txt";
    report_ = open(report_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(report_, 0);
  }
  void TearDown() override { close(report_); }

  static void Write(const std::string& path, const std::string& contents) {
    vek::pathroot::MakeParentDirs(path);
    std::ofstream(vek::pathroot::Resolve(path), std::ios::binary) << contents;
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return stat(vek::pathroot::Resolve(path).c_str(), &st) == 0;
  }
  static std::string Read(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // What the sections wrote into the report so far.
  std::string Report() const { return Read(report_file_); }
  // The log's texts, in order.
  std::vector<std::string> Log() const { return log_.Texts(""); }
  bool Logged(const std::string& needle) const { return log_.Contains(needle); }

  // Runs the modem thread to its end on the virtual clock, moving time
  // through its pauses: to the next sleep's end (never as far as a command's
  // time-out) and, while it waits for the logger to stop, a second at a
  // time. `on_stopping` runs once the thread has asked the logger to stop.
  // Returns the virtual time the thread waited for the logger when that
  // wait timed out, else 0.
  uint64_t RunModemThread(std::function<void()> on_stopping = {}) {
    pw::chrono::stl::ScopedVirtualClock virtual_clock;
    auto& clock = hostsim::VirtualClock::Get();
    auto done = std::async(std::launch::async, [] { dumpModemThread(nullptr); });
    uint64_t stopping_at = 0;
    for (int i = 0; i < 20000; ++i) {
      if (done.wait_for(std::chrono::milliseconds(2)) == std::future_status::ready) break;
      const bool waiting_for_logger = Logged("Stopping diag_mdlog...\n") &&
                                      !Logged("diag_mdlog exited") &&
                                      !Logged("Waited mdlog timeout");
      if (waiting_for_logger) {
        if (stopping_at == 0) stopping_at = clock.Now();
        if (on_stopping) std::exchange(on_stopping, nullptr)();
        clock.AdvanceBy(kSecond);
      } else {
        clock.AdvanceToNextAlarm(clock.Now() + 2 * kSecond);
      }
    }
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return Logged("Waited mdlog timeout") ? clock.Now() - stopping_at : 0;
  }

  vek::pathroot::TempRoot root_{"dumpstate_test"};
  vek::android_log::ScopedCapture log_;
  std::string report_file_;
  int report_ = -1;
};

}  // namespace aidl::android::hardware::dumpstate::testing
