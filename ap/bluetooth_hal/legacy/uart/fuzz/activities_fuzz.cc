// Fuzz target: the packets the activities logger classifies (the stack's
// commands, the controller's events and ACL data), then its report.
// Input: records of {type, length, bytes}. The logger is not enabled: its
// period timers would outlive each input; the report closes the periods.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"

using android::hardware::bluetooth::V1_1::btlinux::activity::BtActivitiesLogger;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BtActivitiesLogger& logger = BtActivitiesLogger::GetInstance();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t type = data[at];
    const size_t length = data[at + 1];
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    logger.LogActivities(type, std::vector<uint8_t>(data + at, data + at + take));
    at += take;
  }
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  logger.DumpBtActivitiesStatistics(sink);
  close(sink);
  logger.Reset();
  return 0;
}
