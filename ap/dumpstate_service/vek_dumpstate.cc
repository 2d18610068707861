#include "vek_dumpstate.h"

#include <chrono>
#include <string>

#include "dumpstateutil/dumpstate_util.h"
#include "pw_chrono_stl/time_source.h"
#include "sensor_black_box.h"

namespace vek::dumpstate {
namespace {

using ::android::os::dumpstate::CommandOptions;
using ::android::os::dumpstate::RunCommandToFd;
using ::vek::dumpstateutil::WriteFully;

constexpr char kChreSocketName[] = "chre";
constexpr int kBlackBoxTimeoutSeconds = 5;

struct RegisterDump {
  const char* name;
  int id;
};
constexpr RegisterDump kRegisterDumps[] = {
    {"IMU", 1}, {"ALS", 9}, {"MAG", 6}, {"BARO", 4}, {"AFE", 37},
};

void Write(int fd, const std::string& text) { WriteFully(fd, text.data(), text.size()); }

void dumpVudOnce(int fd) {
  RunCommandToFd(fd, "VUD stat", {"/vendor/bin/vud_stats", "get", "-a"},
                 CommandOptions::WithTimeout(3).Build());
}

void VudStatsHeading(int fd, int pass) {
  const std::string rule(55, '-');
  Write(fd, rule + "\n------------------- VUD Stats (" + std::to_string(pass) +
                "/2) -------------------\n" + rule + "\n\n");
}

}  // namespace

const char* getMcuLogDataPath() { return "/data/vendor/log/mcu"; }

void dump(int fd) {
  RunCommandToFd(fd, "FLUSH DLS", {"/vendor/bin/vek", "DebugLogServiceFlush"},
                 CommandOptions::WithTimeout(3).Build());

  std::shared_ptr<SensorBlackBoxClient> black_box =
      SensorBlackBoxClient::start(kBlackBoxNanoappId, kChreSocketName);
  if (black_box != nullptr) black_box->PrintToFd(fd, kBlackBoxTimeoutSeconds);

  VudStatsHeading(fd, 1);
  dumpVudOnce(fd);
  pw::chrono::stl::SleepFor(std::chrono::seconds(2));
  VudStatsHeading(fd, 2);
  dumpVudOnce(fd);

  RunCommandToFd(fd, "VEK Metrics", {"/vendor/bin/vek", "GetMetrics"},
                 CommandOptions::WithTimeout(3).Build());
  for (const RegisterDump& device : kRegisterDumps) {
    RunCommandToFd(fd, std::string("Register dump for ") + device.name,
                   {"/vendor/bin/sensor_test", "--api", "vud", "register_dump", "-s",
                    std::to_string(device.id)},
                   CommandOptions::WithTimeout(1).Build());
  }
  RunCommandToFd(fd, "VUD registry dump", {"/vendor/bin/vud_reg_edit", "save", "-", "/"},
                 CommandOptions::DEFAULT);

  // The library holds the client until its connection ends: dropping the
  // reference alone would leave the connection, its thread and one of the
  // daemon's client slots behind.
  if (black_box != nullptr) black_box->Disconnect();
}

}  // namespace vek::dumpstate
