#pragma once

// Test fixture of the board dump: a fresh path root with the programs of
// "/vendor/bin/" laid out, the log captured, and a pipe standing for the
// report descriptor.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "gtest/gtest.h"
#include "pathroot/pathroot.h"

namespace aidl::android::hardware::dumpstate::testing {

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

  vek::pathroot::TempRoot root_{"dumpstate_test"};
  vek::android_log::ScopedCapture log_;
  std::string report_file_;
  int report_ = -1;
};

}  // namespace aidl::android::hardware::dumpstate::testing
